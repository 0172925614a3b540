"""The harkline module body and its module functions: get_resource_path,
generate_silence and exec_replace_words."""

import builtins
import copy
import datetime
import json
import os
import re
import sys
import threading
import time
import traceback
import types
import uuid
import wave

import pytest

import talvora_host.asr as asr
import talvora_host.audio as audio
import talvora_host.log as log
import talvora_host.settings as settings
from support.fakes import Interrupt
from support.harkline_rig import LISTENER_METHODS, TRANSCRIBER_METHODS
from support.modules import HARKLINE, method_lines
from support.processes import namespace_order
from talvora_lib.voice_dictation import harkline

FILE = HARKLINE.file
FUNCTION = type(harkline.get_resource_path)
GRP = HARKLINE.qualified("get_resource_path")
GS = HARKLINE.qualified("generate_silence")
ERW = HARKLINE.qualified("exec_replace_words")


# --- the namespace ------------------------------------------------------------

NAMESPACE = [
    ("time", time), ("sys", sys), ("threading", threading), ("re", re),
    ("datetime", datetime.datetime), ("timedelta", datetime.timedelta),
    ("SENTENCE_PAUSE", settings.SENTENCE_PAUSE),
    ("json", json), ("uuid", uuid), ("wave", wave), ("copy", copy), ("traceback", traceback), ("os", os),
    ("Credential", asr.Credential), ("RecognitionListener", asr.RecognitionListener),
    ("StreamRecognizer", asr.StreamRecognizer), ("RUNNING", asr.RUNNING),
    ("AudioClip", audio.AudioClip), ("get_logger", log.get_logger),
    ("AUDIO_SLICE_SIZE", 3200),
    ("get_resource_path", None), ("generate_silence", None),
    ("TencentSpeechRecognitionListener", None), ("TencentStreamTranscriber", None),
    ("exec_replace_words", None),
    ("_reserved", {}),
]


def test_namespace_holds_the_body_in_source_order(tmp_path):
    # The order is read in a fresh interpreter: a test that deletes and
    # restores a module attribute here moves it to the end.
    order = namespace_order(HARKLINE.dotted_name, tmp_path)
    assert order == [name for name, _ in NAMESPACE]
    ns = vars(harkline)
    for name, expected in NAMESPACE:
        if isinstance(expected, (int, dict)):
            assert (type(ns[name]), ns[name]) == (type(expected), expected), name
        elif expected is not None:
            assert ns[name] is expected, name
    assert ns["__builtins__"] is builtins
    for name in ("get_resource_path", "generate_silence", "exec_replace_words"):
        assert type(ns[name]) is FUNCTION


@pytest.mark.parametrize("cls, bases, methods", [
    (harkline.TencentSpeechRecognitionListener, (asr.RecognitionListener,), LISTENER_METHODS),
    (harkline.TencentStreamTranscriber, (object,), TRANSCRIBER_METHODS),
], ids=["listener", "transcriber"])
def test_classes(cls, bases, methods):
    assert type(cls) is type
    assert cls.__bases__ == bases
    assert (cls.__module__, cls.__qualname__, cls.__doc__) == (HARKLINE.dotted_name, cls.__name__, None)
    assert method_lines(cls) == methods
    assert all(type(vars(cls)[name]) is FUNCTION for name, _ in methods)


# --- get_resource_path ----------------------------------------------------------

class FakePath:
    """Stands in for os.path; `fail` names operations that raise."""

    def __init__(self, fail=()):
        self.calls = []
        self.fail = dict(fail)

    def _record(self, name, *args):
        self.calls.append((name, *args))
        if name in self.fail:
            raise self.fail[name]

    def abspath(self, path):
        self._record("abspath", path, sys.exc_info()[1])
        return "/current"

    def join(self, base, relative):
        self._record("join", base, relative)
        return base + "/" + relative


@pytest.fixture
def fake_path(monkeypatch):
    path = FakePath()
    monkeypatch.setattr(harkline, "os", types.SimpleNamespace(path=path))
    return path


def base_raising(exc):
    class FakeSys:
        @property
        def _MEIPASS(self):
            raise exc

    return FakeSys()


