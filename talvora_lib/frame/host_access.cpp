#include "host_access.hpp"

#include "constants.hpp"
#include "module.hpp"
#include "ops.hpp"

namespace talvora::frame {

namespace {
const Text os_name{"os"};
const Text environ_name{"environ"};
}  // namespace

void import_dotted(Call& c, PyObject* dotted_name) {
  // Without a fromlist the host's import returns the top-level package.
  Ref top = own(PyImport_ImportModuleLevelObject(dotted_name, c.globals(), nullptr, nullptr, 0));
  const Py_ssize_t dot = PyUnicode_FindChar(dotted_name, '.', 0, PyUnicode_GET_LENGTH(dotted_name), 1);
  if (dot == -2) throw PyError{};
  if (dot < 0) {
    store(c, dotted_name, top);
    return;
  }
  PyObject* first = PyUnicode_Substring(dotted_name, 0, dot);
  if (first == nullptr) throw PyError{};
  PyUnicode_InternInPlace(&first);
  Ref first_name = Ref::steal(first);
  store(c, first_name, top);
}

Ref environment_setting(PyObject* name) {
  Ref os = own(PyImport_Import(os_name));
  Ref environ = attr(os, environ_name);
  PyObject* value = PyObject_GetItem(environ, name);
  if (value == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw PyError{};
    PyErr_Clear();
    return {};
  }
  return Ref::steal(value);
}

}  // namespace talvora::frame
