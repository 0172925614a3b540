#include "accumulator.hpp"

#include "constants.hpp"

namespace talvora::frame {

namespace {
const Text empty_text{""};
}

void Accumulator::add_now(PyObject* piece) {
  if (!pending_.empty()) settle();
  current_ = own(PyNumber_InPlaceAdd(current_, piece));
}

void Accumulator::settle() {
  std::vector<PyObject*> items;
  items.reserve(pending_.size() + 1);
  items.push_back(current_);
  for (const Ref& r : pending_) items.push_back(r);
  current_ = own(_PyUnicode_JoinArray(empty_text, items.data(), static_cast<Py_ssize_t>(items.size())));
  pending_.clear();
}

}  // namespace talvora::frame