def test_the_bundle_base_is_used_when_present(monkeypatch, fake_path):
    monkeypatch.setattr(harkline, "sys", types.SimpleNamespace(_MEIPASS="/bundle"))
    assert harkline.get_resource_path("r/x.wav") == "/bundle/r/x.wav"
    assert fake_path.calls == [("join", "/bundle", "r/x.wav")]


@pytest.mark.parametrize("fake_sys", [
    types.SimpleNamespace(),
    base_raising(LookupError("no base")),
    base_raising(ValueError("no base")),
], ids=["missing", "LookupError", "ValueError"])
def test_the_current_folder_is_the_fallback(monkeypatch, fake_path, fake_sys):
    monkeypatch.setattr(harkline, "sys", fake_sys)
    assert harkline.get_resource_path("r/x.wav") == "/current/r/x.wav"
    (name, arg, handled), join = fake_path.calls
    # The fallback runs while the caught exception is the one being handled.
    assert (name, arg, isinstance(handled, Exception)) == ("abspath", ".", True)
    assert join == ("join", "/current", "r/x.wav")
    assert sys.exc_info() == (None, None, None)


def test_the_handler_restores_the_exception_handled_before(monkeypatch, fake_path):
    monkeypatch.setattr(harkline, "sys", types.SimpleNamespace())
    try:
        raise KeyError("outer")
    except KeyError as outer:
        harkline.get_resource_path("x")
        assert sys.exc_info()[1] is outer


@pytest.mark.parametrize("exc_type", [Interrupt, KeyboardInterrupt, SystemExit, GeneratorExit])
def test_exceptions_outside_the_common_family_pass_the_handler(monkeypatch, fake_path, exc_type):
    monkeypatch.setattr(harkline, "sys", base_raising(exc_type("stop")))
    with pytest.raises(exc_type) as info:
        harkline.get_resource_path("x")
    assert HARKLINE.entries(info.value) == [(GRP, FILE, 22)]
    assert fake_path.calls == []


def test_a_failing_fallback_carries_the_caught_exception(monkeypatch, fake_path):
    monkeypatch.setattr(harkline, "sys", types.SimpleNamespace())
    fake_path.fail["abspath"] = OSError("gone")
    with pytest.raises(OSError) as info:
        harkline.get_resource_path("x")
    assert HARKLINE.entries(info.value) == [(GRP, FILE, 24)]
    context = info.value.__context__
    assert type(context) is AttributeError
    assert HARKLINE.entries(context) == [(GRP, FILE, 22)]


def test_a_refused_join_leaves_with_its_own_exception(monkeypatch):
    monkeypatch.setattr(harkline, "sys", types.SimpleNamespace(_MEIPASS="/bundle"))
    with pytest.raises(TypeError) as info:
        harkline.get_resource_path(5)
    assert "int" in str(info.value)
    assert HARKLINE.entries(info.value) == [(GRP, FILE, 26)]


# --- generate_silence -----------------------------------------------------------

def test_generate_silence_reads_the_shipped_resource(monkeypatch):
    installed = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(harkline.__file__))))
    monkeypatch.setattr(harkline, "sys", types.SimpleNamespace(_MEIPASS=installed))
    clip = harkline.generate_silence()
    assert type(clip) is audio.AudioClip
    assert (clip.channels, clip.sample_width, clip.frame_rate) == (1, 2, 16000)
    assert clip.frames == bytes(16000)


class Reader:
    """The opened resource; `fail` names the operation that raises."""

    def __init__(self, log, fail=None, exc=None):
        self.log = log
        self.fail = fail
        self.exc = exc or ValueError("bad read")

    def _step(self, name, value):
        self.log.append(name)
        if name == self.fail:
            raise self.exc
        return value

    def getnchannels(self):
        return self._step("getnchannels", 1)

    def getsampwidth(self):
        return self._step("getsampwidth", 2)

    def getframerate(self):
        return self._step("getframerate", 8000)

    def getnframes(self):
        return self._step("getnframes", 4)

    @property
    def readframes(self):
        self._step("readframes read", None)
        return lambda n: self._step("readframes", b"\0" * n)


