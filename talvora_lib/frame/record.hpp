// The process-wide values of the module a shared library serves. Every
// other frame file stands on this one; the module file fills it.
#pragma once

#include "ref.hpp"

namespace talvora::frame {

struct ModuleValues {
  PyObject* builtins = nullptr;       // the builtins module
  PyObject* builtins_dict = nullptr;  // its namespace
  PyObject* dotted_name = nullptr;    // "talvora_lib.voice_dictation.harkline"
  PyObject* source_file = nullptr;    // the file text of traceback entries
};

// One per shared library, filled when the module is first executed and kept
// for the process's life.
inline ModuleValues module_values;

inline PyObject* builtins_module() noexcept { return module_values.builtins; }
inline PyObject* source_file_text() noexcept { return module_values.source_file; }
inline PyObject* dotted_name_text() noexcept { return module_values.dotted_name; }

}  // namespace talvora::frame
