// The module record, the module's create and exec slots, and module-body
// statements.
#pragma once

#include <initializer_list>
#include <span>

#include "function.hpp"
#include "record.hpp"

namespace talvora::frame {

// What differs from one module to the next:
//   const ModuleSpec spec{.short_name = "harkline", .dotted_name = "talvora_lib.voice_dictation.harkline",
//                         .source_file = "...", .body = module_body};
struct ModuleSpec {
  const char* short_name;   // "harkline"
  const char* dotted_name;  // "talvora_lib.voice_dictation.harkline"
  const char* source_file;  // the file text of traceback entries
  void (*body)(Call& c);    // the module body, statement by statement
};

// The export's whole work: the definition, readied for multi-phase init.
PyObject* module_init(const ModuleSpec& spec);

// import name, or import a.b.c, which binds the top-level package a
void import_module(Call& c, PyObject* name);
// import name as alias: the module (for a dotted name the innermost one)
// bound under a name of its own
void import_module_as(Call& c, PyObject* name, PyObject* alias);
// from module import names...
void import_names(Call& c, PyObject* module, std::initializer_list<PyObject*> names);
// name = value, in the module namespace
void store(Call& c, PyObject* name, PyObject* value);
// def name(...): ...
void define(Call& c, const FunctionInfo& function);
// class name(bases...): methods...; bases is a tuple, methods a table such as
//   const FunctionInfo* const listener_methods[] = {&listener_init_info, ...};
void define_class(Call& c, PyObject* name, PyObject* bases, std::span<const FunctionInfo* const> methods);
// class name: methods... (no base class)
void define_class(Call& c, PyObject* name, std::span<const FunctionInfo* const> methods);

}  // namespace talvora::frame
