// Object operations of the host, as module statements use them.
#pragma once

#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "attributes.hpp"
#include "checkpoint.hpp"
#include "constants.hpp"
#include "ref.hpp"
#include "trace.hpp"

#if PY_VERSION_HEX < 0x030B0000
// An int's digits, which Python.h of 3.10 leaves out.
#include <longintrepr.h>
#endif

namespace talvora::frame {

// Gives a failed attribute read's AttributeError its name and obj, as
// PyObject_GetAttr does.
TALVORA_COLD void attribute_error_context(PyObject* o, PyObject* name);

// o.name, as PyObject_GetAttr reads it, the type's operation called directly
// for a text name.
inline Ref attr(PyObject* o, PyObject* name) {
  const getattrofunc get = Py_TYPE(o)->tp_getattro;
  if (get == nullptr || !PyUnicode_Check(name)) return own(PyObject_GetAttr(o, name));
  PyObject* found = get(o, name);
  if (found == nullptr) {
    attribute_error_context(o, name);
    throw PyError{};
  }
  return Ref::steal(found);
}
inline void set_attr(PyObject* o, PyObject* name, PyObject* value) { check(PyObject_SetAttr(o, name, value)); }

// o.name as the callable of a call, looked up as the interpreter's own
// method calls do: a function found on the type is kept with o instead of
// being bound, so no bound method is made; anything else is the attribute
// itself. Lookup failures are the attribute read's, raised at once.
class Method {
 public:
  Method(PyObject* o, PyObject* name);
  PyObject* callable() const noexcept { return callable_; }
  PyObject* self() const noexcept { return self_; }  // null when callable is the attribute

 private:
  Ref callable_;
  Ref self_;
};
inline Method method(PyObject* o, PyObject* name) { return Method(o, name); }

// One item of a call's braced list: a value, or (first only) a Method.
struct Operand {
  Operand(PyObject* o) noexcept : value(o) {}                          // NOLINT: items read as values
  Operand(const Ref& r) noexcept : value(r.get()) {}                   // NOLINT
  Operand(const Constant& k) noexcept : value(k.get()) {}              // NOLINT
  Operand(const Method& m) noexcept : value(m.callable()), self(m.self()) {}  // NOLINT
  PyObject* value;
  PyObject* self = nullptr;
};

// PyObject_Vectorcall, without asking the runtime for the thread state.
inline PyObject* vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
#if PY_VERSION_HEX < 0x030B0000
  return _PyObject_VectorcallTstate(current_thread(), callable, args, nargsf, kwnames);
#else
  return PyObject_Vectorcall(callable, args, nargsf, kwnames);
#endif
}

// The call with more arguments than call() keeps on the stack.
Ref call_many(std::initializer_list<Operand> callable_then_args, PyObject* kwnames);

// f(args...): the callable, then the arguments, each evaluated left to
// right as the module's expressions are (a braced list is sequenced; the
// arguments of a C++ call are not). With kwnames, the last len(kwnames)
// values go by keyword. The callable may be method(o, name):
//   call({method(self, k_update_sentences), index, text});
Ref call(std::initializer_list<Operand> callable_then_args, PyObject* kwnames = nullptr);

