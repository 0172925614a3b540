// Module constants: declared where they are used, made once when the module
// is executed.
#pragma once

#include <cstdint>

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
  explicit Int(long value) : Constant(Phase::values), value_(value) {}

 private:
  PyObject* make() const override { return PyLong_FromLong(value_); }
  long value_;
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

// A value built from other constants (a tuple, a slice), made after them.
class Cached final : public Constant {
 public:
  using Maker = PyObject* (*)();
  explicit Cached(Maker maker) : Constant(Phase::cached), maker_(maker) {}

 private:
  PyObject* make() const override { return maker_(); }
  Maker maker_;
};

}  // namespace talvora::frame