class Resource:
    def __init__(self, log, reader, swallow=False, exit_exc=None, enter_exc=None):
        self.log, self.reader, self.swallow, self.exit_exc, self.enter_exc = log, reader, swallow, exit_exc, enter_exc
        self.exits = []

    def __enter__(self):
        self.log.append("enter")
        if self.enter_exc:
            raise self.enter_exc
        return self.reader

    def __exit__(self, exc_type, exc, tb):
        self.log.append("exit")
        self.exits.append((exc_type, exc, tb))
        if self.exit_exc:
            raise self.exit_exc
        return self.swallow


class Silence:
    """Rebinds the names generate_silence reads: the path function, wave, AudioClip."""

    def __init__(self, monkeypatch, **resource_options):
        self.log = []
        self.opened = []
        fail = resource_options.pop("fail", None)
        exc = resource_options.pop("exc", None)
        self.resource = Resource(self.log, Reader(self.log, fail, exc), **resource_options)
        monkeypatch.setattr(harkline, "get_resource_path", lambda rel: "PATH:" + rel)
        monkeypatch.setattr(harkline, "wave", types.SimpleNamespace(open=self.open))
        monkeypatch.setattr(harkline, "AudioClip", self.clip)

    def open(self, path, mode):
        self.opened.append((path, mode))
        if self.resource.reader.fail == "open":
            raise self.resource.reader.exc
        return self.resource

    def clip(self, *args):
        self.log.append("AudioClip")
        if self.resource.reader.fail == "AudioClip":
            raise self.resource.reader.exc
        return ("clip", args)


READS = ["enter", "getnchannels", "getsampwidth", "getframerate", "readframes read", "getnframes", "readframes"]


def test_generate_silence_reads_the_resource_in_order(monkeypatch):
    fakes = Silence(monkeypatch)
    assert harkline.generate_silence() == ("clip", (b"\0" * 4, 1, 2, 8000))
    assert fakes.opened == [("PATH:talvora_lib/resources/silence.wav", "rb")]
    # The result is made inside the block, before its exit.
    assert fakes.log == READS + ["AudioClip", "exit"]
    assert fakes.resource.exits == [(None, None, None)]


INSIDE = [("getnchannels", 31), ("getsampwidth", 32), ("getframerate", 33), ("readframes read", 34),
          ("getnframes", 34), ("readframes", 34), ("AudioClip", 35)]


@pytest.mark.parametrize("fail, line", INSIDE)
def test_a_failure_inside_the_block_goes_to_exit(monkeypatch, fail, line):
    fakes = Silence(monkeypatch, fail=fail)
    with pytest.raises(ValueError) as info:
        harkline.generate_silence()
    assert HARKLINE.entries(info.value) == [(GS, FILE, 30), (GS, FILE, line)]
    ((exc_type, exc, tb),) = fakes.resource.exits
    assert exc_type is ValueError and exc is info.value
    # Exit sees the traceback as it stood when the block failed.
    assert (tb.tb_frame.f_code.co_name, tb.tb_lineno) == (GS, line)
    assert fakes.log[-1] == "exit"


@pytest.mark.parametrize("fail, line", INSIDE)
def test_an_exit_that_answers_true_swallows_the_failure(monkeypatch, fail, line):
    fakes = Silence(monkeypatch, fail=fail, swallow=True)
    assert harkline.generate_silence() is None
    ((exc_type, exc, tb),) = fakes.resource.exits
    assert exc_type is ValueError
    assert HARKLINE.entries(exc)[-1] == (GS, FILE, line)
    assert sys.exc_info() == (None, None, None)


def test_an_exception_outside_the_common_family_is_offered_to_exit(monkeypatch):
    fakes = Silence(monkeypatch, fail="getframerate", exc=Interrupt("stop"))
    with pytest.raises(Interrupt) as info:
        harkline.generate_silence()
    assert HARKLINE.entries(info.value) == [(GS, FILE, 30), (GS, FILE, 33)]
    assert fakes.resource.exits[0][1] is info.value
    fakes = Silence(monkeypatch, fail="getframerate", exc=Interrupt("stop"), swallow=True)
    assert harkline.generate_silence() is None


