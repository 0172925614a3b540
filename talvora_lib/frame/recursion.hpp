// The interpreter's recursion check, read as its own inline form reads it:
// the thread's depth against the interpreter's current limit.
#pragma once

#include "ref.hpp"

// The thread's depth is a plain field in 3.10 (without the stack probe of
// 32-bit Windows); elsewhere the runtime's own functions are used.
#if PY_VERSION_HEX < 0x030B0000 && !defined(USE_STACKCHECK)
#define TALVORA_INLINE_RECURSION_CHECK 1
#else
#define TALVORA_INLINE_RECURSION_CHECK 0
#endif

extern "C" const size_t talvora_recursion_limit_offset;

namespace talvora::frame {

#if TALVORA_INLINE_RECURSION_CHECK
// sys.getrecursionlimit() of the thread's interpreter, as it is now.
inline int recursion_limit(const PyThreadState* thread) noexcept {
  return *reinterpret_cast<const int*>(reinterpret_cast<const char*>(thread->interp) + talvora_recursion_limit_offset);
}
#endif

// Whether the check that an operation of the runtime makes on entry (a
// comparison's, a call's) passes now, so that doing the operation's work
// directly leaves nothing out: one level more stays within the limit.
inline bool one_level_more_passes() noexcept {
#if TALVORA_INLINE_RECURSION_CHECK
  const PyThreadState* thread = current_thread();
  return thread->recursion_depth < recursion_limit(thread);
#else
  return false;
#endif
}

}  // namespace talvora::frame
