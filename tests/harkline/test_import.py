"""Import lifecycle of the module frame: the create and exec slots, failing
module bodies, one interpreter per process, the runtime version check."""

import glob
import importlib
import os
import shutil
import subprocess
import sys
import types

import pytest

from support.modules import HARKLINE
from support.processes import HOST, run_python

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FILE = HARKLINE.file
VERSION_WARNING = ("compile time Python version 3.10 of module 'talvora_lib.voice_dictation.harkline' "
                   "does not match runtime version 3.11")
REINIT_REFUSED = "Module 'harkline' has already been imported. Re-initialisation is not supported."
INTERPRETER_REFUSED = "Interpreter change detected - this module can only be loaded into one interpreter per process."


# --- the module object, in this process --------------------------------------

def test_reimport_after_dropping_gives_the_same_module_and_runs_nothing(monkeypatch):
    first = importlib.import_module(HARKLINE.dotted_name)
    assert importlib.import_module(HARKLINE.dotted_name) is first
    reserved = first._reserved
    marker = object()
    monkeypatch.setattr(first, "json", marker)
    # If the body ran again it would import this stand-in afresh.
    monkeypatch.delitem(sys.modules, "talvora_host.audio")
    monkeypatch.delitem(sys.modules, HARKLINE.dotted_name)

    again = importlib.import_module(HARKLINE.dotted_name)

    assert again is first
    assert sys.modules[HARKLINE.dotted_name] is first
    assert first.json is marker
    assert first._reserved is reserved
    assert "talvora_host.audio" not in sys.modules


def _definition():
    """The module definition, as the export hands it to the host."""
    import ctypes

    library = ctypes.PyDLL(importlib.import_module(HARKLINE.dotted_name).__file__)
    library.PyInit_harkline.restype = ctypes.c_void_p
    return library.PyInit_harkline()


def _exec_def(module, definition):
    import ctypes

    exec_def = ctypes.pythonapi.PyModule_ExecDef
    exec_def.argtypes = (ctypes.py_object, ctypes.c_void_p)
    exec_def.restype = ctypes.c_int
    return exec_def(module, definition)


def test_exec_step_refuses_another_module_object():
    harkline = importlib.import_module(HARKLINE.dotted_name)
    before = dict(vars(harkline))
    other = types.ModuleType(HARKLINE.dotted_name)

    with pytest.raises(RuntimeError) as info:
        _exec_def(other, _definition())

    assert str(info.value) == REINIT_REFUSED
    assert vars(other).keys() == {"__name__", "__doc__", "__package__", "__loader__", "__spec__"}
    assert sys.modules[HARKLINE.dotted_name] is harkline
    assert vars(harkline) == before


def test_exec_step_accepts_the_kept_module_unchanged(monkeypatch):
    harkline = importlib.import_module(HARKLINE.dotted_name)
    marker = object()
    monkeypatch.setattr(harkline, "AUDIO_SLICE_SIZE", marker)

    assert _exec_def(harkline, _definition()) == 0
    assert harkline.AUDIO_SLICE_SIZE is marker


# --- the create slot, in a fresh process -------------------------------------

CREATE_WITH_SPEC = """
import ctypes, importlib.util, types
from talvora_lib import voice_dictation   # the package only; the module stays unmade
origin = importlib.util.find_spec("talvora_lib.voice_dictation.harkline").origin
library = ctypes.PyDLL(origin)
library.PyInit_harkline.restype = ctypes.c_void_p
definition = library.PyInit_harkline()
make = ctypes.pythonapi.PyModule_FromDefAndSpec2
make.argtypes = (ctypes.c_void_p, ctypes.py_object, ctypes.c_int)
make.restype = ctypes.py_object

LOADER = object()

class Spec:
    pass

def spec_with(**attributes):
    spec = Spec()
    for key, value in attributes.items():
        setattr(spec, key, LOADER if value == "LOADER" else value)
    return spec

def describe(module):
    ns = vars(module)
    row = {"name": ns.get("__name__")}
    for key in ("__loader__", "__file__", "__package__", "__path__"):
        if key in ns:
            row[key] = "LOADER" if ns[key] is LOADER else ns[key]
    return row

rows = []
for attributes in CASES:
    try:
        rows.append(describe(make(definition, spec_with(**attributes), 1013)))
    except Exception as e:
        rows.append({"error": [type(e).__name__, str(e)]})
report(rows)
"""

