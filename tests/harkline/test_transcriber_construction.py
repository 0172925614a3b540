"""TencentStreamTranscriber: its class, its state and its constructor."""

import threading
import types

import pytest

from support.fakes import NullSink, failing
from support.harkline_rig import TRANSCRIBER_METHODS as METHODS
from support.harkline_rig import entry, own_entries
from support.memory import assert_blocks_stay_flat
from support.modules import method_lines, tb_entries
from talvora_lib.voice_dictation import harkline

Transcriber = harkline.TencentStreamTranscriber

def test_class_holds_its_sixteen_methods_in_source_order():
    assert Transcriber.__bases__ == (object,)
    assert (Transcriber.__module__, Transcriber.__qualname__, Transcriber.__doc__) == (
        "talvora_lib.voice_dictation.harkline", "TencentStreamTranscriber", None)
    own = [name for name in vars(Transcriber) if callable(vars(Transcriber)[name])]
    assert own == [name for name, _ in METHODS]
    assert method_lines(Transcriber) == METHODS
    for name, line in METHODS:
        function = vars(Transcriber)[name]
        assert function.__qualname__ == f"TencentStreamTranscriber.{name}"
    assert Transcriber.update_sentences.__defaults__ == (False,)
    assert Transcriber.__init__.__code__.co_varnames[:6] == (
        "self", "appid", "secret_id", "secret_key", "engine_model_type", "enabled")


def test_constructor_makes_its_state_then_hands_over_both_loops(rig):
    t = Transcriber("app", "sid", "skey", "16k_zh", True)

    locks = rig.threading.locks
    assert rig.log == [
        ("Lock",), ("Lock",),
        ("get_logger", "harkline", "tencent_asr_20260102_030405.log"),
        ("generate_silence",),
        ("info", "TencentStreamTranscriber created"),
        ("Thread", t.send_trigger, True), ("start", 1),
        ("Thread", t.actively_close, True), ("start", 2),
    ]
    assert rig.clock.calls == 1
    # Every attribute, in the order the constructor makes them.
    assert list(vars(t).items()) == [
        ("appid", "app"), ("secret_id", "sid"), ("secret_key", "skey"), ("engine_model_type", "16k_zh"),
        ("enabled", True), ("recognizer", None), ("recognizer_lock", locks[0]), ("sentences", []),
        ("sentences_lock", locks[1]), ("index_offset", 0), ("sentence_receiver", None),
        ("trigger_time", None), ("close_time", None), ("hotword_list", []), ("hotword_dict", {}),
        ("logger", rig.sink), ("silence", rig.silence),
    ]
    assert type(t.index_offset) is int
    assert t.silence is rig.silence
    # The handed methods are bound to this transcriber.
    assert t.send_trigger.__self__ is t and t.actively_close.__self__ is t


def test_keywords_construct_the_same_as_positions(rig):
    t = Transcriber(enabled=0, engine_model_type="m", secret_key="k", secret_id="i", appid="a")
    assert (t.appid, t.secret_id, t.secret_key, t.engine_model_type, t.enabled) == ("a", "i", "k", "m", 0)
    assert [e[0] for e in rig.log].count("Thread") == 2


def test_two_transcribers_share_no_state(rig):
    one, two = rig.make(), rig.make()
    for name in ("recognizer_lock", "sentences_lock", "sentences", "hotword_list", "hotword_dict", "logger"):
        assert getattr(one, name) is not getattr(two, name), name
    one.sentences.append(["x", 0, True])
    one.hotword_list.append("w")
    one.hotword_dict["k"] = ["v"]
    assert (two.sentences, two.hotword_list, two.hotword_dict) == ([], [], {})


@pytest.mark.parametrize("values, given", [(("a", "b", "c", "d"), 5), (("a", "b", "c", "d", True, "x"), 7)])
def test_wrong_value_count_is_refused_before_any_step(rig, values, given):
    with pytest.raises(TypeError) as caught:
        Transcriber(*values)
    assert str(caught.value) == f"__init__() takes exactly 6 positional arguments ({given} given)"
    assert tb_entries(caught.value) == [entry("__init__", 61)]
    assert rig.log == []


def _fail_lock(rig, exc):
    rig.threading.fail[("Lock", 2)] = exc


def _fail_clock(rig, exc):
    rig.clock.fail = exc


def _fail_sink_factory(rig, exc):
    rig.monkeypatch.setattr(harkline, "get_logger", failing(exc))


def _fail_silence(rig, exc):
    rig.monkeypatch.setattr(harkline, "generate_silence", failing(exc))


def _fail_notice(rig, exc):
    rig.monkeypatch.setattr(harkline, "get_logger", lambda name, label: _RaisingSink(exc))


def _fail_thread(n):
    return lambda rig, exc: rig.threading.fail.__setitem__(("Thread", n), exc)


def _fail_start(n):
    return lambda rig, exc: rig.threading.fail.__setitem__(("start", n), exc)


class _RaisingSink:
    def __init__(self, exc):
        self.exc = exc

    def info(self, *values):
        raise self.exc


