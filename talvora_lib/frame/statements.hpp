// Statements beyond the first module's needs: containment, the text
// conversion, appending to a value from outside, and module-level names
// that a hot loop remembers.
#pragma once

#include "constants.hpp"
#include "ops.hpp"

namespace talvora::frame {

// item in container
inline bool contains(PyObject* container, PyObject* item) { return check(PySequence_Contains(container, item)) != 0; }

// str(o): a text stands unchanged.
inline Ref text_of(PyObject* o) { return own(PyObject_Str(o)); }

// target.append(value): a list directly (in place while it has room, as
// the list's own append does), anything else through its method.
void append_to_other(PyObject* target, PyObject* value);
inline void append_to(PyObject* target, PyObject* value) {
  if (PyList_CheckExact(target)) {
    auto* list = reinterpret_cast<PyListObject*>(target);
    const Py_ssize_t size = Py_SIZE(list);
    if (list->allocated > size) {
      PyList_SET_ITEM(target, size, Py_NewRef(value));
      Py_SET_SIZE(list, size + 1);
      return;
    }
    check(PyList_Append(target, value));
    return;
  }
  append_to_other(target, value);
}

// A module-level name that a hot loop reads at each use: the value is
// remembered together with the namespace's version tag, which every store
// into the namespace changes, so a rebinding is seen at the next use.
class GlobalName {
 public:
  explicit GlobalName(const Text& name) noexcept : name_(name) {}
  GlobalName(const GlobalName&) = delete;
  GlobalName& operator=(const GlobalName&) = delete;

  Ref read(const Call& c) const {
    const auto* dict = reinterpret_cast<const PyDictObject*>(c.globals());
    if (value_ != nullptr && c.globals() == globals_ && dict->ma_version_tag == version_) return Ref::borrow(value_);
    Ref found = c.global(name_);
    // Only what the namespace itself holds may be remembered (borrowed).
    if (PyDict_GetItemWithError(c.globals(), name_) == found.get()) {
      globals_ = c.globals();
      version_ = dict->ma_version_tag;
      value_ = found.get();
    } else if (PyErr_Occurred()) {
      throw PyError{};
    }
    return found;
  }

 private:
  const Text& name_;
  mutable PyObject* globals_ = nullptr;
  mutable uint64_t version_ = 0;
  mutable PyObject* value_ = nullptr;
};

}  // namespace talvora::frame
