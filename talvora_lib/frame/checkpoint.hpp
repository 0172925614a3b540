// Where a long loop lets the host in, as the eval loop does between its
// steps: other threads get the interpreter lock, signal handlers and
// pending calls run, an asynchronous exception is raised.
#pragma once

#include "attributes.hpp"
#include "ref.hpp"

extern "C" const volatile int* talvora_eval_breaker(PyInterpreterState* interp);

namespace talvora::frame {

// The breaker flag of the interpreter the module serves; until the module
// is created, one that is never raised.
inline const volatile int never_raised = 0;
inline const volatile int* eval_breaker = &never_raised;

TALVORA_COLD void take_pending();

// One step of a loop that can run long: one relaxed load while nothing
// waits. Throws PyError when a signal handler or an asynchronous exception
// raises. The lock may be handed over and taken back here, so other
// threads run: hold no borrowed reference across it, only Refs and the
// call's own arguments. At exit a daemon thread ends inside it with a
// forced unwind.
inline void loop_step() {
  if (*eval_breaker != 0) [[unlikely]]
    take_pending();
}

}  // namespace talvora::frame
