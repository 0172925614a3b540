// Function objects: one type for every function and method of the modules.
#pragma once

#include <initializer_list>

#include "trace.hpp"

namespace talvora::frame {

using Args = PyObject* const*;           // bound parameters, borrowed, in order
using Body = Ref (*)(Call&, Args);       // a null result means None

// The static description of one function or method: what the module's code
// says about it. Its host-side records (texts, code record, defaults) are
// made by the exec step.
class FunctionInfo {
 public:
  static constexpr int max_params = 8;

  // owner is the class name for a method, nullptr for a module function;
  // defaults, when given, is a cached tuple for the last parameters.
  FunctionInfo(const char* owner, const char* name, int line, std::initializer_list<const char*> params,
               std::initializer_list<const char*> locals, Body body, const Constant* defaults = nullptr,
               const char* doc = nullptr);
  FunctionInfo(const FunctionInfo&) = delete;
  FunctionInfo& operator=(const FunctionInfo&) = delete;

  // Makes the texts, the code record and the traceback name of every
  // function (exec step 8).
  static void make_all(PyObject* dotted_name);

  // A new function object of the host with the module namespace as globals.
  Ref make_function(PyObject* globals) const;

  const char* owner() const noexcept { return owner_; }
  PyObject* name() const noexcept { return name_; }
  PyObject* qualname() const noexcept { return qualname_; }
  PyObject* code() const noexcept { return code_; }
  const Constant* defaults() const noexcept { return defaults_; }
  const char* doc() const noexcept { return doc_; }

 private:
  friend struct FunctionAccess;

  void make(PyObject* dotted_name);
  // Binds the call's arguments to parameters, raising the host's TypeErrors.
  bool bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) const;
  void raise_count(const char* quantity, Py_ssize_t expected, Py_ssize_t given) const;
  bool name_matches(PyObject* keyword, int param) const;

  const char* owner_;
  const char* name_utf8_;
  int line_;
  int nparams_ = 0;
  int nlocals_ = 0;
  const char* params_[max_params] = {};
  const char* locals_[max_params] = {};
  Body body_;
  const Constant* defaults_;
  const char* doc_;
  FunctionInfo* next_ = nullptr;

  // Made by the exec step.
  PyObject* name_ = nullptr;
  PyObject* qualname_ = nullptr;
  PyObject* param_names_[max_params] = {};
  PyObject* code_ = nullptr;
  TraceName trace_;
};

// Readies the function type (exec step 8).
void ready_function_type();

}  // namespace talvora::frame
