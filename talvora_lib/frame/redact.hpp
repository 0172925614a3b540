// Keeping secret texts (credentials) out of what a module reports, shows,
// returns or lets escape.
#pragma once

#include <array>
#include <vector>

#include "ref.hpp"

namespace talvora::frame {

// The value stored under name in o's own instance dictionary, read without
// running host code (no property, no __getattr__); null when there is none.
// A borrowed reference.
PyObject* own_attribute(PyObject* o, PyObject* name);

// The secrets of one report. Each secret is masked in every form that a
// reader could turn back into it: the text itself and its JSON escapes (with
// and without ASCII escapes), each also as printed inside a text between
// either quote, and its percent-encoded forms in a URL (urllib.parse's quote
// keeping "/" and keeping nothing, and quote_plus).
class Redaction {
 public:
  explicit Redaction(PyObject* mask) : mask_(Ref::borrow(mask)) {}

  // A non-empty text becomes a secret; any other value is ignored.
  void add(PyObject* secret);

  // The text with every form of every secret replaced by the mask.
  Ref text(PyObject* text) const;
  // A value to show: a text masked, a list, tuple or mapping rebuilt with
  // its items (and keys) masked the same way, anything else unchanged.
  Ref within(PyObject* value) const;

  // An exception is leaving a handler of `caught` (it is in the error
  // indicator). Every link of its chain (context or cause) to an exception
  // that shows a form of a secret is cut; the caught exception, where it
  // stays linked, keeps its type and arguments but loses its traceback (the
  // frames of the failed call hold the secret) and its own chain. The
  // escaping exception itself is the host's to see and stays as it is.
  void unlink_from_escaping(PyObject* caught) const;

 private:
  bool shows(PyObject* value, int depth, int& budget) const;
  bool exception_shows(PyObject* exception) const;

  Ref mask_;
  std::vector<Ref> forms_;  // longest first
  // The first few secrets added, held so that the same object is known again.
  std::array<Ref, 3> added_;
  size_t added_count_ = 0;
};

// Runs a handler's body; an exception leaving it has its chain unlinked
// from the caught exception as Redaction::unlink_from_escaping describes.
template <class Body>
auto redacting_handler(const Redaction& redaction, PyObject* caught, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const PyError&) {
    redaction.unlink_from_escaping(caught);
    throw;
  }
}

}  // namespace talvora::frame
