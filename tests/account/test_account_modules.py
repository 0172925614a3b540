"""The three account modules as built libraries on the frame: their one
export, what they need, their module objects and their re-import."""

import ctypes
import importlib
import shutil
import subprocess
import sys
import types

import pytest

from talvora_lib.account import cipherette, guid, membrix

MODULES = {"membrix": membrix, "guid": guid, "cipherette": cipherette}
FUNCTIONS = {"membrix": ["get_membrix"], "guid": ["fetch_guide", "show_guide_process", "show_guide"],
             "cipherette": ["encrypt", "decrypt"]}
readelf = shutil.which("readelf")


def dynamic_section(module, *options):
    return subprocess.run([readelf, "--wide", *options, module.__file__],
                          check=True, capture_output=True, text=True).stdout


@pytest.mark.skipif(readelf is None, reason="readelf is not installed")
@pytest.mark.parametrize("name", MODULES)
def test_one_export_and_only_the_c_and_cxx_runtime(name):
    module = MODULES[name]
    exported = set()
    for line in dynamic_section(module, "--dyn-syms").splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[4] in ("GLOBAL", "WEAK") and fields[6] != "UND":
            exported.add(fields[7].split("@")[0])
    assert exported == {f"PyInit_{name}"}
    needed = {line.split("[")[1].rstrip("]") for line in dynamic_section(module, "--dynamic").splitlines()
              if "(NEEDED)" in line}
    assert needed <= {"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1", "libc.so.6", "libasan.so.8", "libubsan.so.1"}


@pytest.mark.parametrize("name", MODULES)
def test_module_objects_and_their_functions(name):
    module = MODULES[name]
    dotted = f"talvora_lib.account.{name}"
    assert module.__name__ == dotted and module.__package__ == "talvora_lib.account"
    assert module.__file__.endswith(".so") and not hasattr(module, "__path__")
    assert module.__builtins__ is sys.modules["builtins"]
    for function in FUNCTIONS[name]:
        f = getattr(module, function)
        assert (f.__name__, f.__qualname__, f.__module__) == (function, function, dotted)
        assert f.__globals__ is vars(module)
        if name != "cipherette":
            assert f.__doc__ is None


@pytest.mark.parametrize("name", MODULES)
def test_reimport_gives_the_same_module_and_a_second_exec_is_refused(monkeypatch, name):
    module = MODULES[name]
    dotted = module.__name__
    monkeypatch.delitem(sys.modules, dotted)
    assert importlib.import_module(dotted) is module

    library = ctypes.PyDLL(module.__file__)
    init = getattr(library, f"PyInit_{name}")
    init.restype = ctypes.c_void_p
    exec_def = ctypes.pythonapi.PyModule_ExecDef
    exec_def.argtypes = (ctypes.py_object, ctypes.c_void_p)
    exec_def.restype = ctypes.c_int
    with pytest.raises(RuntimeError) as info:
        exec_def(types.ModuleType(dotted), init())
    assert str(info.value) == f"Module '{name}' has already been imported. Re-initialisation is not supported."
