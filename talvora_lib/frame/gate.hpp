// Calls that rely on settings shared by the whole process (the module-level
// values of a client library) while other threads may change them.
#pragma once

#include <initializer_list>
#include <type_traits>
#include <vector>

#include "ref.hpp"

namespace talvora::frame {

// Calls inside the gate rely on one set of values. Calls with equal values
// (equal texts; anything else the same object) are inside together; a call
// with other values, or one that changes the settings, waits until those
// inside have left, and a waiting call keeps new ones from joining them, so
// nobody waits for ever. Waiting lets other threads run and can be
// interrupted as a lock's acquire can.
//
// A thread never waits on itself: a call nested in one this thread has
// inside (host code that the body runs) joins it when it relies on the same
// values, even past a waiting call, and otherwise raises RuntimeError with
// the gate's refusal text, for it could run only by changing the settings
// under the call it is nested in.
class SettingsGate {
 public:
  explicit SettingsGate(const char* nested_refusal) : nested_refusal_(nested_refusal) {}

  // Runs body among calls relying on the same values.
  template <class Body>
  auto with_values(std::initializer_list<PyObject*> values, Body&& body) -> decltype(body()) {
    enter(values, false);
    return inside(std::forward<Body>(body));
  }
  // Runs body alone: for changing the settings.
  template <class Body>
  auto alone(Body&& body) -> decltype(body()) {
    enter({}, true);
    return inside(std::forward<Body>(body));
  }

 private:
  void enter(std::initializer_list<PyObject*> values, bool alone);
  void leave();
  void leave_keeping_error();
  bool joins(std::initializer_list<PyObject*> values) const;
  bool same_values(std::initializer_list<PyObject*> values) const;
  bool this_thread_inside() const;

  template <class Body>
  auto inside(Body&& body) -> decltype(body()) {
    try {
      if constexpr (std::is_void_v<decltype(body())>) {
        body();
        leave();
      } else {
        auto result = body();
        leave();
        return result;
      }
    } catch (...) {
      leave_keeping_error();
      throw;
    }
  }

  const char* const nested_refusal_;
  PyObject* idle_ = nullptr;  // a lock held while anyone is inside; kept for the process's life
  // The thread of each call inside, once per call.
  std::vector<PyThreadState*> threads_inside_;
  int waiting_ = 0;
  bool alone_inside_ = false;
  // The values of the calls inside, owned while anyone is inside; never
  // released at exit, when a daemon thread may still be inside.
  std::vector<PyObject*> values_;
  void drop_values();
};

}  // namespace talvora::frame
