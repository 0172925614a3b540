// A local that statements add to again and again: current += piece.
#pragma once

#include <vector>

#include "ref.hpp"

namespace talvora::frame {

// current = start, then current += piece, piece after piece, with the
// host's in-place add. Exact texts added to an exact text run no host code
// and give the same text however they are grouped, so they are kept and
// joined once, when the value is next read; any other piece is added at
// once, after the kept ones, so its own add sees every piece before it.
//   Accumulator current(k_start);    current = ""
//   current.add(piece);              current += piece
//   append(joined, current.value()); joined.append(current)
//   current.assign(k_start);         current = ""
class Accumulator {
 public:
  explicit Accumulator(PyObject* start) : current_(Ref::borrow(start)) {}

  // current += piece
  void add(PyObject* piece) {
    if (PyUnicode_CheckExact(piece) && PyUnicode_CheckExact(current_.get())) {
      pending_.push_back(Ref::borrow(piece));
      return;
    }
    add_now(piece);
  }

  // current, as the additions so far make it.
  PyObject* value() {
    if (!pending_.empty()) settle();
    return current_;
  }

  // current = start
  void assign(PyObject* start) {
    pending_.clear();
    current_ = Ref::borrow(start);
  }

 private:
  void add_now(PyObject* piece);
  void settle();

  Ref current_;
  std::vector<Ref> pending_;
};

}  // namespace talvora::frame
