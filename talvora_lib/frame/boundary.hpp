// The one place where C++ failures become host errors.
#pragma once

#include <exception>
#include <new>

#include "ref.hpp"

namespace talvora::frame {

// Runs body where the host calls into module code and returns its result,
// or failure with the host's error set. PyError means the error is set
// already; running out of memory and any other C++ failure are turned into
// the host's errors here, the same for every entry point. What is not a C++
// exception passes through untouched: above all the forced unwind that ends
// a daemon thread at interpreter exit, which must unwind through us as it
// does through the interpreter's own frames.
template <class R, class F>
R host_boundary(R failure, F&& body) {
  try {
    return body();
  } catch (const PyError&) {
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception&) {
    PyErr_SetString(PyExc_SystemError, "unexpected internal error");
  }
  return failure;
}

// The exception in the error indicator, held aside while other work runs:
// taken out (normalized, its traceback on it, unless as_raised) when made,
// and put back when the scope ends, unless it was dropped or put back
// before. The one way the frame holds an error.
class HeldError {
 public:
  enum Form { normalized, as_raised };
  explicit HeldError(Form form = normalized);
  ~HeldError() noexcept(false);
  HeldError(const HeldError&) = delete;
  HeldError& operator=(const HeldError&) = delete;

  PyObject* type() const noexcept { return type_; }
  PyObject* value() const noexcept { return value_; }
  PyObject* traceback() const noexcept { return traceback_; }  // null when it has none
  // Whether it is of the family.
  bool is(PyObject* family) const noexcept { return PyErr_GivenExceptionMatches(value_, family) != 0; }
  // Puts it back into the indicator now, over whatever is there.
  void restore();
  // Lets it go: nothing is put back.
  void drop() noexcept { held_ = false; }
  // Forgets the entries it gathered so far.
  void clear_traceback();

 private:
  Ref type_, value_, traceback_;
  bool held_ = true;
};

// Whether the error in the indicator is of the family.
inline bool error_is(PyObject* family) noexcept { return PyErr_ExceptionMatches(family) != 0; }
// The name of an object's type, as the host's messages show it.
inline const char* type_name(PyObject* o) noexcept { return Py_TYPE(o)->tp_name; }

// A StopIteration must not end an iteration silently: with it set, replaces
// it by RuntimeError "generator raised StopIteration", its cause and context.
void stop_iteration_to_runtime_error();

}  // namespace talvora::frame