def test_a_failing_exit_leaves_with_the_with_line(monkeypatch):
    Silence(monkeypatch, exit_exc=OSError("exit failed"))
    with pytest.raises(OSError) as info:
        harkline.generate_silence()
    assert HARKLINE.entries(info.value) == [(GS, FILE, 30)]
    assert info.value.__context__ is None


def test_a_failing_exit_after_a_failure_carries_it_as_context(monkeypatch):
    Silence(monkeypatch, fail="getframerate", exit_exc=OSError("exit failed"))
    with pytest.raises(OSError) as info:
        harkline.generate_silence()
    assert HARKLINE.entries(info.value) == [(GS, FILE, 30)]
    context = info.value.__context__
    assert type(context) is ValueError
    assert HARKLINE.entries(context) == [(GS, FILE, 33)]


def test_a_failing_enter_skips_exit(monkeypatch):
    fakes = Silence(monkeypatch, enter_exc=OSError("locked"))
    with pytest.raises(OSError) as info:
        harkline.generate_silence()
    assert HARKLINE.entries(info.value) == [(GS, FILE, 30)]
    assert fakes.log == ["enter"]


class EnterOnly:
    def __init__(self):
        self.entered = False

    def __enter__(self):
        self.entered = True


class ExitOnly:
    def __exit__(self, *args):
        raise AssertionError("exit called")


@pytest.mark.parametrize("resource, missing", [
    (object(), "__exit__"),
    (EnterOnly(), "__exit__"),
    (ExitOnly(), "__enter__"),
    # Operations are looked up on the type, not the instance.
    (types.SimpleNamespace(__enter__=lambda: None, __exit__=lambda *a: None), "__exit__"),
], ids=["neither", "enter-only", "exit-only", "instance-attributes"])
def test_the_context_operations_are_looked_up_exit_first(monkeypatch, resource, missing):
    monkeypatch.setattr(harkline, "get_resource_path", lambda rel: rel)
    monkeypatch.setattr(harkline, "wave", types.SimpleNamespace(open=lambda path, mode: resource))
    with pytest.raises(AttributeError) as info:
        harkline.generate_silence()
    assert str(info.value) == missing
    assert HARKLINE.entries(info.value) == [(GS, FILE, 30)]
    assert not getattr(resource, "entered", False)


@pytest.mark.parametrize("fail, line", [("path", 29), ("open", 30)])
def test_failures_before_the_block(monkeypatch, fail, line):
    fakes = Silence(monkeypatch, fail=fail)
    if fail == "path":
        def refuse(rel):
            raise ValueError("bad read")
        monkeypatch.setattr(harkline, "get_resource_path", refuse)
    with pytest.raises(ValueError) as info:
        harkline.generate_silence()
    assert HARKLINE.entries(info.value) == [(GS, FILE, line)]
    assert fakes.log == []


# --- exec_replace_words -------------------------------------------------------

class Untouchable:
    """A mapping that fails the test when it is read at all."""

    def __bool__(self):
        raise AssertionError("mapping read")

    __len__ = items = __iter__ = __bool__


class RecordingRe:
    """Stands in for `re`, logging every call; its pattern replaces by
    putting the key in angle brackets around the text."""

    IGNORECASE = object()

    def __init__(self, escape=None):
        self.log = []
        self._escape = escape

    def escape(self, word):
        self.log.append(("escape", word))
        return self._escape(word) if self._escape else word

    def compile(self, joined, flags):
        self.log.append(("compile", joined, flags is RecordingRe.IGNORECASE))
        log = self.log

        class Pattern:
            def sub(self, key, text):
                log.append(("sub", key, text))
                return f"{key}<{text}>"

        return Pattern()


@pytest.fixture
def fake_re(monkeypatch):
    fake = RecordingRe()
    monkeypatch.setattr(harkline, "re", fake)
    return fake


def fresh(text):
    # A text object of its own, so that identity means "the very object given".
    return "".join(list(text))


