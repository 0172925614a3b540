/* Where the runtime records the thread state that is finalizing the
   interpreter. Only the runtime's own headers know the field, and they are
   C, so this one file is C. It reads them as the runtime's own shared
   extension modules do, so that on Windows the field is imported from the
   runtime's library. */
#define Py_BUILD_CORE_MODULE 1
#include <Python.h>
#include <internal/pycore_runtime.h>

const volatile uintptr_t* const talvora_finalizing_slot =
    (const volatile uintptr_t*)(const void*)&_PyRuntime._finalizing._value;
