"""The module body on the frame: its namespace, import statements, the
class statement's protocol, and the module object's life (kept once made,
one interpreter, a failing body that a later import retries)."""

import builtins
import ctypes
import importlib
import os
import sys
import types

import pytest

import probe_host
from support.library import RUNTIME, exports, needed, needs_readelf
from support.modules import FRAME_PROBE, method_lines
from support.processes import namespace_order, run_python
from talvora_lib import frame_probe as probe

NAMESPACE = ["os", "Base", "stamp", "LIMIT", "no_params", "one", "defaults", "many", "captured", "fails", "outer",
             "guarded", "within", "maybe", "joined", "total", "spelled", "shown", "swapped", "Probe", "DONE", "json",
             "setting", "coder", "kept", "time", "datetime", "Watcher",
             "base_of", "gather", "masked", "redacted", "gated", "until", "values_until", "added_up",
             "first_marked", "counted", "compared"]


def test_the_namespace_holds_the_body_in_source_order(tmp_path):
    # Read in a fresh interpreter: a test that rebinds a name here moves it.
    order = namespace_order(FRAME_PROBE.dotted_name, tmp_path)
    assert order == NAMESPACE
    ns = vars(probe)
    assert (ns["os"], ns["Base"], ns["stamp"]) == (os, probe_host.Base, probe_host.stamp)
    assert (type(ns["LIMIT"]), ns["LIMIT"], ns["DONE"]) == (int, 3, True)
    # import json.decoder binds the top-level package.
    assert ns["json"] is sys.modules["json"] and "json.decoder" in sys.modules
    assert ns["coder"] is sys.modules["json"]
    assert ns["__builtins__"] is builtins
    assert (ns["__name__"], ns["__package__"]) == (FRAME_PROBE.dotted_name, "talvora_lib")
    assert probe.no_params() == 3


def test_module_level_names_are_read_at_each_use(monkeypatch):
    monkeypatch.setattr(probe, "LIMIT", "rebound")
    assert probe.no_params() == "rebound"
    monkeypatch.delattr(probe, "LIMIT")
    with pytest.raises(NameError) as info:
        probe.no_params()
    assert str(info.value) == "name 'LIMIT' is not defined"
    assert FRAME_PROBE.entries(info.value) == [FRAME_PROBE.entry("no_params", 8)]


def test_a_builtin_stands_in_for_a_missing_module_name(monkeypatch):
    monkeypatch.delattr(probe, "stamp")
    monkeypatch.setattr(builtins, "stamp", lambda value: f"[{value}]", raising=False)
    assert probe.many(*range(1, 10)).startswith("[1]/[2]/")


# --- the class statement --------------------------------------------------------------

def test_the_class():
    cls = probe.Probe
    assert type(cls) is type and cls.__bases__ == (probe_host.Base,)
    assert (cls.__module__, cls.__qualname__, cls.__name__, cls.__doc__) == (
        FRAME_PROBE.dotted_name, "Probe", "Probe", None)
    assert method_lines(cls) == [("__init__", 77), ("method", 80)]
    assert list(vars(cls))[:3] == ["__module__", "__init__", "method"]
    assert "__orig_bases__" not in vars(cls)
    assert cls("v").value == "v"


IMPORT_ONCE = """
import sys
import probe_host
from support.modules import FRAME_PROBE
{setup}
try:
    import talvora_lib.frame_probe as m
    report(["imported", [c.__name__ for c in m.Probe.__bases__], getattr(sys, "seen", None)])
except BaseException as e:
    report([type(e).__name__, str(e), FRAME_PROBE.entries(e), getattr(sys, "seen", None)])
"""

RECORDING_META = """
sys.seen = []

class Meta(type):
    @classmethod
    def __prepare__(mcls, name, bases):
        sys.seen.append(["prepare", name, [b.__name__ for b in bases]])
        return {}

    def __new__(mcls, name, bases, ns):
        sys.seen.append(["new", name, list(ns)])
        return super().__new__(mcls, name, bases, ns)

probe_host.Base = Meta("Base", (), {})
sys.seen = []
"""

MRO_ENTRIES = """
class Alias:
    def __mro_entries__(self, bases):
        sys.seen = [type(b).__name__ for b in bases]
        return (Real,)

Real = probe_host.Base
probe_host.Base = Alias()
"""


