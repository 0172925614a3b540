#include "trace.hpp"

#include <frameobject.h>

#include "record.hpp"

namespace talvora::frame {

void TraceName::set_name(PyObject* name) {
  Py_INCREF(name);
  Py_XSETREF(name_, name);
}

PyObject* TraceName::code_for(int line) const {
  for (const auto& [known, code] : codes_) {
    if (known == line) return Py_NewRef(code);
  }
  PyObject* code = reinterpret_cast<PyObject*>(
      PyCode_NewEmpty(PyUnicode_AsUTF8(source_file_text()), PyUnicode_AsUTF8(name_), line));
  if (code == nullptr) return nullptr;
  try {
    codes_.emplace_back(line, Py_NewRef(code));
  } catch (const std::bad_alloc&) {
    Py_DECREF(code);  // the entry is still made, only not kept
  }
  return code;
}

void TraceName::add_entry(int line, PyObject* globals) const {
  // The record is made while the exception waits, so keep it aside.
  HeldError pending(HeldError::as_raised);
  PyObject* code = code_for(line);
  PyFrameObject* frame = nullptr;
  if (code != nullptr) {
    frame = PyFrame_New(PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(code), globals, nullptr);
    Py_DECREF(code);
  }
  if (frame == nullptr) {
    // Making the entry failed; the original exception still wins.
    PyErr_Clear();
    return;
  }
#if PY_VERSION_HEX < 0x030B0000
  frame->f_lineno = line;
#endif
  pending.restore();
  PyTraceBack_Here(frame);
  Py_DECREF(frame);
}

PyObject* Call::find_global(PyObject* name, bool& in_globals) const {
  PyObject* found = PyDict_GetItemWithError(globals_, name);
  in_globals = found != nullptr;
  if (found == nullptr && !PyErr_Occurred()) found = PyDict_GetItemWithError(module_values.builtins_dict, name);
  if (found == nullptr) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    throw PyError{};
  }
  return found;
}

Ref Call::global(PyObject* name) const {
  bool in_globals;
  return Ref::borrow(find_global(name, in_globals));
}

Ref Call::global_and_keep(const Text& name) const {
  PyObject* const builtins = module_values.builtins_dict;
  const uint64_t globals_tag = version_tag(globals_);
  const uint64_t builtins_tag = version_tag(builtins);
  bool in_globals;
  PyObject* found = find_global(name, in_globals);
  Ref value = Ref::borrow(found);
  // Kept only when the lookup itself changed neither namespace.
  if (version_tag(globals_) == globals_tag && version_tag(builtins) == builtins_tag) {
    NameCache& cache = name.name_cache();
    cache.globals = globals_;
    cache.globals_tag = globals_tag;
    cache.builtins_tag = in_globals ? 0 : builtins_tag;
    cache.value = found;
  }
  return value;
}

}  // namespace talvora::frame
