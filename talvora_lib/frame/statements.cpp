#include "statements.hpp"

#include "constants.hpp"
#include "module.hpp"

namespace talvora::frame {

namespace {
const Text append_name{"append"};
const Text dot_text{"."};
}  // namespace

void append_to_other(PyObject* target, PyObject* value) { call_method(target, append_name, value); }

void import_module_as(Call& c, PyObject* dotted_name, PyObject* alias) {
  // The import gives the top package; each further part is read from its
  // parent, or taken from the module table when the parent lacks it.
  Ref module = own(PyImport_ImportModuleLevelObject(dotted_name, c.globals(), nullptr, nullptr, 0));
  Ref parts = own(PyUnicode_Split(dotted_name, dot_text, -1));
  const Py_ssize_t n = PyList_GET_SIZE(parts.get());
  for (Py_ssize_t i = 1; i < n; ++i) {
    PyObject* part = PyList_GET_ITEM(parts.get(), i);
    PyObject* found = nullptr;
    check(_PyObject_LookupAttr(module, part, &found));
    if (found == nullptr) {
      Ref head = own(PyList_GetSlice(parts, 0, i + 1));
      Ref full = own(PyUnicode_Join(dot_text, head));
      found = Py_XNewRef(PyDict_GetItemWithError(PyImport_GetModuleDict(), full));
      if (found == nullptr) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_ImportError, "cannot import name %S", part);
        throw PyError{};
      }
    }
    module = Ref::steal(found);
  }
  store(c, alias, module);
}

}  // namespace talvora::frame