# A new module always holds __loader__ and __package__ (None); __file__ and
# __path__ appear only when copied.
SPEC_CASES = [
    (dict(name="a.b", loader="LOADER", origin="/x/b.so", parent="a", submodule_search_locations=["/x"]),
     {"name": "a.b", "__loader__": "LOADER", "__file__": "/x/b.so", "__package__": "a", "__path__": ["/x"]}),
    (dict(name="a.b", loader=None, origin=None, parent=None, submodule_search_locations=None),
     {"name": "a.b", "__loader__": None, "__file__": None, "__package__": None}),
    (dict(name="a.b", origin="/x/b.so", submodule_search_locations=[]),
     {"name": "a.b", "__loader__": None, "__file__": "/x/b.so", "__package__": None, "__path__": []}),
    (dict(name="only"),
     {"name": "only", "__loader__": None, "__package__": None}),
    (dict(loader="LOADER"),
     {"error": ["AttributeError", "'Spec' object has no attribute 'name'"]}),
]


def test_create_step_copies_the_spec(tmp_path):
    code = f"CASES = {[attributes for attributes, _ in SPEC_CASES]!r}\n" + CREATE_WITH_SPEC
    assert run_python(code, tmp_path) == [expected for _, expected in SPEC_CASES]


def test_exec_step_registers_the_module_under_its_dotted_name(tmp_path):
    code = """
    import ctypes, importlib.util, sys, types
    from talvora_lib import voice_dictation
    library = ctypes.PyDLL(importlib.util.find_spec("talvora_lib.voice_dictation.harkline").origin)
    library.PyInit_harkline.restype = ctypes.c_void_p
    definition = library.PyInit_harkline()
    make = ctypes.pythonapi.PyModule_FromDefAndSpec2
    make.argtypes = (ctypes.c_void_p, ctypes.py_object, ctypes.c_int)
    make.restype = ctypes.py_object
    run = ctypes.pythonapi.PyModule_ExecDef
    run.argtypes = (ctypes.py_object, ctypes.c_void_p)
    module = make(definition, types.SimpleNamespace(name="elsewhere"), 1013)
    status = run(module, definition)
    registered = sys.modules.get("talvora_lib.voice_dictation.harkline") is module
    # Once kept, the create slot gives that module for any spec.
    again = make(definition, types.SimpleNamespace(name="other"), 1013) is module
    import talvora_lib.voice_dictation.harkline as imported
    report([status, module.__name__, registered, again, imported is module, "elsewhere" in sys.modules])
    """
    assert run_python(code, tmp_path) == [0, "elsewhere", True, True, True, False]


def test_create_step_fails_on_a_spec_attribute_that_raises(tmp_path):
    code = """
    import ctypes, importlib.util
    from talvora_lib import voice_dictation
    library = ctypes.PyDLL(importlib.util.find_spec("talvora_lib.voice_dictation.harkline").origin)
    library.PyInit_harkline.restype = ctypes.c_void_p
    make = ctypes.pythonapi.PyModule_FromDefAndSpec2
    make.argtypes = (ctypes.c_void_p, ctypes.py_object, ctypes.c_int)
    make.restype = ctypes.py_object
    class Spec:
        name = "a.b"
        loader = None
        @property
        def origin(self):
            raise LookupError("no origin")
    try:
        make(library.PyInit_harkline(), Spec(), 1013)
        report("made")
    except LookupError as e:
        report(str(e))
    """
    assert run_python(code, tmp_path) == "no origin"


# --- one interpreter per process ---------------------------------------------

SUBINTERPRETER = """
import os, _xxsubinterpreters as interpreters
out = os.path.join(os.getcwd(), "sub.txt")
IMPORT = '''
try:
    import talvora_lib.voice_dictation.harkline as m
    result = "ok " + m.exec_replace_words("ab", {"X": "a"})
except ImportError as e:
    result = type(e).__name__ + ": " + str(e)
'''
results = []
if FIRST == "main":
    exec(IMPORT)
    results.append(result)
sub = interpreters.create()
interpreters.run_string(sub, IMPORT + "open(%r, 'w').write(result)" % out)
results.append(open(out).read())
exec(IMPORT)
results.append(result)
if FIRST == "main":
    interpreters.destroy(sub)
report(results)
"""


