// Module constants: declared where they are used, made once when the module
// is executed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "ref.hpp"

namespace talvora::frame {

// Executing the module makes constants in three phases: fixed texts and numbers,
// then the builtins that functions call directly, then the values built
// from those (tuples, slices, code records).
enum class Phase { values, builtins, cached };

class Constant {
 public:
  Constant(const Constant&) = delete;
  Constant& operator=(const Constant&) = delete;

  PyObject* get() const noexcept { return obj_; }
  operator PyObject*() const noexcept { return obj_; }

  // Makes every constant of the phase that is not made yet; constants are
  // never released, so function objects that outlive a failed import stay
  // usable.
  static void make_all(Phase phase);

 protected:
  explicit Constant(Phase phase);
  virtual ~Constant() = default;
  virtual PyObject* make() const = 0;  // new reference, or nullptr with an error

 private:
  Phase phase_;
  PyObject* obj_ = nullptr;
  Constant* next_ = nullptr;
};

// The last lookup of a module-level name, valid while neither namespace
// changed since: a dictionary's version tag changes with every change to it.
struct NameCache {
  PyObject* globals = nullptr;
  uint64_t globals_tag = 0;
  uint64_t builtins_tag = 0;  // 0 when the module namespace had the name
  PyObject* value = nullptr;  // borrowed: the unchanged namespace holds it
};

// A fixed text, interned.
class Text final : public Constant {
 public:
  explicit Text(const char* utf8) : Constant(Phase::values), utf8_(utf8) {}
  const char* utf8() const noexcept { return utf8_; }
  // Where Call::global keeps its lookup of this text as a module-level name.
  NameCache& name_cache() const noexcept { return name_cache_; }

 private:
  PyObject* make() const override { return PyUnicode_InternFromString(utf8_); }
  const char* utf8_;
  mutable NameCache name_cache_;
};

class Int final : public Constant {
 public:
  // long long: long is 32 bits on Windows x64.
  explicit Int(long long value) : Constant(Phase::values), value_(value) {}

 private:
  PyObject* make() const override { return PyLong_FromLongLong(value_); }
  long long value_;
};

class Float final : public Constant {
 public:
  explicit Float(double value) : Constant(Phase::values), value_(value) {}

 private:
  PyObject* make() const override { return PyFloat_FromDouble(value_); }
  double value_;
};

// A builtin that a function calls directly: looked up once, at import.
class Builtin final : public Constant {
 public:
  explicit Builtin(const Text& name) : Constant(Phase::builtins), name_(name) {}

 private:
  PyObject* make() const override;
  const Text& name_;
};

// One item of a Tuple or Slice: a constant declared before it, or one of
// the runtime's own singletons (Py_None, Py_True, Py_False).
class Element {
 public:
  Element(const Constant& k) noexcept : constant_(&k) {}  // NOLINT: items read as values
  Element(PyObject* singleton) noexcept : object_(singleton) {}  // NOLINT
  PyObject* get() const noexcept { return constant_ != nullptr ? constant_->get() : object_; }

 private:
  const Constant* constant_ = nullptr;
  PyObject* object_ = nullptr;
};

// A fixed tuple: keyword names of a call, a function's defaults, no arguments.
//   const Tuple kw_update{k_index, k_text, k_is_final};
//   const Tuple defaults_update_sentences{Py_False};
//   const Tuple no_arguments{};
class Tuple final : public Constant {
 public:
  Tuple(std::initializer_list<Element> items) : Constant(Phase::cached), items_(items) {}

 private:
  PyObject* make() const override;
  std::vector<Element> items_;
};

// A fixed slice, seq[start:stop]: Slice first_hotwords{Py_None, k_109};
class Slice final : public Constant {
 public:
  Slice(Element start, Element stop) : Constant(Phase::cached), start_(start), stop_(stop) {}

 private:
  PyObject* make() const override { return PySlice_New(start_.get(), stop_.get(), nullptr); }
  Element start_, stop_;
};

// A fixed bytes value: const Bytes k_no_audio{""};
class Bytes final : public Constant {
 public:
  explicit Bytes(const char* value) : Constant(Phase::values), value_(value) {}

 private:
  PyObject* make() const override { return PyBytes_FromString(value_); }
  const char* value_;
};

// A value built from other constants by a function of its own, made after them.
class Cached final : public Constant {
 public:
  using Maker = PyObject* (*)();
  explicit Cached(Maker maker) : Constant(Phase::cached), maker_(maker) {}

 private:
  PyObject* make() const override { return maker_(); }
  Maker maker_;
};

}  // namespace talvora::frame
