#include "handlers.hpp"

namespace talvora::frame {

namespace {
const Text enter_text{"__enter__"};
const Text exit_text{"__exit__"};
const Cached three_nones{[] { return PyTuple_Pack(3, Py_None, Py_None, Py_None); }};
}  // namespace

PyObject* enter_name() { return enter_text; }
PyObject* exit_name() { return exit_text; }
PyObject* no_exception_arguments() { return three_nones; }

CaughtException::CaughtException() {
  PyErr_GetExcInfo(&saved_type_, &saved_value_, &saved_traceback_);
  PyErr_SetExcInfo(Py_XNewRef(caught_.type()), Py_XNewRef(caught_.value()), Py_XNewRef(caught_.traceback()));
}

CaughtException::~CaughtException() noexcept(false) {
  // Handled: the exception is not put back unless restore() did it.
  caught_.drop();
  // A thread ended at exit unwinds without the interpreter lock: leave the
  // exception state alone.
  if (holds_interpreter()) PyErr_SetExcInfo(saved_type_, saved_value_, saved_traceback_);
}

Ref special_method(PyObject* manager, PyObject* name) {
  PyObject* found = _PyType_Lookup(Py_TYPE(manager), name);
  if (found == nullptr) {
    if (!PyErr_Occurred()) PyErr_SetObject(PyExc_AttributeError, name);
    throw PyError{};
  }
  descrgetfunc get = Py_TYPE(found)->tp_descr_get;
  if (get == nullptr) return Ref::borrow(found);
  return own(get(found, manager, reinterpret_cast<PyObject*>(Py_TYPE(manager))));
}

}  // namespace talvora::frame