@pytest.mark.parametrize("first, expected", [
    ("main", ["ok Xb", "ImportError: " + INTERPRETER_REFUSED, "ok Xb"]),
    ("sub", ["ok Xb", "ImportError: " + INTERPRETER_REFUSED]),
])
def test_a_second_interpreter_is_refused(tmp_path, first, expected):
    assert run_python(f"FIRST = {first!r}\n" + SUBINTERPRETER, tmp_path) == expected


# --- failing module body, in a fresh process ---------------------------------

BROKEN_THEN_FIXED = """
import sys
from support.modules import HARKLINE
NAME = {name!r}
saved = sys.modules.get(NAME)
sys.modules[NAME] = None
try:
    import talvora_lib.voice_dictation.harkline
    first = "imported"
except BaseException as e:
    first = [type(e).__name__, HARKLINE.entries(e), "talvora_lib.voice_dictation.harkline" in sys.modules]
if saved is None:
    del sys.modules[NAME]
else:
    sys.modules[NAME] = saved
import talvora_lib.voice_dictation.harkline as m
report([first, m.exec_replace_words("a-b", {{"X": ["b"]}}), m.AUDIO_SLICE_SIZE,
        [k for k in vars(m) if not k.startswith("__")][-1]])
"""


@pytest.mark.parametrize("missing, line", [
    ("threading", 4),
    ("re", 4),
    ("talvora_host.settings", 6),
    ("json", 7),
    ("uuid", 8),
    ("traceback", 11),
    ("talvora_host.log", 15),
])
def test_a_missing_module_fails_the_body_and_a_later_import_succeeds(tmp_path, missing, line):
    first, replaced, slice_size, last_name = run_python(BROKEN_THEN_FIXED.format(name=missing), tmp_path)
    assert first == ["ModuleNotFoundError", [[HARKLINE.init_name, FILE, line]], False]
    assert (replaced, slice_size, last_name) == ("a-X", 3200, "_reserved")


def _fake_host(tmp_path, **appended):
    """A copy of the host stand-ins with code appended to some of them."""
    package = tmp_path / "fakehost" / "talvora_host"
    shutil.copytree(os.path.join(HOST, "talvora_host"), package)
    for module, code in appended.items():
        with open(package / f"{module}.py", "a") as f:
            f.write("\n" + code + "\n")
    return tmp_path / "fakehost"


IMPORT_ONCE = """
import sys
from support.modules import HARKLINE
try:
    import talvora_lib.voice_dictation.harkline as m
    report(["imported", type(m.AudioClip).__name__])
except BaseException as e:
    report([type(e).__name__, str(e), HARKLINE.entries(e), [c.__name__ for c in getattr(sys, "made", [])]])
"""

META_RAISES = """
class _Meta(type):
    def __new__(mcls, name, bases, ns):
        if name == "TencentSpeechRecognitionListener":
            import sys
            sys.made = list(bases)
            raise LookupError(" ".join(k for k in ns))
        return super().__new__(mcls, name, bases, ns)

RecognitionListener = _Meta("RecognitionListener", (RecognitionListener,), {})
"""

LISTENER_METHODS = ("__init__ on_recognition_start on_sentence_begin on_recognition_result_change "
                    "on_sentence_end on_recognition_complete on_fail")


@pytest.mark.parametrize("appended, expected", [
    ({"asr": "del RUNNING"}, ["ImportError", "cannot import name RUNNING", [[HARKLINE.init_name, FILE, 13]], []]),
    ({"audio": "del AudioClip"}, ["ImportError", "cannot import name AudioClip", [[HARKLINE.init_name, FILE, 14]], []]),
    # A submodule already in the module table stands in for a missing name.
    ({"audio": "import sys, types\ndel AudioClip\n"
               "sys.modules[__name__ + '.AudioClip'] = types.ModuleType(__name__ + '.AudioClip')"},
     ["imported", "module"]),
    ({"asr": META_RAISES},
     ["LookupError", "__module__ __qualname__ " + LISTENER_METHODS, [[HARKLINE.init_name, FILE, 38]], ["RecognitionListener"]]),
], ids=["name-missing-13", "name-missing-14", "submodule-stands-in", "metaclass-raises-38"])
def test_from_imports_and_the_listener_class(tmp_path, appended, expected):
    assert run_python(IMPORT_ONCE, tmp_path, path_first=[_fake_host(tmp_path, **appended)]) == expected