@pytest.mark.parametrize("text, mapping", [
    ("", Untouchable()),
    (None, Untouchable()),
    (fresh("some text"), {}),
    (fresh("some text"), None),
    (fresh("some text"), {"K": ["", None, 0, False]}),
    (fresh("some text"), {"K": [], "L": ""}),
], ids=["empty-text", "none-text", "empty-map", "none-map", "all-words-empty", "no-words"])
def test_nothing_to_replace_returns_the_given_text(fake_re, text, mapping):
    assert harkline.exec_replace_words(text, mapping) is text
    assert fake_re.log == []


def test_each_key_builds_one_pattern_from_its_words(fake_re):
    result = harkline.exec_replace_words("t", {"A": ["x", "", "y"], "B": [None], "C": "pq"})
    assert result == "C<A<t>>"
    assert fake_re.log == [
        ("escape", "x"), ("escape", "y"), ("compile", "x|y", True), ("sub", "A", "t"),
        ("escape", "p"), ("escape", "q"), ("compile", "p|q", True), ("sub", "C", "A<t>"),
    ]


class Pairs:
    """A mapping that is not a dict: only its items() are used."""

    def __init__(self, items):
        self._items = items

    def items(self):
        return self._items


class ItemsDict(dict):
    def items(self):
        return [("Q", ["a"])]


@pytest.mark.parametrize("text, mapping, expected", [
    ("cat dog", {"dog": ["cat"], "bird": ["dog"]}, "bird bird"),
    ("cat dog", {"bird": ["dog"], "dog": ["cat"]}, "dog bird"),
    ("abcab", {"X": "ac"}, "XbXXb"),
    ("Hello there", {"hi": ["hello"]}, "hi there"),
    ("a.b axb", {"Z": ["a.b"]}, "Z axb"),
    ("one two", {"1": ("one", ""), "2": iter(["two"])}, "1 2"),
    ("cat", Pairs([("dog", ["cat"])]), "dog"),
    ("cat", Pairs([["dog", ["cat"]]]), "dog"),
    ("cat", Pairs([iter(["dog", ["cat"]])]), "dog"),
    ("cat", Pairs(iter([("dog", ["cat"]), ("cow", ["dog"])])), "cow"),
    ("a", ItemsDict(ignored=["a"]), "Q"),
])
def test_replacement_with_the_real_pattern_module(text, mapping, expected):
    assert harkline.exec_replace_words(text, mapping) == expected


class GrowsMapping:
    """Words that add a key to the mapping being walked when walked."""

    def __init__(self, mapping, words):
        self.mapping = mapping
        self.words = words

    def __iter__(self):
        self.mapping["added"] = ["z"]
        return iter(self.words)


def growing(words):
    mapping = {}
    mapping["K"] = GrowsMapping(mapping, words)
    return mapping


@pytest.mark.parametrize("mapping, exc_type, message, line", [
    (Pairs([("K", ["a"], "extra")]), ValueError, "too many values to unpack (expected 2)", 320),
    (Pairs([["K", ["a"], "extra"]]), ValueError, "too many values to unpack (expected 2)", 320),
    (Pairs([iter(["K", ["a"], "extra"])]), ValueError, "too many values to unpack (expected 2)", 320),
    (Pairs([("K",)]), ValueError, "need more than 1 value to unpack", 320),
    (Pairs([iter(["K"])]), ValueError, "need more than 1 value to unpack", 320),
    (Pairs([()]), ValueError, "need more than 0 values to unpack", 320),
    (Pairs([[]]), ValueError, "need more than 0 values to unpack", 320),
    (Pairs([("K", [""]), ("L",)]), ValueError, "need more than 1 value to unpack", 320),
    (Pairs(5), TypeError, "'int' object is not iterable", 320),
    (5, AttributeError, "'int' object has no attribute 'items'", 320),
    (growing(["a"]), RuntimeError, "dictionary changed size during iteration", 320),
    # The walk goes on to the next pair after a key without words.
    (growing([""]), RuntimeError, "dictionary changed size during iteration", 320),
    ({"K": 5}, TypeError, "'int' object is not iterable", 321),
    ({"K": [""], "L": None}, TypeError, "'NoneType' object is not iterable", 321),
])
def test_failures_of_the_walk(mapping, exc_type, message, line):
    with pytest.raises(exc_type) as info:
        harkline.exec_replace_words("a text", mapping)
    assert str(info.value) == message
    assert HARKLINE.entries(info.value) == [(ERW, FILE, line)]


