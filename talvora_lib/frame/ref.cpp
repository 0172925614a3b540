#include "ref.hpp"

#include <cstdarg>

namespace talvora::frame {

// Not constant-initialized (python310.dll's data has no constant address),
// yet declared const where they are read: the compiler keeps one read of
// each for a whole function, as it does for a constant.
const volatile uintptr_t* const finalizing_slot = talvora_finalizing_field();
const volatile uintptr_t* const thread_state_slot = talvora_thread_state_field();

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
