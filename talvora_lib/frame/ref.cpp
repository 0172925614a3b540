#include "ref.hpp"

#include <cstdarg>

namespace talvora::frame {

void Ref::drop_when_finalizing(PyObject* o) {
  if (holds_interpreter()) Py_DECREF(o);
}

[[noreturn]] void raise_format(PyObject* type, const char* format, ...) {
  va_list vargs;
  va_start(vargs, format);
  PyErr_FormatV(type, format, vargs);
  va_end(vargs);
  throw PyError{};
}

}  // namespace talvora::frame
