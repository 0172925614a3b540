#include "checkpoint.hpp"

extern "C" int talvora_gil_drop_requested(PyInterpreterState* interp);
extern "C" int talvora_raise_async_exc(PyThreadState* thread);

namespace talvora::frame {

// In the eval loop's order: signals and pending calls (the main thread
// only; elsewhere these do nothing), a request for the lock, an
// asynchronous exception.
void take_pending() {
  if (Py_MakePendingCalls() < 0) throw PyError{};
  PyThreadState* const thread = current_thread();
  if (talvora_gil_drop_requested(thread->interp)) {
    // Hands the lock over and waits for it again. Taking it back is where a
    // daemon thread is ended at exit: that unwind passes from here.
    PyThreadState* const saved = PyEval_SaveThread();
    PyEval_RestoreThread(saved);
  }
  if (talvora_raise_async_exc(thread) < 0) throw PyError{};
}

}  // namespace talvora::frame