@pytest.mark.parametrize("setup, expected", [
    (RECORDING_META, ["imported", ["Base"], [["prepare", "Probe", ["Base"]],
                                             ["new", "Probe", ["__module__", "__qualname__", "__init__", "method"]]]]),
    (MRO_ENTRIES, ["imported", ["Base"], ["Alias"]]),
], ids=["metaclass", "mro-entries"])
def test_the_class_statement_follows_the_host_protocol(tmp_path, setup, expected):
    assert run_python(IMPORT_ONCE.format(setup=setup), tmp_path) == expected


def test_a_base_named_through_mro_entries_is_kept_as_the_original(tmp_path):
    code = MRO_ENTRIES + """
import talvora_lib.frame_probe as m
report([m.Probe.__bases__ == (Real,), m.Probe.__orig_bases__ == (probe_host.Base,)])
"""
    assert run_python("import sys, probe_host\n" + code, tmp_path) == [True, True]


PLAIN_CLASS_STATEMENT = """
import probe_host
{setup}
try:
    class Probe(probe_host.Base):
        pass
    report("made")
except BaseException as e:
    report([type(e).__name__, str(e)])
"""


@pytest.mark.parametrize("setup", [
    "probe_host.Base = 5",
    "probe_host.Base = object()",
    "class _M(type):\n    @classmethod\n    def __prepare__(mcls, name, bases):\n        return 7\n"
    "probe_host.Base = _M('Base', (), {})",
    "class _Alias:\n    def __mro_entries__(self, bases):\n        return (5,)\nprobe_host.Base = _Alias()",
    "class _Alias:\n    def __mro_entries__(self, bases):\n        return [object]\nprobe_host.Base = _Alias()",
    "class _M(type):\n    def __new__(mcls, name, bases, ns):\n        raise LookupError(name)\n"
    "probe_host.Base = type.__new__(_M, 'Base', (), {})",
], ids=["int", "instance", "prepare-not-mapping", "mro-entries-not-class", "mro-entries-not-tuple", "meta-raises"])
def test_a_class_that_cannot_be_made_fails_like_a_class_statement(tmp_path, setup):
    expected_type, expected_text = run_python(PLAIN_CLASS_STATEMENT.format(setup=setup), tmp_path)
    outcome = run_python(IMPORT_ONCE.format(setup=setup), tmp_path)
    assert outcome == [expected_type, expected_text, [list(FRAME_PROBE.init_entry(76))], None]


# --- import statements ----------------------------------------------------------------

BROKEN_THEN_FIXED = """
import sys
from support.modules import FRAME_PROBE
{setup}
try:
    import talvora_lib.frame_probe
    first = "imported"
except BaseException as e:
    first = [type(e).__name__, str(e), FRAME_PROBE.entries(e), "talvora_lib.frame_probe" in sys.modules]
{undo}
import talvora_lib.frame_probe as m
report([first, m.DONE, m.stamp is sys.modules["probe_host"].stamp])
"""


@pytest.mark.parametrize("setup, undo, failure", [
    ("saved = sys.modules.get('os'); sys.modules['os'] = None", "sys.modules['os'] = saved",
     ["ModuleNotFoundError", "import of os halted; None in sys.modules", 2]),
    ("sys.modules['probe_host'] = None", "del sys.modules['probe_host']",
     ["ModuleNotFoundError", "import of probe_host halted; None in sys.modules", 3]),
    ("import probe_host; saved = probe_host.stamp; del probe_host.stamp", "probe_host.stamp = saved",
     ["ImportError", "cannot import name stamp", 3]),
    ("import probe_host; probe_host.Base = 5", "probe_host.Base = type('Base', (), {})",
     ["TypeError", "int() takes at most 2 arguments (3 given)", 76]),
    ("sys.modules['json.decoder'] = None", "del sys.modules['json.decoder']",
     ["ModuleNotFoundError", "import of json.decoder halted; None in sys.modules", 85]),
], ids=["import", "from-import-module", "from-import-name", "class", "dotted-import"])
def test_a_failing_body_leaves_no_module_and_a_later_import_succeeds(tmp_path, setup, undo, failure):
    kind, text, line = failure
    first, done, same_stamp = run_python(BROKEN_THEN_FIXED.format(setup=setup, undo=undo), tmp_path)
    assert first == [kind, text, [list(FRAME_PROBE.init_entry(line))], False]
    assert (done, same_stamp) == (True, True)


