#include "ops.hpp"

#include <vector>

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

Method::Method(PyObject* o, PyObject* name) {
  PyObject* found = nullptr;
  const int unbound = _PyObject_GetMethod(o, name, &found);
  callable_ = own(found);
  if (unbound) self_ = Ref::borrow(o);
}

Ref call_many(std::initializer_list<Operand> callable_then_args, PyObject* kwnames) {
  const Operand* items = callable_then_args.begin();
  const size_t nargs = callable_then_args.size() - 1;
  const size_t nkw = kwnames ? static_cast<size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
  std::vector<PyObject*> slots(1 + nargs);
  for (size_t i = 0; i < nargs; ++i) slots[1 + i] = items[1 + i].value;
  return call_slots(items[0].value, items[0].self, slots.data(), nargs - nkw, kwnames);
}

Ref text_form(PyObject* o) {
  if (PyUnicode_CheckExact(o)) return Ref::borrow(o);
  return own(PyObject_Format(o, empty_text));
}

Ref join_texts(std::initializer_list<PyObject*> pieces) {
  // The text forms are held by a tuple, so any number of pieces will do.
  Ref texts = own(PyTuple_New(static_cast<Py_ssize_t>(pieces.size())));
  Py_ssize_t n = 0;
  for (PyObject* p : pieces) PyTuple_SET_ITEM(texts.get(), n++, text_form(p).release());
  return own(_PyUnicode_JoinArray(empty_text, &PyTuple_GET_ITEM(texts.get(), 0), n));
}

void unpack_pair(PyObject* pair, Ref& first, Ref& second) {
  if (PyTuple_CheckExact(pair) || PyList_CheckExact(pair)) {
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(pair);
    if (n == 2) {
      first = Ref::borrow(PySequence_Fast_GET_ITEM(pair, 0));
      second = Ref::borrow(PySequence_Fast_GET_ITEM(pair, 1));
      return;
    }
    if (n > 2) raise_format(PyExc_ValueError, "too many values to unpack (expected %zd)", Py_ssize_t{2});
    raise_format(PyExc_ValueError, "need more than %zd value%.1s to unpack", n, n == 1 ? "" : "s");
  }
  Ref it = own(PyObject_GetIter(pair));
  Ref values[2];
  for (Py_ssize_t i = 0; i < 2; ++i) {
    values[i] = Ref::steal(PyIter_Next(it));
    if (!values[i]) {
      if (PyErr_Occurred()) throw PyError{};
      raise_format(PyExc_ValueError, "need more than %zd value%.1s to unpack", i, i == 1 ? "" : "s");
    }
  }
  Ref extra = Ref::steal(PyIter_Next(it));
  if (extra) raise_format(PyExc_ValueError, "too many values to unpack (expected %zd)", Py_ssize_t{2});
  if (PyErr_Occurred()) throw PyError{};
  first = values[0];
  second = values[1];
}

}  // namespace talvora::frame
