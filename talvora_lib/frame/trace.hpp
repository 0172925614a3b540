// Traceback entries and the per-call record of the current source line.
#pragma once

#include <new>
#include <utility>
#include <vector>

#include "boundary.hpp"
#include "constants.hpp"
#include "record.hpp"

namespace talvora::frame {

// The name a traceback entry shows, with one code record per source line,
// made on first use and kept.
class TraceName {
 public:
  TraceName() = default;
  TraceName(const TraceName&) = delete;
  TraceName& operator=(const TraceName&) = delete;

  void set_name(PyObject* name);  // borrowed; kept for the process's life
  PyObject* name() const noexcept { return name_; }

  // Adds one entry (this name, the module's source-file text, line) to the
  // exception being raised. The error indicator must be set.
  // Not noexcept: making it may run host code (a collection), and a thread
  // ended at exit must be able to unwind from there.
  void add_entry(int line, PyObject* globals) const;

 private:
  PyObject* code_for(int line) const;  // new reference

  PyObject* name_ = nullptr;
  mutable std::vector<std::pair<int, PyObject*>> codes_;
};

// What a running function body knows about itself: whose entry an escaping
// exception gets, which namespace its module-level names come from, and the
// line of the statement it is running.
class Call {
 public:
  Call(const TraceName& trace, PyObject* globals, int line) noexcept
      : trace_(trace), globals_(globals), line_(line) {}

  void at(int line) noexcept { line_ = line; }
  int line() const noexcept { return line_; }
  PyObject* globals() const noexcept { return globals_; }

  // Adds this function's entry for the current line.
  void add_entry() const { trace_.add_entry(line_, globals_); }

  // A module-level name: the module namespace first, then the builtins.
  Ref global(PyObject* name) const;
  // The same for a fixed text, with the lookup kept while neither namespace
  // changes; a rebinding is seen at the next read.
  Ref global(const Text& name) const {
    const NameCache& cache = name.name_cache();
    if (cache.globals == globals_ && cache.globals_tag == version_tag(globals_) &&
        (cache.builtins_tag == 0 || cache.builtins_tag == version_tag(module_values.builtins_dict))) {
      return Ref::borrow(cache.value);
    }
    return global_and_keep(name);
  }

 private:
  static uint64_t version_tag(PyObject* dict) noexcept { return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag; }
  // Borrowed; raises NameError when neither namespace has it.
  PyObject* find_global(PyObject* name, bool& in_globals) const;
  Ref global_and_keep(const Text& name) const;

  const TraceName& trace_;
  PyObject* globals_;
  int line_;
};

// Where the host calls a function body: runs body (which returns a new
// reference) through the host boundary, adding the entry for the line that
// was running when it fails.
template <class F>
PyObject* guarded(Call& c, F&& body) {
  PyObject* result = host_boundary<PyObject*>(nullptr, body);
  if (result == nullptr) c.add_entry();
  return result;
}

}  // namespace talvora::frame
