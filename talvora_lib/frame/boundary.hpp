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

// A StopIteration must not end an iteration silently: with it set, replaces
// it by RuntimeError "generator raised StopIteration", its cause and context.
void stop_iteration_to_runtime_error();

}  // namespace talvora::frame
