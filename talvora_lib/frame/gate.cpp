#include "gate.hpp"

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
bool SettingsGate::joins(std::initializer_list<PyObject*> values) const {
  if (inside_ == 0 || alone_inside_ || waiting_ > 0 || values.size() != values_.size()) return false;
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

void SettingsGate::enter(std::initializer_list<PyObject*> values, bool alone) {
  if (idle_ == nullptr) {
    Ref threads = own(PyImport_Import(thread_module));
    idle_ = call_method(threads, allocate_lock_name).release();
  }
  if (!alone && joins(values)) {
    ++inside_;
    return;
  }
  if (inside_ > 0 || !truth(call_method(idle_, acquire_name, Py_False))) {
    ++waiting_;
    try {
      call_method(idle_, acquire_name);
    } catch (...) {
      --waiting_;
      throw;
    }
    --waiting_;
  }
  // The idle lock is ours, and no host code ran since the acquire returned.
  inside_ = 1;
  alone_inside_ = alone;
  drop_values();
  for (PyObject* value : values) values_.push_back(Py_NewRef(value));
}

void SettingsGate::leave() {
  if (--inside_ > 0) return;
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
