"""The reading of python310.dll's exports off the runtime's headers
(tools/runtime_exports.py): which name each declaration exports, and whether
the import library must offer it as code or as data only."""

import importlib.util
import os

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_spec = importlib.util.spec_from_file_location("runtime_exports", os.path.join(ROOT, "tools", "runtime_exports.py"))
runtime_exports = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(runtime_exports)

IMPORT = "__attribute__((dllimport))"


@pytest.mark.parametrize("declaration, name, is_function", [
    (f"{IMPORT} PyObject * PyLong_FromLong(long);", "PyLong_FromLong", True),
    (f"extern {IMPORT} PyTypeObject PyLong_Type;", "PyLong_Type", False),
    # A pointer to a function is data.
    (f"extern {IMPORT} int (*PyOS_InputHook)(void);", "PyOS_InputHook", False),
    (f"extern {IMPORT} char *(*PyOS_ReadlineFunctionPointer)(FILE *, FILE *, const char *);",
     "PyOS_ReadlineFunctionPointer", False),
    (f"extern {IMPORT} const unsigned char _Py_ctype_table[256];", "_Py_ctype_table", False),
    # Declared with PyAPI_DATA in 3.10, yet a function.
    (f"extern {IMPORT} int _PyEval_SetProfile(PyThreadState *tstate, Py_tracefunc func, PyObject *arg);",
     "_PyEval_SetProfile", True),
    # Attributes before and after the name are no names.
    (f"__attribute__((__deprecated__)) {IMPORT} void __attribute__((__noreturn__)) Py_Exit(int)"
     " __attribute__((format(printf, 1, 2)));", "Py_Exit", True),
])
def test_declared_name_and_kind(declaration, name, is_function):
    assert runtime_exports.exports(declaration) == (({name}, set()) if is_function else (set(), {name}))


def test_only_the_runtime_headers_count(tmp_path):
    include = str(tmp_path / "python3.10")
    unit = "\n".join([
        f'# 1 "{include}/object.h"',
        f"{IMPORT} void Py_IncRef(PyObject *);",
        '# 1 "/usr/x86_64-w64-mingw32/include/winbase.h" 1 3',
        f"{IMPORT} void Sleep(unsigned long);",
        f'# 12 "{include}/object.h" 2',
        f"extern {IMPORT} PyTypeObject PyType_Type;",
    ])
    assert runtime_exports.exports(runtime_exports.runtime_text(unit, include)) == ({"Py_IncRef"}, {"PyType_Type"})