def plain_exec_replace_words(text, replace_map):
    if not text or not replace_map:
        return text
    for key, words in replace_map.items():
        words = [w for w in words if w]
        if not words:
            continue
        pattern = re.compile("|".join(re.escape(w) for w in words), re.IGNORECASE)
        text = pattern.sub(key, text)
    return text


class SwapsKey:
    """A word whose truth test takes one key out of the mapping being walked
    and puts another in, so that its size stays; the word itself is false."""

    def __init__(self, mapping, old, new):
        self.mapping, self.old, self.new = mapping, old, new

    def __bool__(self):
        if self.old in self.mapping:
            del self.mapping[self.old]
            self.mapping[self.new] = ["text"]
        return False


def swapping(keys, old, new):
    """Each key with the word "a"; the first key's words also swap old for new."""
    mapping = {key: ["a"] for key in keys}
    mapping[keys[0]] = [SwapsKey(mapping, old, new), "a"]
    return mapping


KEYS_CHANGED = ("RuntimeError", "dictionary keys changed during iteration")


@pytest.mark.parametrize("keys, old, new, expected", [
    ("K", "K", "L", KEYS_CHANGED),
    ("KM", "K", "L", KEYS_CHANGED),
    ("KM", "M", "L", "K L"),
], ids=["only-key", "walked-key", "later-key"])
def test_keys_swapped_while_the_mapping_is_walked_as_the_plain_function_sees_them(keys, old, new, expected):
    outcomes = []
    for function in (harkline.exec_replace_words, plain_exec_replace_words):
        try:
            outcomes.append(function("a text", swapping(keys, old, new)))
        except RuntimeError as e:
            outcomes.append(("RuntimeError", str(e)))
            if function is harkline.exec_replace_words:
                assert HARKLINE.entries(e) == [(ERW, FILE, 320)]
    assert outcomes[0] == outcomes[1] == expected


@pytest.mark.parametrize("exc, exc_type", [
    (ValueError("bad word"), ValueError),
    (Interrupt("stop"), Interrupt),
    (StopIteration("done"), RuntimeError),
])
def test_a_failing_per_word_function_adds_the_genexpr_entry(monkeypatch, exc, exc_type):
    def escape(word):
        raise exc

    fake = RecordingRe(escape)
    monkeypatch.setattr(harkline, "re", fake)
    with pytest.raises(exc_type) as info:
        harkline.exec_replace_words("a text", {"K": ["a", "b"]})
    assert HARKLINE.entries(info.value) == [(ERW, FILE, 325), HARKLINE.genexpr_entry(325)]
    assert fake.log == [("escape", "a")]
    if exc_type is RuntimeError:
        assert str(info.value) == "generator raised StopIteration"
        assert info.value.__cause__ is exc


@pytest.mark.parametrize("step, line", [("join", 325), ("compile", 325), ("sub", 327)])
def test_failures_of_the_pattern(monkeypatch, step, line):
    fake = RecordingRe()

    def refuse(*args):
        raise ValueError(step)

    if step == "join":
        # The joining is the function's own, not the generator expression's.
        fake = RecordingRe(escape=lambda word: None)
        refuse = None
    elif step == "compile":
        fake.compile = refuse
    else:
        fake.compile = lambda joined, flags: types.SimpleNamespace(sub=refuse)
    monkeypatch.setattr(harkline, "re", fake)
    with pytest.raises(TypeError if step == "join" else ValueError) as info:
        harkline.exec_replace_words("a text", {"K": ["a"]})
    assert HARKLINE.entries(info.value) == [(ERW, FILE, line)]


def test_the_text_truth_is_tested_first():
    class Falsy:
        def __bool__(self):
            raise LookupError("truth")

    with pytest.raises(LookupError) as info:
        harkline.exec_replace_words(Falsy(), Untouchable())
    assert HARKLINE.entries(info.value) == [(ERW, FILE, 316)]
