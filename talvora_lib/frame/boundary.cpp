#include "boundary.hpp"

namespace talvora::frame {

void stop_iteration_to_runtime_error() {
  if (!PyErr_ExceptionMatches(PyExc_StopIteration)) return;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb != nullptr) PyException_SetTraceback(value, tb);
  Py_DECREF(type);
  Py_XDECREF(tb);
  PyErr_SetString(PyExc_RuntimeError, "generator raised StopIteration");
  PyObject *rtype, *rvalue, *rtb;
  PyErr_Fetch(&rtype, &rvalue, &rtb);
  PyErr_NormalizeException(&rtype, &rvalue, &rtb);
  Py_INCREF(value);
  PyException_SetCause(rvalue, value);  // steals the new reference
  PyException_SetContext(rvalue, value);  // steals ours
  PyErr_Restore(rtype, rvalue, rtb);
}

}  // namespace talvora::frame
