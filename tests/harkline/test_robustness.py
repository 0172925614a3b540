"""Hostile arguments make the module functions raise, never crash; their
error paths, repeated many thousand times, keep no memory."""

import platform
import sys
import types

import pytest

from support.fakes import Boom, Interrupt, hostile
from support.fast_call import vectorcall
from support.memory import blocks_kept, swallowing
from support.modules import HARKLINE
from talvora_lib.voice_dictation import harkline

T = harkline.TencentStreamTranscriber


HOSTILE = [hostile(m) for m in ("__eq__", "__len__", "__index__", "__format__", "__str__", "__bool__", "__iter__")]
HOSTILE += [hostile("__bool__", Interrupt), hostile("__len__", Interrupt), 10 ** 100, -(10 ** 100), b"bytes",
            3.5, object(), [1, [2]], {"k": "v"}]
IDS = [type(h).__name__ for h in HOSTILE]


def _raises_or_returns(call):
    """Runs call; anything but a crash is acceptable, and the module is
    usable afterwards."""
    try:
        call()
    except (Exception, Interrupt):
        pass
    assert harkline.exec_replace_words("ab", {"X": ["b"]}) == "aX"


@pytest.fixture
def bundle(monkeypatch):
    monkeypatch.setattr(harkline, "sys", types.SimpleNamespace(_MEIPASS="/bundle"))


@pytest.mark.parametrize("value", HOSTILE, ids=IDS)
def test_get_resource_path(bundle, monkeypatch, value):
    _raises_or_returns(lambda: harkline.get_resource_path(value))
    monkeypatch.setattr(harkline, "sys", types.SimpleNamespace(_MEIPASS=value))
    _raises_or_returns(lambda: harkline.get_resource_path("x"))
    _raises_or_returns(lambda: harkline.get_resource_path(relative_path=value))


@pytest.mark.parametrize("value", HOSTILE, ids=IDS)
@pytest.mark.parametrize("where", ["text", "mapping", "words", "word", "key"])
def test_exec_replace_words(value, where):
    arguments = {
        "text": lambda: (value, {"K": ["a"]}),
        "mapping": lambda: ("a text", value),
        "words": lambda: ("a text", {"K": value}),
        "word": lambda: ("a text", {"K": ["a", value]}),
        "key": lambda: ("a text", {(value if getattr(type(value), "__hash__", None) else "k"): ["a"]}),
    }[where]()
    _raises_or_returns(lambda: harkline.exec_replace_words(*arguments))


class Reader:
    def __init__(self, frames, nframes):
        self.frames, self.nframes = frames, nframes

    def getnchannels(self):
        return 1

    def getsampwidth(self):
        return 2

    def getframerate(self):
        return 8000

    def getnframes(self):
        return self.nframes

    def readframes(self, n):
        return self.frames if self.frames is not None else bytes(n)


class Resource:
    def __init__(self, reader, answer=False):
        self.reader, self.answer = reader, answer

    def __enter__(self):
        return self.reader

    def __exit__(self, *exc):
        return self.answer


@pytest.mark.parametrize("value", HOSTILE, ids=IDS)
@pytest.mark.parametrize("where", ["frames", "nframes", "exit-answer"])
def test_generate_silence(monkeypatch, value, where):
    reader = Reader(value if where == "frames" else None, value if where == "nframes" else 4)
    answer = value if where == "exit-answer" else False
    monkeypatch.setattr(harkline, "wave", types.SimpleNamespace(open=lambda path, mode: Resource(reader, answer)))
    if where == "exit-answer":
        # The answer is only asked for when the block failed.
        reader.nframes = hostile("__index__")
    _raises_or_returns(harkline.generate_silence)


@pytest.mark.parametrize("value", HOSTILE, ids=IDS)
def test_set_hotword_list_with_hostile_hot_words(monkeypatch, value):
    class Quiet(T):
        def stop(self):
            pass

    t = Quiet.__new__(Quiet)
    t.logger = types.SimpleNamespace(info=lambda *a: None, error=lambda *a: None, debug=lambda *a: None)
    monkeypatch.setattr(harkline, "copy", types.SimpleNamespace(deepcopy=lambda v: v))
    _raises_or_returns(lambda: t.set_hotword_list(value, {}))
    _raises_or_returns(lambda: t.set_hotword_list(hotwords=value, replacements=value))


@pytest.mark.parametrize("call", [
    lambda: harkline.get_resource_path(*range(100000)),
    lambda: harkline.exec_replace_words(**{f"k{i}": i for i in range(10000)}),
    lambda: T.update_sentences(*range(5), **{f"k{i}": i for i in range(1000)}),
    lambda: T.set_hotword_list(None, None, None, **{f"k{i}": i for i in range(1000)}),
    lambda: harkline.generate_silence(*range(100000)),
    lambda: harkline.generate_silence(**{f"k{i}": i for i in range(10000)}),
], ids=["many-positional", "many-keywords", "too-many-both", "many-unexpected", "no-params-positional",
        "no-params-keywords"])
def test_huge_argument_lists_are_refused(call):
    with pytest.raises(TypeError):
        call()


