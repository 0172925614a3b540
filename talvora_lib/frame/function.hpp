// Function objects: one type for every function and method of the modules.
#pragma once

#include <initializer_list>
#include <vector>

#include "trace.hpp"

namespace talvora::frame {

using Args = PyObject* const*;           // bound parameters, borrowed, in order
using Body = Ref (*)(Call&, Args);       // a null result means None

// What a def statement says, field by field:
//   const FunctionInfo start_info = Def{.owner = transcriber_class, .name = "start",
//                                       .line = 99, .params = {"self"}, .body = start};
struct Def {
  const char* owner = nullptr;  // the class name of a method; none for a module function
  const char* name;
  int line;  // of the def statement
  std::initializer_list<const char*> params = {};
  std::initializer_list<const char*> locals = {};
  Body body;
  const Constant* defaults = nullptr;  // a cached tuple for the last parameters
  const char* doc = nullptr;
};

// The static description of one function or method. Its host-side records
// (texts, code record) are made when the module is executed.
class FunctionInfo {
 public:
  FunctionInfo(const Def& def);  // NOLINT: reads as `FunctionInfo f = Def{...}`
  FunctionInfo(const FunctionInfo&) = delete;
  FunctionInfo& operator=(const FunctionInfo&) = delete;

  // Makes the texts, the code record and the traceback name of every
  // function, when the module is executed.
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
  void bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) const;
  void bind_keywords(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) const;
  [[noreturn]] void raise_count(const char* quantity, Py_ssize_t expected, Py_ssize_t given) const;
  bool name_matches(PyObject* keyword, Py_ssize_t param) const;

  const char* owner_;
  const char* name_utf8_;
  int line_;
  Py_ssize_t nparams_;
  std::vector<const char*> params_;
  std::vector<const char*> locals_;
  Body body_;
  const Constant* defaults_;
  const char* doc_;
  FunctionInfo* next_ = nullptr;

  // Made when the module is executed.
  PyObject* name_ = nullptr;
  PyObject* qualname_ = nullptr;
  std::vector<PyObject*> param_names_;
  PyObject* code_ = nullptr;
  TraceName trace_;
};

// Readies the function type, when the module is executed.
void ready_function_type();

}  // namespace talvora::frame
