// Statements beyond the first module's needs: containment, the text
// conversion and appending to a value from outside.
#pragma once

#include "constants.hpp"
#include "ops.hpp"

namespace talvora::frame {

// item in container
inline bool contains(PyObject* container, PyObject* item) { return check(PySequence_Contains(container, item)) != 0; }

// len(o), as the host's int.
inline Ref length_of(PyObject* o) { return own(PyLong_FromSsize_t(length(o))); }

// str(o): a text stands unchanged.
inline Ref text_of(PyObject* o) { return own(PyObject_Str(o)); }

// target.append(value): a list directly (in place while it has room, as
// the list's own append does), anything else through its method.
void append_to_other(PyObject* target, PyObject* value);
inline void append_to(PyObject* target, PyObject* value) {
  if (PyList_CheckExact(target)) {
    auto* list = reinterpret_cast<PyListObject*>(target);
    const Py_ssize_t size = Py_SIZE(list);
    if (list->allocated > size) {
      PyList_SET_ITEM(target, size, Py_NewRef(value));
      Py_SET_SIZE(list, size + 1);
      return;
    }
    check(PyList_Append(target, value));
    return;
  }
  append_to_other(target, value);
}

}  // namespace talvora::frame
