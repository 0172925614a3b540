#include "boundary.hpp"

namespace talvora::frame {

HeldError::HeldError(Form form) {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  if (form == normalized) {
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb != nullptr && value != nullptr) PyException_SetTraceback(value, tb);
  }
  type_ = Ref::steal(type);
  value_ = Ref::steal(value);
  traceback_ = Ref::steal(tb);
}

HeldError::~HeldError() noexcept(false) {
  // A thread ended at exit unwinds without the interpreter lock: the Refs
  // leave the objects alone, and so does this.
  if (held_ && holds_interpreter()) restore();
}

void HeldError::restore() {
  held_ = false;
  PyErr_Restore(type_.release(), value_.release(), traceback_.release());
}

void HeldError::clear_traceback() {
  traceback_ = Ref();
  if (value_) check(PyException_SetTraceback(value_, Py_None));
}

void stop_iteration_to_runtime_error() {
  if (!error_is(PyExc_StopIteration)) return;
  Ref stop;
  {
    HeldError held;
    stop = Ref::borrow(held.value());
    held.drop();
  }
  PyErr_SetString(PyExc_RuntimeError, "generator raised StopIteration");
  HeldError runtime;  // back in the indicator at the end of the scope, with its cause
  PyException_SetCause(runtime.value(), Ref(stop).release());  // steals
  PyException_SetContext(runtime.value(), stop.release());     // steals
}

}  // namespace talvora::frame
