// Object operations of the host, as module statements use them.
#pragma once

#include <initializer_list>

#include "ref.hpp"
#include "trace.hpp"

namespace talvora::frame {

inline Ref attr(PyObject* o, PyObject* name) { return own(PyObject_GetAttr(o, name)); }
inline void set_attr(PyObject* o, PyObject* name, PyObject* value) { check(PyObject_SetAttr(o, name, value)); }

// f(args...): the callable, then the arguments, each evaluated left to
// right as the module's expressions are (a braced list is sequenced; the
// arguments of a C++ call are not). With kwnames, the last len(kwnames)
// values go by keyword.
Ref call(std::initializer_list<PyObject*> callable_then_args, PyObject* kwnames = nullptr);

// o.name(args...), by position, for arguments that are values already
// (locals, constants): the method is looked up after they exist.
template <class... A>
Ref call_method(PyObject* o, PyObject* name, const A&... args) {
  PyObject* stack[] = {o, static_cast<PyObject*>(args)...};
  return own(PyObject_VectorcallMethod(name, stack, 1 + sizeof...(A), nullptr));
}

inline bool truth(PyObject* o) { return check(PyObject_IsTrue(o)) != 0; }
inline bool is_none(PyObject* o) { return o == Py_None; }

// The host's comparison operators; no identity shortcut.
inline Ref compare(PyObject* a, PyObject* b, int op) { return own(PyObject_RichCompare(a, b, op)); }
inline bool equal(PyObject* a, PyObject* b) { return truth(compare(a, b, Py_EQ)); }

inline Ref add(PyObject* a, PyObject* b) { return own(PyNumber_Add(a, b)); }
inline Ref subtract(PyObject* a, PyObject* b) { return own(PyNumber_Subtract(a, b)); }
inline Ref multiply(PyObject* a, PyObject* b) { return own(PyNumber_Multiply(a, b)); }

inline Py_ssize_t length(PyObject* o) {
  const Py_ssize_t n = PyObject_Length(o);
  if (n < 0) throw PyError{};
  return n;
}
inline Ref item(PyObject* o, PyObject* key) { return own(PyObject_GetItem(o, key)); }
inline Ref item(PyObject* o, Py_ssize_t index) {
  Ref key = own(PyLong_FromSsize_t(index));
  return item(o, key);
}
inline void set_item(PyObject* o, PyObject* key, PyObject* value) { check(PyObject_SetItem(o, key, value)); }

// o[start:stop] through the mapping protocol, as slicing statements do.
Ref slice(PyObject* o, PyObject* start, PyObject* stop);
// o[s] for a slice made once.
Ref slice(PyObject* o, PyObject* s);

// separator.join(iterable)
inline Ref join(PyObject* separator, PyObject* iterable) { return own(PyUnicode_Join(separator, iterable)); }

inline Ref new_list() { return own(PyList_New(0)); }
inline Ref new_dict() { return own(PyDict_New()); }
// Appends to a list this code made itself; a list from outside goes
// through its own append method.
inline void append(PyObject* list, PyObject* value) { check(PyList_Append(list, value)); }

// for item in iterable: body(item). Each step of the walk runs at the for
// statement's line, whatever line the body ran last.
template <class F>
void for_each(Call& c, int line, PyObject* iterable, F&& body) {
  c.at(line);
  Ref it = own(PyObject_GetIter(iterable));
  for (;;) {
    c.at(line);
    Ref next = Ref::steal(PyIter_Next(it));
    if (!next) {
      if (PyErr_Occurred()) throw PyError{};
      return;
    }
    body(next.get());
  }
}

// first, second = pair: exactly two values, with the host's ValueErrors.
void unpack_pair(PyObject* pair, Ref& first, Ref& second);

// A text stands unchanged; anything else is formatted with an empty spec.
Ref text_form(PyObject* o);
// The pieces' text forms joined with nothing in between.
Ref join_texts(std::initializer_list<PyObject*> pieces);

}  // namespace talvora::frame

// ---------------------------------------------------------------------------
// Module-body statements beyond those of module.hpp.
namespace talvora::frame {

// import name as alias: the module (for a dotted name the innermost one)
// bound under a name of its own
void import_module_as(Call& c, PyObject* name, PyObject* alias);

}  // namespace talvora::frame

// ---------------------------------------------------------------------------
// Reading an attribute that may be absent.
namespace talvora::frame {

// getattr(o, name, fallback): an absent attribute gives the fallback; other
// failures of the lookup raise.
Ref attr_or(PyObject* o, PyObject* name, PyObject* fallback);

}  // namespace talvora::frame
