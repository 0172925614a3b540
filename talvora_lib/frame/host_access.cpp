#include "host_access.hpp"

#include "constants.hpp"
#include "module.hpp"
#include "ops.hpp"

namespace talvora::frame {

namespace {
const Text os_name{"os"};
const Text environ_name{"environ"};
}  // namespace


Ref environment_setting(PyObject* name) {
  Ref os = own(PyImport_Import(os_name));
  // Not named environ: the Windows C runtimes make that name a macro.
  Ref environment = attr(os, environ_name);
  PyObject* value = PyObject_GetItem(environment, name);
  if (value == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw PyError{};
    PyErr_Clear();
    return {};
  }
  return Ref::steal(value);
}

}  // namespace talvora::frame
