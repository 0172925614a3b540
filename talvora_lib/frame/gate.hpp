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
class SettingsGate {
 public:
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

  PyObject* idle_ = nullptr;  // a lock held while anyone is inside; kept for the process's life
  int inside_ = 0;
  int waiting_ = 0;
  bool alone_inside_ = false;
  // The values of the calls inside, owned while anyone is inside; never
  // released at exit, when a daemon thread may still be inside.
  std::vector<PyObject*> values_;
  void drop_values();
};

}  // namespace talvora::frame
