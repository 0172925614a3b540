/* Where the runtime records the thread state that is finalizing the
   interpreter. Only the runtime's own headers know the field, and they are
   C, so this one file is C. */
#define Py_BUILD_CORE 1
#include <Python.h>
#include <internal/pycore_runtime.h>

const volatile uintptr_t* const talvora_finalizing_slot =
    (const volatile uintptr_t*)(const void*)&_PyRuntime._finalizing._value;
