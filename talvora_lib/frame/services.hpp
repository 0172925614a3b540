// What the modules' classes share: the logger they report to (self.logger),
// time.sleep for their worker loops and datetime.now() for the times those
// loops watch.
#pragma once

#include "ops.hpp"

namespace talvora::frame {

// The logger's report operations, read from self.logger at each report
// (as methods: no bound method is made); the call site then evaluates the
// report's values:
//   call({info(self), join_texts({k_started, e})});
Method info(PyObject* self);
Method debug(PyObject* self);
Method warning(PyObject* self);
Method error(PyObject* self);

// time.sleep(seconds), with the module's own `time`.
void wait(Call& c, PyObject* seconds);
// datetime.now(), with the module's own `datetime`.
Ref now(Call& c);

// Where a worker loop's statements stand.
struct MarkWatch {
  int wait_line;      // the loop's wait, with period
  PyObject* period;
  int read_line;      // mark = self.<mark>, read once a pass
  PyObject* mark;
  int test_line;      // if now() - mark < span: continue
};

// A worker loop that never returns: each pass waits, reads the mark (other
// threads may clear it at any moment, so it is read once), skips the pass
// while it is unset or younger than span(), and otherwise runs act().
// span() is evaluated after the subtraction, as the statement reads.
template <class Span, class Act>
[[noreturn]] void watch_mark(Call& c, PyObject* self, const MarkWatch& watch, Span&& span, Act&& act) {
  for (;;) {
    c.at(watch.wait_line);
    wait(c, watch.period);
    c.at(watch.read_line);
    Ref mark = attr(self, watch.mark);
    if (is_none(mark)) continue;
    c.at(watch.test_line);
    Ref elapsed = subtract(now(c), mark);
    if (truth(compare(elapsed, span(), Py_LT))) continue;
    act();
  }
}

}  // namespace talvora::frame