PLAIN_CLASS_STATEMENT = """
from talvora_host.asr import RecognitionListener
try:
    class TencentSpeechRecognitionListener(RecognitionListener):
        pass
    report("made")
except BaseException as e:
    report([type(e).__name__, str(e)])
"""


@pytest.mark.parametrize("base", [
    "RecognitionListener = 5",
    "RecognitionListener = object()",
    # __prepare__ must give a mapping.
    "class _M(type):\n    @classmethod\n    def __prepare__(mcls, name, bases):\n        return 7\n"
    "RecognitionListener = _M('RecognitionListener', (), {})",
    # A base that names its replacement through __mro_entries__.
    "class _Alias:\n    def __mro_entries__(self, bases):\n        return (5,)\n"
    "RecognitionListener = _Alias()",
], ids=["int-instance", "plain-instance", "prepare-not-mapping", "mro-entries-not-class"])
def test_a_base_that_cannot_make_the_class_fails_like_a_class_statement(tmp_path, base):
    fake = _fake_host(tmp_path, asr=base)
    expected_type, expected_text = run_python(PLAIN_CLASS_STATEMENT, tmp_path, path_first=[fake])
    assert run_python(IMPORT_ONCE, tmp_path, path_first=[fake]) == [
        expected_type, expected_text, [[HARKLINE.init_name, FILE, 38]], []]


def test_a_base_given_through_mro_entries_becomes_the_base(tmp_path):
    fake = _fake_host(tmp_path, asr=(
        "class _Alias:\n    def __mro_entries__(self, bases):\n        return (_Base,)\n"
        "_Base = RecognitionListener\nRecognitionListener = _Alias()"))
    code = """
    import talvora_lib.voice_dictation.harkline as m
    import talvora_host.asr as asr
    cls = m.TencentSpeechRecognitionListener
    report([cls.__bases__ == (asr._Base,), cls.__orig_bases__ == (asr.RecognitionListener,)])
    """
    assert run_python(code, tmp_path, path_first=[fake]) == [True, True]


def test_the_metaclass_stays_alive_while_the_class_is_made(tmp_path):
    # A __prepare__ that moves its base to another metaclass and collects
    # drops every other reference to the first metaclass; making the class
    # then fails as the host fails it, without touching freed memory.
    code = """
    import gc
    import talvora_host.asr as asr

    class Other(type):
        pass

    def make_base():
        class Chosen(type):
            def __prepare__(name, bases):
                base.__class__ = Other
                gc.collect()
                return {}
        base = Chosen("Base", (), {})
        return base

    asr.RecognitionListener = make_base()
    from support.modules import HARKLINE
    try:
        import talvora_lib.voice_dictation.harkline
    except TypeError as e:
        report([str(e).split(":")[0], HARKLINE.entries(e)])
    """
    assert run_python(code, tmp_path) == ["metaclass conflict", [[HARKLINE.init_name, FILE, 38]]]


# --- runtime version check ---------------------------------------------------

def test_no_warning_on_the_runtime_it_was_built_for(tmp_path):
    code = """
    import warnings
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        import talvora_lib.voice_dictation.harkline
    report([str(w.message) for w in caught])
    """
    assert run_python(code, tmp_path) == []
    assert run_python("import talvora_lib.voice_dictation.harkline\nreport('ok')", tmp_path,
                      options=["-W", "error"]) == "ok"


PYTHON311 = os.environ.get("TALVORA_PYTHON311", os.path.expanduser("~/.pyenv/versions/3.11.7/bin/python"))


def _clean_env():
    # The build tools need no sanitizer runtime of ours.
    return {k: v for k, v in os.environ.items() if not k.startswith(("LD_PRELOAD", "ASAN_", "UBSAN_"))}


