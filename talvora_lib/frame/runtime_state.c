/* Where the runtime records the thread state that is finalizing the
   interpreter, the thread state holding the interpreter lock, where an
   interpreter keeps its recursion limit and what its eval loop watches
   between steps. Only the runtime's own headers
   know these fields, and they are C, so this one file is C. It reads them
   as the runtime's own shared extension modules do, so that on Windows the
   fields are imported from the runtime's library. */
#define Py_BUILD_CORE_MODULE 1
#include <Python.h>
#include <internal/pycore_interp.h>
#include <internal/pycore_runtime.h>
#include <stddef.h>

/* The places of the two thread states. On Windows the runtime's state is
   data imported from its DLL, whose address is known only once the DLL is
   loaded, so no constant initializer can hold them: the frame asks for them
   when the module's library is loaded. */
const volatile uintptr_t* talvora_finalizing_field(void) {
  return (const volatile uintptr_t*)(const void*)&_PyRuntime._finalizing._value;
}

const volatile uintptr_t* talvora_thread_state_field(void) {
  return (const volatile uintptr_t*)(const void*)&_PyRuntime.gilstate.tstate_current._value;
}

#if PY_VERSION_HEX < 0x030B0000
const size_t talvora_recursion_limit_offset = offsetof(PyInterpreterState, ceval.recursion_limit);

/* The runtime's answer once a thread's depth passed the limit: raises
   RecursionError, allowing the headroom the runtime allows. */
#include <internal/pycore_ceval.h>
int talvora_recursion_exceeded(PyThreadState* thread, const char* where) {
  return _Py_CheckRecursiveCall(thread, where);
}

/* What the eval loop watches between its steps: the interpreter's breaker
   flag, raised whenever another thread wants the lock, a signal or a
   pending call waits, or a thread was sent an asynchronous exception. */
#include <internal/pycore_pystate.h>

const volatile int* talvora_eval_breaker(PyInterpreterState* interp) {
  return (const volatile int*)(const void*)&interp->ceval.eval_breaker._value;
}

int talvora_gil_drop_requested(PyInterpreterState* interp) {
  /* MSVC's load of the runtime's atomics gives a 64-bit value. */
  return _Py_atomic_load_relaxed(&interp->ceval.gil_drop_request) != 0;
}

/* The eval loop's step for an asynchronous exception sent to this thread:
   takes it, lowers the request and recomputes the breaker as the eval loop
   does, and raises it. Returns -1 with it raised, 0 when none waits. */
int talvora_raise_async_exc(PyThreadState* thread) {
  PyObject* exc = thread->async_exc;
  if (exc == NULL) return 0;
  PyInterpreterState* interp = thread->interp;
  struct _ceval_state* ceval = &interp->ceval;
  thread->async_exc = NULL;
  ceval->pending.async_exc = 0;
#ifdef _MSC_VER
  /* MSVC's store of the runtime's atomics tests the field's size. */
#pragma warning(push)
#pragma warning(disable : 4127)
#endif
  _Py_atomic_store_relaxed(&ceval->eval_breaker,
                           _Py_atomic_load_relaxed(&ceval->gil_drop_request) |
                               (_Py_atomic_load_relaxed(&_PyRuntime.ceval.signals_pending) &&
                                _Py_ThreadCanHandleSignals(interp)) |
                               (_Py_atomic_load_relaxed(&ceval->pending.calls_to_do) &&
                                _Py_ThreadCanHandlePendingCalls()) |
                               ceval->pending.async_exc);
#ifdef _MSC_VER
#pragma warning(pop)
#endif
  PyErr_SetNone(exc);
  Py_DECREF(exc);
  return -1;
}
#else
/* Other versions only build the variant that warns about the runtime: no
   breaker is watched there. */
static const volatile int no_requests = 0;
const volatile int* talvora_eval_breaker(PyInterpreterState* interp) {
  (void)interp;
  return &no_requests;
}
int talvora_gil_drop_requested(PyInterpreterState* interp) {
  (void)interp;
  return 0;
}
int talvora_raise_async_exc(PyThreadState* thread) {
  (void)thread;
  return 0;
}
#endif
