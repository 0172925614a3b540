"""The three account modules as built libraries on the frame: their one
export, what they need, their module objects and their re-import."""

import ctypes
import importlib
import importlib.machinery
import sys
import types

import pytest

from support.library import RUNTIME, exports, needed, needs_readelf
from talvora_lib.account import cipherette, guid, membrix

MODULES = {"membrix": membrix, "guid": guid, "cipherette": cipherette}
FUNCTIONS = {"membrix": ["get_membrix"], "guid": ["fetch_guide", "show_guide_process", "show_guide"],
             "cipherette": ["encrypt", "decrypt"]}
@needs_readelf
@pytest.mark.parametrize("name", MODULES)
def test_one_export_and_only_the_c_and_cxx_runtime(name):
    path = MODULES[name].__file__
    assert exports(path) == {f"PyInit_{name}"}
    assert needed(path) <= RUNTIME


@pytest.mark.parametrize("name", MODULES)
def test_module_objects_and_their_functions(name):
    module = MODULES[name]
    dotted = f"talvora_lib.account.{name}"
    assert module.__name__ == dotted and module.__package__ == "talvora_lib.account"
    assert module.__file__.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES)) and not hasattr(module, "__path__")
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
