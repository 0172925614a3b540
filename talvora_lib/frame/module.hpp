// The module record, the create and exec steps, and module-body statements.
#pragma once

#include <initializer_list>
#include <span>

#include "function.hpp"

namespace talvora::frame {

// What differs from one deliverable to the next.
struct ModuleSpec {
  const char* short_name;   // "harkline"
  const char* dotted_name;  // "talvora_lib.voice_dictation.harkline"
  const char* source_file;  // the file text of traceback entries
  void (*body)(Call& c);    // the module body, statement by statement
  bool generator_expressions;
};

// The export's whole work: the definition, readied for multi-phase init.
PyObject* module_init(const ModuleSpec& spec);

// Process-wide values of the module record (valid once the exec step made them).
PyObject* builtins_module();
PyObject* source_file_text();
PyObject* dotted_name_text();

// import name
void import_module(Call& c, PyObject* name);
// from module import names...
void import_names(Call& c, PyObject* module, std::initializer_list<PyObject*> names);
// name = value, in the module namespace
void store(Call& c, PyObject* name, PyObject* value);
// def name(...): ...
void define(Call& c, const FunctionInfo& function);
// class name(bases...): methods...; bases is a tuple.
void define_class(Call& c, PyObject* name, PyObject* bases, std::span<const FunctionInfo* const> methods);

}  // namespace talvora::frame
