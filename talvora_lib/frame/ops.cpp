#include "ops.hpp"

#include "constants.hpp"

namespace talvora::frame {

namespace {
const Text empty_text{""};
}

Ref slice(PyObject* o, PyObject* s) {
  PyMappingMethods* mapping = Py_TYPE(o)->tp_as_mapping;
  if (mapping == nullptr || mapping->mp_subscript == nullptr) {
    raise_format(PyExc_TypeError, "'%.200s' object is unsliceable", Py_TYPE(o)->tp_name);
  }
  return own(mapping->mp_subscript(o, s));
}

Ref slice(PyObject* o, PyObject* start, PyObject* stop) {
  Ref s = own(PySlice_New(start, stop, nullptr));
  return slice(o, s);
}

Ref call(std::initializer_list<PyObject*> callable_then_args, PyObject* kwnames) {
  PyObject* const* items = callable_then_args.begin();
  const size_t nkw = kwnames ? static_cast<size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
  const size_t npos = callable_then_args.size() - 1 - nkw;
  return own(PyObject_Vectorcall(items[0], items + 1, npos, kwnames));
}

Ref text_form(PyObject* o) {
  if (PyUnicode_CheckExact(o)) return Ref::borrow(o);
  return own(PyObject_Format(o, empty_text));
}

Ref join_texts(std::initializer_list<PyObject*> pieces) {
  constexpr size_t most = 8;
  if (pieces.size() > most) raise_format(PyExc_SystemError, "join_texts: too many pieces");
  Ref texts[most];
  PyObject* items[most];
  size_t n = 0;
  for (PyObject* p : pieces) {
    texts[n] = text_form(p);
    items[n] = texts[n];
    ++n;
  }
  return own(_PyUnicode_JoinArray(empty_text, items, static_cast<Py_ssize_t>(n)));
}

[[noreturn]] void raise_format(PyObject* type, const char* format, ...) {
  va_list vargs;
  va_start(vargs, format);
  PyErr_FormatV(type, format, vargs);
  va_end(vargs);
  throw PyError{};
}

}  // namespace talvora::frame

// ---------------------------------------------------------------------------
// Module-body statements beyond those of module.cpp.
#include "module.hpp"

namespace talvora::frame {

void import_module_as(Call& c, PyObject* name, PyObject* alias) {
  Ref module = own(PyImport_ImportModuleLevelObject(name, c.globals(), nullptr, nullptr, 0));
  store(c, alias, module);
}

}  // namespace talvora::frame
