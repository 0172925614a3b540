#include "gate.hpp"

#include <algorithm>

#include "constants.hpp"
#include "ops.hpp"

namespace talvora::frame {

namespace {
const Text thread_module{"_thread"};
const Text allocate_lock_name{"allocate_lock"};
const Text acquire_name{"acquire"};
const Text release_name{"release"};
}  // namespace

// Everything here runs holding the interpreter lock, which keeps the
// counts; only the wait for the idle lock lets it go.
bool SettingsGate::same_values(std::initializer_list<PyObject*> values) const {
  if (values.size() != values_.size()) return false;
  auto held = values_.begin();
  for (PyObject* value : values) {
    PyObject* other = *held++;
    if (value == other) continue;
    if (!PyUnicode_CheckExact(value) || !PyUnicode_CheckExact(other) || PyUnicode_Compare(value, other) != 0) {
      return false;
    }
  }
  return true;
}

bool SettingsGate::joins(std::initializer_list<PyObject*> values) const {
  return !threads_inside_.empty() && !alone_inside_ && waiting_ == 0 && same_values(values);
}

bool SettingsGate::this_thread_inside() const {
  return std::find(threads_inside_.begin(), threads_inside_.end(), current_thread()) != threads_inside_.end();
}

void SettingsGate::enter(std::initializer_list<PyObject*> values, bool alone) {
  if (idle_ == nullptr) {
    Ref threads = own(PyImport_Import(thread_module));
    idle_ = call_method(threads, allocate_lock_name).release();
  }
  if (this_thread_inside()) {
    // The idle lock is held for this very thread's call: waiting for it
    // would be waiting for ever.
    if (alone || alone_inside_ || !same_values(values)) raise_format(PyExc_RuntimeError, "%s", nested_refusal_);
    threads_inside_.push_back(current_thread());
    return;
  }
  if (!alone && joins(values)) {
    threads_inside_.push_back(current_thread());
    return;
  }
  if (!threads_inside_.empty() || !truth(call_method(idle_, acquire_name, Py_False))) {
    ++waiting_;
    try {
      call_method(idle_, acquire_name);
    } catch (...) {
      // A thread ended at exit unwinds from the acquire without the
      // interpreter lock, which keeps the count: the gate stays as it stood.
      if (holds_interpreter()) --waiting_;
      throw;
    }
    --waiting_;
  }
  // The idle lock is ours, and no host code ran since the acquire returned.
  threads_inside_.assign(1, current_thread());
  alone_inside_ = alone;
  drop_values();
  for (PyObject* value : values) values_.push_back(Py_NewRef(value));
}

void SettingsGate::leave() {
  // A call leaves on the thread it entered on.
  const auto at = std::find(threads_inside_.begin(), threads_inside_.end(), current_thread());
  if (at != threads_inside_.end()) threads_inside_.erase(at);
  if (!threads_inside_.empty()) return;
  drop_values();
  call_method(idle_, release_name);
}

void SettingsGate::drop_values() {
  std::vector<PyObject*> dropped;
  dropped.swap(values_);
  for (PyObject* value : dropped) Py_DECREF(value);
}

void SettingsGate::leave_keeping_error() {
  // A thread ended at exit unwinds without the interpreter lock (on Windows
  // it does not unwind): the gate stays as it stood, either way.
  if (!holds_interpreter()) return;
  HeldError pending(HeldError::as_raised);
  leave();
}

}  // namespace talvora::frame
