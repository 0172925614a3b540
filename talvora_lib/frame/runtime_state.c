/* Where the runtime records the thread state that is finalizing the
   interpreter, the thread state holding the interpreter lock, and where an
   interpreter keeps its recursion limit. Only the runtime's own headers
   know these fields, and they are C, so this one file is C. It reads them
   as the runtime's own shared extension modules do, so that on Windows the
   fields are imported from the runtime's library. */
#define Py_BUILD_CORE_MODULE 1
#include <Python.h>
#include <internal/pycore_interp.h>
#include <internal/pycore_runtime.h>
#include <stddef.h>

const volatile uintptr_t* const talvora_finalizing_slot =
    (const volatile uintptr_t*)(const void*)&_PyRuntime._finalizing._value;

const volatile uintptr_t* const talvora_thread_state_slot =
    (const volatile uintptr_t*)(const void*)&_PyRuntime.gilstate.tstate_current._value;

#if PY_VERSION_HEX < 0x030B0000
const size_t talvora_recursion_limit_offset = offsetof(PyInterpreterState, ceval.recursion_limit);

/* The runtime's answer once a thread's depth passed the limit: raises
   RecursionError, allowing the headroom the runtime allows. */
#include <internal/pycore_ceval.h>
int talvora_recursion_exceeded(PyThreadState* thread, const char* where) {
  return _Py_CheckRecursiveCall(thread, where);
}
#endif