@pytest.mark.parametrize("breaks, line, stored, started", [
    (_fail_lock, 70, ["appid", "secret_id", "secret_key", "engine_model_type", "enabled", "recognizer",
                      "recognizer_lock", "sentences"], 0),
    (_fail_clock, 78, "hotword_dict", 0),
    (_fail_sink_factory, 80, "hotword_dict", 0),
    (_fail_silence, 81, "logger", 0),
    (_fail_notice, 82, "silence", 0),
    (_fail_thread(1), 84, "silence", 0),
    (_fail_start(1), 85, "silence", 1),
    (_fail_thread(2), 86, "silence", 1),
    (_fail_start(2), 87, "silence", 2),
])
@pytest.mark.parametrize("kind", [RuntimeError, KeyboardInterrupt])
def test_a_failing_step_leaves_the_constructor_and_undoes_nothing(rig, breaks, line, stored, started, kind):
    exc = kind("boom")
    breaks(rig, exc)
    t = Transcriber.__new__(Transcriber)
    with pytest.raises(type(exc)) as caught:
        t.__init__("app", "sid", "skey", "m", True)
    assert caught.value is exc
    assert own_entries(caught.value) == [entry("__init__", line)]
    names = list(vars(t))
    if isinstance(stored, str):
        assert names[-1] == stored
    else:
        assert names == stored
    assert [e for e in rig.log if e[0] == "start"] == [("start", n) for n in range(1, started + 1)]


ARGUMENT_ERRORS = [
    ("try_start", (1,), {}, "try_start() takes exactly 1 positional argument (2 given)", 89),
    ("start", (1,), {}, "start() takes exactly 1 positional argument (2 given)", 99),
    ("stop", (), {"now": True}, "stop() got an unexpected keyword argument 'now'", 126),
    ("stream_transcription", (b"",), {}, "stream_transcription() takes exactly 4 positional arguments (2 given)",
     150),
    ("_stream_transcription_", (b"", 1, 2, 3), {},
     "_stream_transcription_() takes exactly 4 positional arguments (5 given)", 159),
    ("on_sentence_begin", (), {}, "on_sentence_begin() takes exactly 2 positional arguments (1 given)", 183),
    ("on_sentence_end", ({}, {}), {}, "on_sentence_end() takes exactly 2 positional arguments (3 given)", 195),
    ("on_recognition_result_change", ({},), {"event": {}},
     "on_recognition_result_change() got an unexpected keyword argument 'event'", 212),
    ("on_recognition_complete", ({},), {"self": None},
     "on_recognition_complete() got multiple values for keyword argument 'self'", 221),
    ("on_fail", (), {}, "on_fail() takes exactly 2 positional arguments (1 given)", 238),
    ("update_sentences", (0,), {}, "update_sentences() takes at least 3 positional arguments (2 given)", 249),
    ("update_sentences", (0, "a", True, 1), {},
     "update_sentences() takes at most 4 positional arguments (5 given)", 249),
    ("update_sentences", (), {"text": "a", "is_final": True},
     "update_sentences() takes at least 3 positional arguments (1 given)", 249),
    ("get_sentences", (1,), {}, "get_sentences() takes exactly 1 positional argument (2 given)", 261),
    ("send_trigger", (1,), {}, "send_trigger() takes exactly 1 positional argument (2 given)", 266),
    ("actively_close", (1,), {}, "actively_close() takes exactly 1 positional argument (2 given)", 288),
    ("set_hotword_list", (), {"hotwords": []},
     "set_hotword_list() takes exactly 3 positional arguments (2 given)", 304),
]


@pytest.mark.parametrize("name, args, kwargs, message, line", ARGUMENT_ERRORS,
                         ids=[f"{case[0]}-{i}" for i, case in enumerate(ARGUMENT_ERRORS)])
def test_argument_errors_come_before_the_body(rig, name, args, kwargs, message, line):
    t = rig.make()
    before = dict(vars(t))
    with pytest.raises(TypeError) as caught:
        getattr(t, name)(*args, **kwargs)
    assert str(caught.value) == message
    assert tb_entries(caught.value) == [entry(name, line)]
    assert rig.log == [] and vars(t) == before



@pytest.mark.parametrize("name, args, kwargs, message, line", ARGUMENT_ERRORS[:4] + ARGUMENT_ERRORS[6:9])
def test_argument_errors_keep_no_memory(rig, name, args, kwargs, message, line):
    method = getattr(rig.make(), name)
    assert_blocks_stay_flat(lambda: method(*args, **kwargs))


def test_a_failing_constructor_keeps_no_memory(rig):
    def no_thread(**kwargs):
        raise RuntimeError("no thread")

    rig.monkeypatch.setattr(harkline, "threading", types.SimpleNamespace(Lock=threading.Lock, Thread=no_thread))
    rig.monkeypatch.setattr(harkline, "get_logger", lambda name, label: NullSink())
    rig.monkeypatch.setattr(harkline, "generate_silence", lambda: b"")
    assert_blocks_stay_flat(lambda: Transcriber("a", "b", "c", "d", True))


@pytest.mark.parametrize("guard, method, args, line", [
    ("recognizer_lock", "try_start", (), 90),
    ("recognizer_lock", "stop", (), 127),
    ("recognizer_lock", "_stream_transcription_", (b"x", "s", 1), 164),
    ("sentences_lock", "update_sentences", (0, "a"), 251),
    ("sentences_lock", "get_sentences", (), 262),
])
def test_a_guard_without_the_context_protocol_stops_the_method_at_its_entry(rig, guard, method, args, line):
    t = rig.make()
    if method == "_stream_transcription_":
        rig.replace_method(t, "try_start")
    setattr(t, guard, object())
    with pytest.raises(AttributeError) as caught:
        getattr(t, method)(*args)
    assert str(caught.value) == "__exit__"
    assert tb_entries(caught.value) == [entry(method, line)]
    assert ("recognizer", "write", b"x") not in rig.log and t.sentences == []