@pytest.fixture(scope="session")
def tree_311(tmp_path_factory):
    """The module built against 3.11 headers, in a package tree of its own."""
    cmake = shutil.which("cmake")
    if not os.access(PYTHON311, os.X_OK) or cmake is None:
        pytest.skip("needs CPython 3.11 and cmake")
    build = tmp_path_factory.mktemp("build311")
    env = _clean_env()
    steps = [[cmake, "-S", ROOT, "-B", str(build), "-DTALVORA_PYTHON_VERSION=3.11", f"-DPython_EXECUTABLE={PYTHON311}",
              "-DTALVORA_SANITIZE=OFF"],
             [cmake, "--build", str(build), "--target", "harkline", "-j", "4"]]
    for step in steps:
        proc = subprocess.run(step, capture_output=True, text=True, env=env)
        if step is steps[0] and proc.returncode != 0 and "Could NOT find" in proc.stdout + proc.stderr:
            pytest.skip("cmake found no CPython 3.11 development files")
        assert proc.returncode == 0, proc.stdout + proc.stderr
    (built,) = glob.glob(str(build / "harkline*.so"))
    tree = tmp_path_factory.mktemp("tree311")
    package = tree / "talvora_lib" / "voice_dictation"
    package.mkdir(parents=True)
    (tree / "talvora_lib" / "__init__.py").write_text("")
    (package / "__init__.py").write_text("")
    shutil.copy(built, package)
    return tree


IMPORT_311 = """
import sys, warnings
from support.modules import HARKLINE
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("{action}")
    try:
        import talvora_lib.voice_dictation.harkline as m
        outcome = ["imported", m.exec_replace_words("ab", {{"X": "b"}})]
    except BaseException as e:
        outcome = [type(e).__name__, str(e), HARKLINE.entries(e),
                   "talvora_lib.voice_dictation.harkline" in sys.modules]
seen = [[w.category.__name__, str(w.message)] for w in caught]
# After a refused import the next one starts afresh.
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    import talvora_lib.voice_dictation.harkline as m
report([outcome, seen, sys.version_info[:2] == (3, 11), m.get_resource_path.__code__.co_firstlineno])
"""


def test_other_runtime_warns_and_imports(tmp_path, tree_311):
    outcome, seen, on_311, line = run_python(IMPORT_311.format(action="always"), tmp_path, python=PYTHON311,
                                             path_first=[tree_311])
    assert on_311
    assert outcome == ["imported", "aX"]
    assert seen == [["RuntimeWarning", VERSION_WARNING]]
    assert line == 19


def test_other_runtime_with_warnings_as_errors_refuses_the_import(tmp_path, tree_311):
    outcome, seen, on_311, line = run_python(IMPORT_311.format(action="error"), tmp_path, python=PYTHON311,
                                             path_first=[tree_311])
    assert on_311
    assert outcome == ["RuntimeWarning", VERSION_WARNING, [], False]
    assert seen == []
    assert line == 19


def test_other_runtime_reports_entries_and_argument_errors(tmp_path, tree_311):
    code = """
    import warnings
    warnings.simplefilter("ignore")
    from support.modules import HARKLINE
    import talvora_lib.voice_dictation.harkline as m
    rows = []
    def bad_escape(word):
        raise StopIteration
    for call in (lambda: m.get_resource_path(),
                 lambda: m.generate_silence(1),
                 lambda: m.exec_replace_words("a", {"k": 5})):
        try:
            call()
        except Exception as e:
            rows.append([type(e).__name__, str(e), HARKLINE.entries(e)])
    m.re = type("R", (), {"escape": staticmethod(bad_escape), "compile": None, "IGNORECASE": 2})
    try:
        m.exec_replace_words("a", {"k": ["x"]})
    except RuntimeError as e:
        rows.append([str(e), HARKLINE.entries(e), type(e.__cause__).__name__])
    report(rows)
    """
    get = "talvora_lib.voice_dictation.harkline.get_resource_path"
    erw = "talvora_lib.voice_dictation.harkline.exec_replace_words"
    assert run_python(code, tmp_path, python=PYTHON311, path_first=[tree_311]) == [
        ["TypeError", "get_resource_path() takes exactly 1 positional argument (0 given)", [[get, FILE, 19]]],
        ["TypeError", "generate_silence() takes no arguments (1 given)", []],
        ["TypeError", "'int' object is not iterable", [[erw, FILE, 321]]],
        ["generator raised StopIteration", [[erw, FILE, 325], list(HARKLINE.genexpr_entry(325))], "StopIteration"],
    ]
