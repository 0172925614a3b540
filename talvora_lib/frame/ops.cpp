#include "ops.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "constants.hpp"

namespace talvora::frame {

namespace {
const Text empty_text{""};
const Text append_name{"append"};
const Text items_name{"items"};
const Text name_text{"name"};
const Text obj_text{"obj"};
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

void append_by_method(PyObject* target, PyObject* value) { call_method(target, append_name, value); }

Ref items_of(PyObject* mapping) { return call_method(mapping, items_name); }

Ref text_form(PyObject* o) {
  if (PyUnicode_CheckExact(o)) return Ref::borrow(o);
  return own(PyObject_Format(o, empty_text));
}

Ref join_texts(std::initializer_list<PyObject*> pieces) {
  constexpr size_t inline_pieces = 8;
  std::array<Ref, inline_pieces> small;
  std::vector<Ref> large;
  Ref* texts = small.data();
  if (pieces.size() > inline_pieces) {
    large.resize(pieces.size());
    texts = large.data();
  }
  // The text forms first, in order; then one text made to their size, as
  // str.join makes it.
  Py_ssize_t length = 0;
  Py_UCS4 max_char = 0;
  size_t n = 0;
  for (PyObject* p : pieces) {
    Ref& t = texts[n++];
    t = text_form(p);
    check(PyUnicode_READY(t.get()));
    const Py_ssize_t more = PyUnicode_GET_LENGTH(t.get());
    if (more > PY_SSIZE_T_MAX - length) {
      raise_format(PyExc_OverflowError, "join() result is too long for a Python string");
    }
    length += more;
    max_char = std::max<Py_UCS4>(max_char, PyUnicode_MAX_CHAR_VALUE(t.get()));
  }
  if (n == 1 && PyUnicode_CheckExact(texts[0].get())) return texts[0];
  Ref joined = own(PyUnicode_New(length, max_char));
  Py_ssize_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    const Py_ssize_t len = PyUnicode_GET_LENGTH(texts[i].get());
    _PyUnicode_FastCopyCharacters(joined, at, texts[i], 0, len);
    at += len;
  }
  return joined;
}

void attribute_error_context(PyObject* o, PyObject* name) {
  if (!error_is(PyExc_AttributeError)) return;
  HeldError error;
  if (error.is(PyExc_AttributeError) &&
      (PyObject_SetAttr(error.value(), name_text, name) < 0 || PyObject_SetAttr(error.value(), obj_text, o) < 0)) {
    // Setting them failed: that error stands instead, as it does in the runtime.
    error.drop();
  }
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
  PyObject* iterator = PyObject_GetIter(pair);
  if (iterator == nullptr) {
    // The host's own text for a value that cannot be unpacked at all.
    if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(pair)->tp_iter == nullptr && !PySequence_Check(pair)) {
      PyErr_Clear();
      raise_format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(pair)->tp_name);
    }
    throw PyError{};
  }
  Ref it = Ref::steal(iterator);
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

Ref attr_or(PyObject* o, PyObject* name, PyObject* fallback) {
  PyObject* found = nullptr;
  if (check(_PyObject_LookupAttr(o, name, &found)) == 0) return Ref::borrow(fallback);
  return Ref::steal(found);
}

namespace {
const Text range_text{"range"};
const Builtin b_range{range_text};
const Int zero{0};
}  // namespace

Ref slice_starts(PyObject* total, PyObject* step) { return call({b_range, zero, total, step}); }

bool first_in_general(PyObject* s, PyObject* container) { return contains(container, item(s, zero)); }

}  // namespace talvora::frame