// callable(*args) from slots[1:], slots[0] free for the callee; or, with
// self, callable(self, *args) from slots.
inline Ref call_slots(PyObject* callable, PyObject* self, PyObject** slots, size_t npos, PyObject* kwnames) {
  if (self != nullptr) {
    slots[0] = self;
    return own(vectorcall(callable, slots, 1 + npos, kwnames));
  }
  return own(vectorcall(callable, slots + 1, npos | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

inline Ref call(std::initializer_list<Operand> callable_then_args, PyObject* kwnames) {
  constexpr size_t inline_slots = 6;
  const size_t nargs = callable_then_args.size() - 1;
  if (nargs > inline_slots) return call_many(callable_then_args, kwnames);
  const Operand* items = callable_then_args.begin();
  const size_t nkw = kwnames ? static_cast<size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
  // Zeroed: a call without arguments hands the callee an empty stack, which
  // GCC otherwise takes for a read of uninitialised slots (-Werror).
  PyObject* slots[1 + inline_slots] = {};
  for (size_t i = 0; i < nargs; ++i) slots[1 + i] = items[1 + i].value;
  return call_slots(items[0].value, items[0].self, slots, nargs - nkw, kwnames);
}

// o.name(args...), by position, for arguments that are values already
// (locals, constants): the method is looked up after they exist.
template <class... A>
Ref call_method(PyObject* o, PyObject* name, const A&... args) {
  PyObject* stack[] = {o, static_cast<PyObject*>(args)...};
  return own(PyObject_VectorcallMethod(name, stack, 1 + sizeof...(A), nullptr));
}

// The runtime's own first tests (True, False, None) inline, then its test.
inline bool truth(PyObject* o) {
  if (o == Py_True) return true;
  if (o == Py_False || o == Py_None) return false;
  return check(PyObject_IsTrue(o)) != 0;
}
inline bool is_none(PyObject* o) { return o == Py_None; }

namespace detail {
// The value of an exact int of at most one digit (within 2**30 either way):
// such an int's own operations take that value and nothing else. Read as
// 3.10 lays an int out; other versions take the general path.
inline bool small_int(PyObject* o, long& value) noexcept {
#if PY_VERSION_HEX >= 0x030B0000
  (void)o;
  (void)value;
  return false;
#else
  if (!PyLong_CheckExact(o)) return false;
  // Laundered: where o is a constant of another type (None), the compiler
  // would otherwise take the reads it never reaches for reads out of bounds.
  const PyLongObject* n = std::launder(reinterpret_cast<PyLongObject*>(o));
  const Py_ssize_t size = n->ob_base.ob_size;
  if (size < -1 || size > 1) return false;
  const long digit = size == 0 ? 0 : static_cast<long>(n->ob_digit[0]);
  value = size < 0 ? -digit : digit;
  return true;
#endif
}
}  // namespace detail

// The host's comparison operators; no identity shortcut.
inline Ref compare(PyObject* a, PyObject* b, int op) { return own(PyObject_RichCompare(a, b, op)); }
inline bool equal(PyObject* a, PyObject* b) { return truth(compare(a, b, Py_EQ)); }

// a + b. Two small exact ints are added here, as their own addition adds them.
inline Ref add(PyObject* a, PyObject* b) {
  long x, y;
  if (detail::small_int(a, x) && detail::small_int(b, y)) return own(PyLong_FromLong(x + y));
  return own(PyNumber_Add(a, b));
}
inline Ref subtract(PyObject* a, PyObject* b) { return own(PyNumber_Subtract(a, b)); }
inline Ref multiply(PyObject* a, PyObject* b) { return own(PyNumber_Multiply(a, b)); }
// a / b
inline Ref true_divide(PyObject* a, PyObject* b) { return own(PyNumber_TrueDivide(a, b)); }
// a += b, as a value: a list extends itself, a number gives a new value.
inline Ref inplace_add(PyObject* a, PyObject* b) { return own(PyNumber_InPlaceAdd(a, b)); }
// An int made from a C++ count or position.
inline Ref integer(Py_ssize_t n) { return own(PyLong_FromSsize_t(n)); }

inline Py_ssize_t length(PyObject* o) {
  const Py_ssize_t n = PyObject_Length(o);
  if (n < 0) throw PyError{};
  return n;
}
// len(o), as the value a statement computes with.
inline Ref length_of(PyObject* o) { return own(PyLong_FromSsize_t(length(o))); }
// The position a key names in a list, when it is an int within its bounds:
// there the list's own subscript would read or replace that slot.
inline bool list_slot(PyObject* o, PyObject* key, Py_ssize_t& at) noexcept {
  if (!PyList_CheckExact(o) || !PyLong_CheckExact(key)) return false;
  long small;
  int overflow = 0;
  const long long i = detail::small_int(key, small) ? small : PyLong_AsLongLongAndOverflow(key, &overflow);
  if (overflow != 0 || i < 0 || i >= PyList_GET_SIZE(o)) return false;
  at = static_cast<Py_ssize_t>(i);
  return true;
}
inline Ref item(PyObject* o, PyObject* key) {
  Py_ssize_t at;
  if (list_slot(o, key, at)) return Ref::borrow(PyList_GET_ITEM(o, at));
  return own(PyObject_GetItem(o, key));
}
inline Ref item(PyObject* o, Py_ssize_t index) {
  Ref key = own(PyLong_FromSsize_t(index));
  return item(o, key);
}
inline void set_item(PyObject* o, PyObject* key, PyObject* value) {
  Py_ssize_t at;
  if (list_slot(o, key, at)) {
    // The old value is dropped after the slot holds the new one, as the list does it.
    Ref old = Ref::steal(PyList_GET_ITEM(o, at));
    PyList_SET_ITEM(o, at, Py_NewRef(value));
    return;
  }
  check(PyObject_SetItem(o, key, value));
}

// o[start:stop] through the mapping protocol, as slicing statements do.
Ref slice(PyObject* o, PyObject* start, PyObject* stop);
// o[s] for a slice made once.
Ref slice(PyObject* o, PyObject* s);

// separator.join(iterable)
inline Ref join(PyObject* separator, PyObject* iterable) { return own(PyUnicode_Join(separator, iterable)); }

inline Ref new_list() { return own(PyList_New(0)); }
inline Ref new_dict() { return own(PyDict_New()); }
// {key: value, ...}: the entries inserted in order.
inline Ref dict_of(std::initializer_list<std::pair<PyObject*, PyObject*>> entries) {
  Ref dict = new_dict();
  for (const auto& [key, value] : entries) check(PyDict_SetItem(dict, key, value));
  return dict;
}
// [items...]
inline Ref list_of(std::initializer_list<PyObject*> items) {
  Ref list = own(PyList_New(static_cast<Py_ssize_t>(items.size())));
  Py_ssize_t at = 0;
  for (PyObject* o : items) PyList_SET_ITEM(list.get(), at++, Py_NewRef(o));
  return list;
}
// (items...)
inline Ref tuple_of(std::initializer_list<PyObject*> items) {
  Ref tuple = own(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  Py_ssize_t at = 0;
  for (PyObject* o : items) PyTuple_SET_ITEM(tuple.get(), at++, Py_NewRef(o));
  return tuple;
}

// target.append(value): an exact list directly, anything else through its
// own append method.
void append_by_method(PyObject* target, PyObject* value);
inline void append(PyObject* target, PyObject* value) {
  if (PyList_CheckExact(target)) {
    check(PyList_Append(target, value));
  } else {
    append_by_method(target, value);
  }
}

// item in container
inline bool contains(PyObject* container, PyObject* item) { return check(PySequence_Contains(container, item)) != 0; }

bool first_in_general(PyObject* s, PyObject* container);
// s[0] in container. The first character of an exact, non-empty text is
// looked up in an exact text without being made a text of its own; any
// other operands take the subscript and the `in` test, with their errors.
inline bool first_in(PyObject* s, PyObject* container) {
  if (PyUnicode_CheckExact(s) && PyUnicode_CheckExact(container) && PyUnicode_IS_READY(s) &&
      PyUnicode_IS_READY(container) && PyUnicode_GET_LENGTH(s) > 0) {
    const Py_UCS4 first = PyUnicode_READ_CHAR(s, 0);
    return PyUnicode_FindChar(container, first, 0, PyUnicode_GET_LENGTH(container), 1) >= 0;
  }
  return first_in_general(s, container);
}

// str(o)
inline Ref text_of(PyObject* o) { return own(PyObject_Str(o)); }

// What a loop body may return: Loop::stop is `break`; Loop::next, like a
// body that returns nothing, goes on with the next item.
enum class Loop { next, stop };

namespace detail {
// Runs one pass of a loop body; true when the body asked to leave the loop.
template <class F, class... Args>
inline bool stops(F& body, Args... args) {
  if constexpr (std::is_same_v<std::invoke_result_t<F&, Args...>, Loop>) {
    return body(args...) == Loop::stop;
  } else {
    body(args...);
    return false;
  }
}
}  // namespace detail

// for item in iterable: body(item). Each step of the walk runs at the for
// statement's line, whatever line the body ran last, and is a loop_step().
template <class F>
void for_each(Call& c, int line, PyObject* iterable, F&& body) {
  c.at(line);
  // A list is walked by index, as its own iterator walks it (the length is
  // read again at each step), without making the iterator.
  if (PyList_CheckExact(iterable)) {
    Ref list = Ref::borrow(iterable);
    for (Py_ssize_t i = 0;; ++i) {
      c.at(line);
      loop_step();
      if (i >= PyList_GET_SIZE(list.get())) return;
      Ref next = Ref::borrow(PyList_GET_ITEM(list.get(), i));
      if (detail::stops(body, next.get())) return;
    }
  }
  Ref it = own(PyObject_GetIter(iterable));
  for (;;) {
    c.at(line);
    loop_step();
    // The iterator's own step, as the for statement takes it: an empty
    // result ends the loop, and StopIteration raised with it is cleared.
    Ref next = Ref::steal(Py_TYPE(it.get())->tp_iternext(it));
    if (!next) {
      if (PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_StopIteration)) throw PyError{};
        PyErr_Clear();
      }
      return;
    }
    if (detail::stops(body, next.get())) return;
  }
}

// first, second = pair: exactly two values, with the host's ValueErrors.
void unpack_pair(PyObject* pair, Ref& first, Ref& second);

// mapping.items()
Ref items_of(PyObject* mapping);

// for key, value in mapping.items(): body(key, value). An exact dict is
// walked directly, with the checks its items iterator makes at each step:
// the size first, then an item found after as many as the dict held at the
// start (keys swapped at the same size); each step runs at the for
// statement's line.
template <class F>
void for_each_item(Call& c, int line, PyObject* mapping, F&& body) {
  c.at(line);
  if (PyDict_CheckExact(mapping)) {
    Ref dict = Ref::borrow(mapping);
    const Py_ssize_t size = PyDict_GET_SIZE(dict.get());
    Py_ssize_t left = size;
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    for (;;) {
      c.at(line);
      loop_step();
      if (PyDict_GET_SIZE(dict.get()) != size) {
        raise_format(PyExc_RuntimeError, "dictionary changed size during iteration");
      }
      if (!PyDict_Next(dict, &pos, &key, &value)) return;
      if (left == 0) raise_format(PyExc_RuntimeError, "dictionary keys changed during iteration");
      --left;
      Ref k = Ref::borrow(key), v = Ref::borrow(value);
      if (detail::stops(body, k.get(), v.get())) return;
    }
  }
  Ref items = items_of(mapping);
  for_each(c, line, items, [&](PyObject* pair) {
    Ref k, v;
    unpack_pair(pair, k, v);
    return detail::stops(body, k.get(), v.get()) ? Loop::stop : Loop::next;
  });
}

// A text stands unchanged; anything else is formatted with an empty spec.
Ref text_form(PyObject* o);
// The pieces' text forms joined with nothing in between.
Ref join_texts(std::initializer_list<PyObject*> pieces);

// getattr(o, name, fallback): an absent attribute gives the fallback; other
// failures of the lookup raise.
Ref attr_or(PyObject* o, PyObject* name, PyObject* fallback);

// ---------------------------------------------------------------------------
// A sequence handed on in slices.

// range(0, total, step), with the interpreter's own range.
Ref slice_starts(PyObject* total, PyObject* step);

// for i in range(0, len(seq), step):      <range line>
//     chunk = seq[i:i + step]             <slice line>
//     body(chunk)
// seq() and step() give the values where the statements read them: once for
// the range, then anew for every slice, seq before step. As the local it
// is, chunk lets its slice go when the next one is bound, and the last one
// when the loop ends.
template <class Seq, class Step, class Body>
void for_each_slice(Call& c, int range_line, int slice_line, Seq&& seq, Step&& step, Body&& body) {
  c.at(range_line);
  Ref total = length_of(seq());
  Ref starts = slice_starts(total, step());
  Ref chunk;
  for_each(c, range_line, starts, [&](PyObject* start) {
    c.at(slice_line);
    Ref whole = seq();
    chunk = slice(whole, start, add(start, step()));
    body(chunk.get());
  });
}

}  // namespace talvora::frame