def test_deep_recursion_through_a_fake_raises_recursion_error(monkeypatch):
    depth = []

    def join(base, relative):
        depth.append(1)
        return harkline.get_resource_path(relative)

    monkeypatch.setattr(harkline, "os", types.SimpleNamespace(path=types.SimpleNamespace(join=join)))
    monkeypatch.setattr(harkline, "sys", types.SimpleNamespace(_MEIPASS="/b"))
    with pytest.raises(RecursionError) as info:
        harkline.get_resource_path("x")
    assert len(depth) > 50
    assert HARKLINE.entries(info.value)[0] == (HARKLINE.qualified("get_resource_path"), HARKLINE.file, 26)


def test_deep_recursion_through_the_generator_expression(monkeypatch):
    class Re:
        IGNORECASE = 0

        @staticmethod
        def escape(word):
            return harkline.exec_replace_words(word, {"K": [word]})

        compile = None

    monkeypatch.setattr(harkline, "re", Re)
    with pytest.raises(RecursionError):
        harkline.exec_replace_words("a", {"K": ["a"]})


# --- memory held by error paths ----------------------------------------------

@pytest.fixture
def fakes(monkeypatch):
    """Fakes the scenarios below rebind on the module."""

    def failing_open(path, mode):
        return Resource(Reader(None, hostile("__index__")))

    monkeypatch.setattr(harkline, "wave", types.SimpleNamespace(open=failing_open))
    return monkeypatch


def _vectorcall_with_number_keyword():
    if sys.version_info[:2] != (3, 10) or platform.machine() != "x86_64":
        pytest.skip("reads the type object's layout of CPython 3.10 on x86-64")
    call = vectorcall(harkline.get_resource_path)
    return lambda: call(("a", 5), (1,))


class Growing:
    def __init__(self, mapping):
        self.mapping = mapping

    def __iter__(self):
        self.mapping[len(self.mapping)] = [""]
        return iter([""])


def _growing_mapping():
    mapping = {}
    mapping["K"] = Growing(mapping)
    return mapping


def _stop_iteration(word):
    raise StopIteration


def _raise(exc):
    raise exc


SCENARIOS = {
    "count-error": lambda: harkline.get_resource_path(),
    "unexpected-keyword": lambda: harkline.get_resource_path("a", bogus=1),
    "multiple-values": lambda: harkline.exec_replace_words("a", {}, text="b"),
    "mapping-non-text-key": lambda: harkline.get_resource_path("a", **{1: 2}),
    "method-missing-by-keyword": lambda: T.set_hotword_list(None, hotwords=1),
    "defaults-too-many": lambda: T.update_sentences(None, 0, "a", True, 1),
    "no-params-positional": lambda: harkline.generate_silence(1),
    "no-params-keyword": lambda: harkline.generate_silence(a=1),
    "fallback-path": "fallback",
    "fallback-fails": "fallback-fails",
    "outside-family": "outside-family",
    "with-block-fails": lambda: harkline.generate_silence(),
    "unpack": lambda: harkline.exec_replace_words("a", types.SimpleNamespace(items=lambda: [(1, 2, 3)])),
    "dict-grows": lambda: harkline.exec_replace_words("a", _growing_mapping()),
    "words-not-iterable": lambda: harkline.exec_replace_words("a", {"K": 5}),
    "replaced": lambda: harkline.exec_replace_words("a b", {"X": ["a"], "Y": "b"}),
    "genexpr-raises": "genexpr-raises",
    "genexpr-stop-iteration": "genexpr-stop",
    "fast-call-non-text-keyword": "vectorcall",
}


@pytest.mark.parametrize("name", list(SCENARIOS))
def test_error_paths_keep_no_memory(fakes, name):
    scenario = SCENARIOS[name]
    if scenario in ("fallback", "fallback-fails", "outside-family"):
        fails = {"fallback-fails": OSError, "outside-family": None}.get(scenario)

        def abspath(path):
            if fails:
                raise fails("gone")
            return "/here"

        sys_fake = types.SimpleNamespace()
        if scenario == "outside-family":
            class Sys:
                @property
                def _MEIPASS(self):
                    raise Interrupt("stop")

            sys_fake = Sys()
        fakes.setattr(harkline, "sys", sys_fake)
        fakes.setattr(harkline, "os", types.SimpleNamespace(
            path=types.SimpleNamespace(abspath=abspath, join=lambda a, b: a + b)))
        scenario = lambda: harkline.get_resource_path("x")  # noqa: E731
    elif scenario in ("genexpr-raises", "genexpr-stop"):
        escape = _stop_iteration if scenario == "genexpr-stop" else (lambda w: _raise(Boom(w)))
        fakes.setattr(harkline, "re", types.SimpleNamespace(escape=escape, compile=None, IGNORECASE=0))
        scenario = lambda: harkline.exec_replace_words("a", {"K": ["a", "b"]})  # noqa: E731
    elif scenario == "vectorcall":
        scenario = _vectorcall_with_number_keyword()

    grown = blocks_kept(swallowing(scenario))
    assert grown < 100, f"{grown} blocks kept after 5000 runs"