def test_an_imported_submodule_stands_in_for_a_missing_name(tmp_path):
    setup = ("import probe_host, types\ndel probe_host.stamp\n"
             "sys.modules['probe_host.stamp'] = types.ModuleType('probe_host.stamp')")
    assert run_python(IMPORT_ONCE.format(setup=setup), tmp_path) == ["imported", ["Base"], None]


def test_a_setting_of_the_environment_is_read_at_each_call(monkeypatch):
    monkeypatch.setenv("TALVORA_PROBE_SETTING", "first")
    assert probe.setting("TALVORA_PROBE_SETTING") == "first"
    monkeypatch.setenv("TALVORA_PROBE_SETTING", "second")
    assert probe.setting("TALVORA_PROBE_SETTING") == "second"
    monkeypatch.delenv("TALVORA_PROBE_SETTING")
    assert probe.setting("TALVORA_PROBE_SETTING") is None


def test_a_setting_name_that_is_not_text_fails_at_its_line():
    with pytest.raises(TypeError) as info:
        probe.setting(5)
    assert str(info.value) == "str expected, not int"
    assert FRAME_PROBE.entries(info.value) == [FRAME_PROBE.entry("setting", 88)]


# --- the module object -----------------------------------------------------------------

def test_reimport_after_dropping_gives_the_same_module_and_runs_nothing(monkeypatch):
    first = importlib.import_module(FRAME_PROBE.dotted_name)
    marker = object()
    monkeypatch.setattr(first, "LIMIT", marker)
    monkeypatch.delitem(sys.modules, FRAME_PROBE.dotted_name)
    again = importlib.import_module(FRAME_PROBE.dotted_name)
    assert again is first and sys.modules[FRAME_PROBE.dotted_name] is first
    assert first.LIMIT is marker


def _definition():
    library = ctypes.PyDLL(probe.__file__)
    library.PyInit_frame_probe.restype = ctypes.c_void_p
    return library.PyInit_frame_probe()


def _exec_def(module, definition):
    exec_def = ctypes.pythonapi.PyModule_ExecDef
    exec_def.argtypes = (ctypes.py_object, ctypes.c_void_p)
    exec_def.restype = ctypes.c_int
    return exec_def(module, definition)


def test_another_module_object_is_refused_and_the_kept_one_accepted(monkeypatch):
    other = types.ModuleType(FRAME_PROBE.dotted_name)
    with pytest.raises(RuntimeError) as info:
        _exec_def(other, _definition())
    assert str(info.value) == "Module 'frame_probe' has already been imported. Re-initialisation is not supported."
    assert set(vars(other)) == {"__name__", "__doc__", "__package__", "__loader__", "__spec__"}
    marker = object()
    monkeypatch.setattr(probe, "LIMIT", marker)
    assert _exec_def(probe, _definition()) == 0
    assert probe.LIMIT is marker


SUBINTERPRETER = """
import os, _xxsubinterpreters as interpreters
out = os.path.join(os.getcwd(), "sub.txt")
IMPORT = '''
try:
    import talvora_lib.frame_probe as m
    result = "ok " + m.spelled("a", 1, None)
except ImportError as e:
    result = type(e).__name__ + ": " + str(e)
'''
exec(IMPORT)
results = [result]
sub = interpreters.create()
interpreters.run_string(sub, IMPORT + "open(%r, 'w').write(result)" % out)
results.append(open(out).read())
interpreters.destroy(sub)
report(results)
"""


def test_a_second_interpreter_is_refused(tmp_path):
    assert run_python(SUBINTERPRETER, tmp_path) == [
        "ok a1None",
        "ImportError: Interpreter change detected - this module can only be loaded into one interpreter per process."]


@needs_readelf
def test_the_library_exports_only_its_init_function_and_needs_only_the_runtime():
    # The frame is linked into every module: none of its symbols may leak.
    assert exports(probe.__file__) == {"PyInit_frame_probe"}
    assert needed(probe.__file__) <= RUNTIME
