// Owned references and the "a host exception is set" signal.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <utility>

extern "C" const volatile uintptr_t* talvora_finalizing_field(void);
extern "C" const volatile uintptr_t* talvora_thread_state_field(void);

namespace talvora::frame {

// Where the runtime records the thread state that finalizes the interpreter
// and the one holding the interpreter lock: taken when the module's library
// is loaded (ref.cpp), constant from then on.
extern const volatile uintptr_t* const finalizing_slot;
extern const volatile uintptr_t* const thread_state_slot;

// Whether this thread may touch objects. Once the interpreter finalizes,
// only the finalizing thread holds the interpreter lock; a daemon thread
// that tries to take it back is ended with a forced unwind, and the
// destructors that unwind runs must leave every object alone. On Windows
// the thread ends with no unwind at all: nothing may rely on those
// destructors running at exit, and nothing does.
inline bool holds_interpreter() noexcept {
  const uintptr_t finalizing = *finalizing_slot;
  return finalizing == 0 ||
         finalizing == reinterpret_cast<uintptr_t>(PyGILState_GetThisThreadState());
}

// The thread state holding the interpreter lock, read as the runtime's
// own inline code reads it; module code runs holding the lock.
inline PyThreadState* current_thread() noexcept {
  return reinterpret_cast<PyThreadState*>(*thread_state_slot);
}

// Thrown after a C-API call failed: the host's error indicator is set and
// the exception travels up to the nearest boundary that hands it back.
struct PyError {};

// Sets the error indicator from a printf-style message and throws.
[[noreturn]] void raise_format(PyObject* type, const char* format, ...);

// An owned reference; module code never counts references by hand.
class Ref {
 public:
  Ref() noexcept = default;
  static Ref steal(PyObject* o) noexcept {
    Ref r;
    r.p_ = o;
    return r;
  }
  static Ref borrow(PyObject* o) noexcept {
    Py_XINCREF(o);
    return steal(o);
  }
  Ref(const Ref& o) noexcept : p_(o.p_) { Py_XINCREF(p_); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) {
    std::swap(p_, o.p_);
    return *this;
  }
  // Dropping a reference may run a finalizer, and a finalizer may end the
  // thread at exit: let that unwind pass. While the interpreter is not
  // finalizing, any thread running module code holds it: that one load is
  // all the check is, inline; the rest is out of line.
  ~Ref() noexcept(false) {
    if (p_ == nullptr) return;
    if (*finalizing_slot == 0) [[likely]] {
      Py_DECREF(p_);
    } else {
      drop_when_finalizing(p_);
    }
  }

  PyObject* get() const noexcept { return p_; }
  operator PyObject*() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }

 private:
  static void drop_when_finalizing(PyObject* o);
  PyObject* p_ = nullptr;
};

// Takes a new reference from a C-API call, throwing when the call failed.
inline Ref own(PyObject* o) {
  if (o == nullptr) throw PyError{};
  return Ref::steal(o);
}

// Checks the status of a C-API call that returns -1 on failure.
inline int check(int status) {
  if (status < 0) throw PyError{};
  return status;
}

inline Ref none() { return Ref::borrow(Py_None); }
inline Ref boolean(bool b) { return Ref::borrow(b ? Py_True : Py_False); }

}  // namespace talvora::frame
