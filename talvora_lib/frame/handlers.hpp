// Exception handlers, with-blocks and locals, following the host's rules.
#pragma once

#include <type_traits>

#include "ops.hpp"
#include "trace.hpp"

namespace talvora::frame {

// Runs a block: a block returning Ref may return from the function (a
// non-null Ref); a void block always falls through.
template <class F, class... A>
Ref run_block(F&& block, A... args) {
  if constexpr (std::is_void_v<std::invoke_result_t<F, A...>>) {
    block(args...);
    return {};
  } else {
    return block(args...);
  }
}

// The exception a handler is handling: fetched from the error indicator and
// made the current exception while the handler runs; the exception state
// from before is restored when the handler ends, however it ends.
class CaughtException {
 public:
  CaughtException();
  ~CaughtException() noexcept(false);
  CaughtException(const CaughtException&) = delete;
  CaughtException& operator=(const CaughtException&) = delete;

  PyObject* type() const noexcept { return caught_.type(); }
  PyObject* value() const noexcept { return caught_.value(); }
  PyObject* traceback() const noexcept { return caught_.traceback() ? caught_.traceback() : Py_None; }
  // Puts the exception back into the error indicator.
  void restore() { caught_.restore(); }

 private:
  HeldError caught_;
  PyObject *saved_type_, *saved_value_, *saved_traceback_;
};

namespace detail {

// What a block gives instead of throwing when its only failing step is a
// single C-API call: failed means the host's error is set. The handler is
// then entered without a C++ throw. Only the frame's own statements use it.
enum class [[nodiscard]] Outcome { done, failed };

inline Outcome attr_into(Ref& target, PyObject* o, PyObject* name) {
  PyObject* found = PyObject_GetAttr(o, name);
  if (found == nullptr) return Outcome::failed;
  target = Ref::steal(found);
  return Outcome::done;
}

}  // namespace detail

// The handler of an exception in the error indicator: the entry for the
// line that failed, then handler(e) with e the current exception.
template <class Handler>
Ref handle_exception(Call& c, Handler&& handler) {
  c.add_entry();
  CaughtException caught;
  return run_block(handler, caught.value());
}

// try: block  except Exception as e: handler(e)
// Exceptions outside the common family pass through untouched.
template <class Block, class Handler>
Ref try_except(Call& c, Block&& block, Handler&& handler) {
  try {
    if constexpr (std::is_same_v<std::invoke_result_t<Block>, detail::Outcome>) {
      if (block() == detail::Outcome::done) return {};
    } else {
      return run_block(block);
    }
  } catch (const PyError&) {
    if (!error_is(PyExc_Exception)) throw;
    return handle_exception(c, handler);
  }
  if (!error_is(PyExc_Exception)) throw PyError{};
  return handle_exception(c, handler);
}

// try: target = object().name  except Exception as e: handler(e)
// object() runs inside the try. A lookup that is expected to fail (an
// optional attribute) enters the handler without a C++ throw, about a
// microsecond cheaper.
template <class Object, class Handler>
Ref try_attr(Call& c, Ref& target, Object&& object, PyObject* name, Handler&& handler) {
  return try_except(
      c, [&] { return detail::attr_into(target, Ref(object()), name); }, handler);
}

PyObject* enter_name();
PyObject* exit_name();
PyObject* no_exception_arguments();  // (None, None, None), made once

// The enter and exit operations of a context manager, looked up on its type.
Ref special_method(PyObject* manager, PyObject* name);

// with manager as value: block(value)
// A true result of the exit operation swallows the block's exception;
// otherwise it leaves with a second entry, for the with line.
template <class Block>
Ref with_block(Call& c, PyObject* manager, Block&& block) {
  const int with_line = c.line();
  Ref exit = special_method(manager, exit_name());
  Ref enter = special_method(manager, enter_name());
  Ref value = call({enter});
  Ref result;
  try {
    result = run_block(block, value.get());
  } catch (const PyError&) {
    c.add_entry();
    c.at(with_line);
    CaughtException caught;
    Ref answer = call({exit, caught.type(), caught.value(), caught.traceback()});
    if (truth(answer)) return {};
    caught.restore();
    throw;
  }
  c.at(with_line);
  own(PyObject_Call(exit, no_exception_arguments(), nullptr));
  return result;
}

// A local variable that may be read before it is bound.
class Local {
 public:
  explicit Local(const char* name) noexcept : name_(name) {}
  Local& operator=(Ref value) {
    value_ = std::move(value);
    return *this;
  }
  PyObject* get() const {
    if (!value_) {
      raise_format(PyExc_UnboundLocalError, "local variable '%s' referenced before assignment", name_);
    }
    return value_;
  }

 private:
  const char* name_;
  Ref value_;
};

}  // namespace talvora::frame
