"""Audio from the host: stream_transcription and _stream_transcription_."""

import datetime
import sys
import types

import pytest

from support.fakes import LoopEnded
from support.harkline_rig import entry, own_entries, quiet
from support.memory import assert_blocks_stay_flat
from talvora_lib.voice_dictation import harkline

ENTER, EXIT = ("recognizer_lock", "enter"), ("recognizer_lock", "exit")


@pytest.fixture
def ticking(rig):
    """A transcriber whose datetime.now() gives a new value at each call and
    whose try_start only records."""
    t = rig.make()
    rig.clock.tick = datetime.timedelta(microseconds=1)
    rig.clock.calls = 0
    rig.replace_method(t, "try_start")
    return t


def marks(rig, t):
    """Which calls of datetime.now() trigger_time and close_time came from."""
    return [None if m is None else round((m - rig.clock.start) / rig.clock.tick) + 1
            for m in (t.trigger_time, t.close_time)]


# --- stream_transcription ------------------------------------------------------

@pytest.mark.parametrize("switch", [False, 0, "", None, []])
def test_switch_off_ignores_the_audio(rig, switch):
    t = rig.make(enabled=switch)
    rig.replace_method(t, "_stream_transcription_")
    assert t.stream_transcription(b"abc", "mic", 1) is None
    assert rig.log == []


@pytest.mark.parametrize("source, sequence, notice", [
    ("mic", 7, "audio from mic, #7"),
    (3, 2.5, "audio from 3, #2.5"),
    (None, ("a", 1), "audio from None, #('a', 1)"),
])
def test_switch_on_reports_and_passes_all_three_values_on(rig, source, sequence, notice):
    t = rig.make(enabled=1)
    rig.replace_method(t, "_stream_transcription_", lambda *a: "ignored")
    audio = bytearray(b"abc")
    assert t.stream_transcription(audio, source, sequence) is None
    assert rig.log == [("info", notice), ("_stream_transcription_", (audio, source, sequence), {})]
    assert rig.log[1][1][0] is audio and rig.log[1][1][2] is sequence


class _BadSwitch:
    def __bool__(self):
        raise ValueError("undecided")


@pytest.mark.parametrize("switch, inner_error, text", [
    (True, ValueError("boom"), "boom"),
    (True, LookupError(), ""),
    (_BadSwitch(), None, "undecided"),
])
def test_a_failure_becomes_a_notice(rig, switch, inner_error, text):
    t = rig.make(enabled=switch)
    if inner_error is not None:
        rig.replace_method(t, "_stream_transcription_", lambda *a: (_ for _ in ()).throw(inner_error))
    assert t.stream_transcription(b"", "s", 1) is None
    assert rig.log[-1] == ("info", f"stream_transcription failed: {text}")
    assert not [e for e in rig.log if e[0] == "error"]


def test_a_base_exception_leaves_stream_transcription(rig):
    t = rig.make()
    rig.replace_method(t, "_stream_transcription_", lambda *a: (_ for _ in ()).throw(KeyboardInterrupt()))
    with pytest.raises(KeyboardInterrupt) as caught:
        t.stream_transcription(b"", "s", 1)
    assert own_entries(caught.value) == [entry("stream_transcription", 155)]


def test_a_failing_failure_notice_leaves_stream_transcription(rig):
    t = rig.make()
    rig.replace_method(t, "_stream_transcription_", lambda *a: (_ for _ in ()).throw(ValueError("boom")))
    rig.sink.fail["info"] = RuntimeError
    with pytest.raises(RuntimeError) as caught:
        t.stream_transcription(b"", "s", 1)
    # The first notice already fails, inside the handler's block.
    assert own_entries(caught.value) == [entry("stream_transcription", 157)]
    assert own_entries(caught.value.__context__) == [entry("stream_transcription", 154)]


# --- _stream_transcription_ ------------------------------------------------------

@pytest.mark.parametrize("length, slices", [
    (0, []), (1, [(0, 1)]), (3200, [(0, 3200)]), (3201, [(0, 3200), (3200, 3201)]),
    (6400, [(0, 3200), (3200, 6400)]), (7000, [(0, 3200), (3200, 6400), (6400, 7000)]),
])
def test_audio_goes_over_in_slices_with_a_wait_after_each(rig, ticking, length, slices):
    t = ticking
    t.recognizer = rig.recognizer()
    audio = bytes(range(256)) * (length // 256 + 1)
    audio = audio[:length]
    assert t._stream_transcription_(audio, "mic", 4) is None

    handed = []
    for start, stop in slices:
        handed += [("recognizer", "write", audio[start:stop]), ("sleep", 0.006)]
    assert rig.log == [
        ("try_start", (), {}),
        ("info", "handing audio to the recognizer"),
        ENTER,
        ("info", "sending audio from mic, #4"),
        *handed,
        ("info", "sent audio from mic, done with #4"),
        EXIT,
    ]
    assert marks(rig, t) == [5, 6]
    assert rig.threading.locks[0].exits == [(None, None)]


@pytest.mark.parametrize("recognizer", ["none", "idle", "stopped"])
def test_a_recognizer_that_is_not_running_gets_nothing(rig, ticking, recognizer):
    t = ticking
    if recognizer != "none":
        t.recognizer = rig.recognizer(status=recognizer)
    assert t._stream_transcription_(bytes(9000), 1, 2) is None
    assert rig.log == [
        ("try_start", (), {}),
        ("info", "handing audio to the recognizer"),
        ENTER,
        ("info", "sending audio from 1, #2"),
        ("error", "recognizer not ready, audio dropped"),
        EXIT,
    ]
    assert marks(rig, t) == [3, 4]


def test_the_state_is_compared_for_inequality_once(rig, ticking):
    t = ticking
    compared = []

    class State:
        def __ne__(self, other):
            compared.append(other)
            return False

        def __eq__(self, other):
            raise AssertionError("only != is asked")

    t.recognizer = rig.recognizer(status=State())
    t._stream_transcription_(bytes(6400), "s", 1)
    assert compared == [harkline.RUNNING]
    assert len([e for e in rig.log if e[:2] == ("recognizer", "write")]) == 2


def test_the_state_is_not_tested_again_during_the_hand_over(rig, ticking):
    t = ticking
    recognizer = t.recognizer = rig.recognizer()
    recognizer.hooks["write"] = lambda chunk: setattr(recognizer, "status", "stopped")
    t._stream_transcription_(bytes(9600), "s", 1)
    assert len([e for e in rig.log if e[:2] == ("recognizer", "write")]) == 3


def test_the_slice_size_is_read_by_name_once_per_call(rig, ticking):
    t = ticking
    recognizer = t.recognizer = rig.recognizer()
    rig.monkeypatch.setattr(harkline, "AUDIO_SLICE_SIZE", 1000)
    # Rebinding during the hand-over changes only the next call.
    recognizer.hooks["write"] = lambda chunk: setattr(harkline, "AUDIO_SLICE_SIZE", 10)
    t._stream_transcription_(bytes(2500), "s", 1)
    assert [len(e[2]) for e in rig.log if e[:2] == ("recognizer", "write")] == [1000, 1000, 500]
    del rig.log[:]
    t._stream_transcription_(bytes(25), "s", 2)
    assert [len(e[2]) for e in rig.log if e[:2] == ("recognizer", "write")] == [10, 10, 5]


def test_a_recognizer_cleared_during_the_hand_over_stops_it(rig, ticking):
    t = ticking
    recognizer = t.recognizer = rig.recognizer()
    recognizer.hooks["write"] = lambda chunk: setattr(t, "recognizer", None)
    with pytest.raises(AttributeError) as caught:
        t._stream_transcription_(bytes(9600), "s", 1)
    assert str(caught.value) == "'NoneType' object has no attribute 'write'"
    assert own_entries(caught.value) == [entry("_stream_transcription_", 164),
                                         entry("_stream_transcription_", 175)]
    assert rig.log[-3:] == [("recognizer", "write", bytes(3200)), ("sleep", 0.006), EXIT]
    assert marks(rig, t) == [3, 4]


class _NoLength:
    pass


class _Unsliceable:
    def __len__(self):
        return 5


class _Length:
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n

    def __getitem__(self, index):
        return (index.start, index.stop)


@pytest.mark.parametrize("audio, kind, text, line", [
    (_NoLength(), TypeError, "object of type '_NoLength' has no len()", 173),
    (7, TypeError, "object of type 'int' has no len()", 173),
    (_Unsliceable(), TypeError, "'_Unsliceable' object is unsliceable", 174),
    ({1, 2}, TypeError, "'set' object is unsliceable", 174),
    (_Length(-1), ValueError, "__len__() should return >= 0", 173),
    (_Length(2 ** 70), OverflowError, "cannot fit 'int' into an index-sized integer", 173),
    ({0: 1}, TypeError, "unhashable type: 'slice'", 174),
])
def test_hostile_audio_leaves_through_the_guard(rig, ticking, audio, kind, text, line):
    t = ticking
    t.recognizer = rig.recognizer()
    with pytest.raises(kind) as caught:
        t._stream_transcription_(audio, "s", 1)
    assert str(caught.value) == text
    assert own_entries(caught.value) == [entry("_stream_transcription_", 164), entry("_stream_transcription_", line)]
    assert rig.log[-1] == EXIT
    assert rig.threading.locks[0].exits == [(kind, caught.value)]
    assert marks(rig, t) == [3, 4]


def test_a_huge_length_is_sliced_until_something_ends_it(rig, ticking):
    t = ticking
    t.recognizer = rig.recognizer()
    rig.time.limit = 3
    with pytest.raises(LoopEnded):
        t._stream_transcription_(_Length(sys.maxsize), "s", 1)
    assert [e[2] for e in rig.log if e[:2] == ("recognizer", "write")] == [(0, 3200), (3200, 6400), (6400, 9600)]


def test_a_swallowing_guard_ends_the_call_quietly(rig, ticking):
    t = ticking
    recognizer = t.recognizer = rig.recognizer()
    recognizer.fail["write"] = ValueError("refused")
    rig.threading.locks[0].swallow = True
    assert t._stream_transcription_(bytes(9600), "s", 1) is None
    assert rig.log[-2:] == [("recognizer", "write", bytes(3200)), EXIT]
    assert marks(rig, t) == [3, 4]


@pytest.mark.parametrize("breaks, line, made", [
    ("clock", 160, [None, None]),
    ("try_start", 162, [1, 2]),
    ("notice", 163, [1, 2]),
])
def test_failures_before_the_guard_leave_at_once(rig, ticking, breaks, line, made):
    t = ticking
    if breaks == "clock":
        rig.clock.fail = RuntimeError("no time")
    elif breaks == "try_start":
        rig.replace_method(t, "try_start", lambda: (_ for _ in ()).throw(RuntimeError("no start")))
    else:
        rig.sink.fail["info"] = RuntimeError
    with pytest.raises(RuntimeError) as caught:
        t._stream_transcription_(b"x", "s", 1)
    assert own_entries(caught.value) == [entry("_stream_transcription_", line)]
    assert ENTER not in rig.log
    assert marks(rig, t) == made


def test_the_two_further_values_never_change_what_is_handed(rig, ticking):
    t = ticking
    t.recognizer = rig.recognizer()
    t._stream_transcription_(b"abc", object(), [1, 2])
    assert [e for e in rig.log if e[0] == "recognizer"] == [("recognizer", "write", b"abc")]


def _ready():
    return types.SimpleNamespace(status=harkline.RUNNING, write=lambda chunk: None)


@pytest.mark.parametrize("path", ["no length", "unsliceable", "huge length", "not ready", "failing inner",
                                  "cleared during hand-over"])
def test_error_paths_keep_no_memory(rig, path):
    t = quiet(rig, rig.make())
    t.recognizer = _ready()
    calls = {
        "no length": lambda: t._stream_transcription_(_NoLength(), "s", 1),
        "unsliceable": lambda: t._stream_transcription_(_Unsliceable(), "s", 1),
        "huge length": lambda: t._stream_transcription_(_Length(2 ** 70), "s", 1),
        "not ready": lambda: t._stream_transcription_(b"x", "s", 1),
        "failing inner": lambda: t.stream_transcription(_NoLength(), "s", 1),
        "cleared during hand-over": lambda: t._stream_transcription_(bytes(6400), "s", 1),
    }
    if path == "not ready":
        t.recognizer = types.SimpleNamespace(status="idle")
        t.try_start = lambda: None
    if path == "cleared during hand-over":
        def clear(chunk):
            t.recognizer = None

        def call():
            t.recognizer = types.SimpleNamespace(status=harkline.RUNNING, write=clear)
            t._stream_transcription_(bytes(6400), "s", 1)
        calls[path] = call
    assert_blocks_stay_flat(calls[path])


def test_the_state_is_read_before_RUNNING(rig, ticking):
    t = ticking
    t.recognizer = types.SimpleNamespace()
    rig.monkeypatch.delattr(harkline, "RUNNING")
    with pytest.raises(AttributeError) as caught:
        t._stream_transcription_(b"x", "s", 1)
    assert str(caught.value) == "'types.SimpleNamespace' object has no attribute 'status'"
    assert own_entries(caught.value) == [entry("_stream_transcription_", 164), entry("_stream_transcription_", 168)]


def test_a_missing_slice_size_fails_before_the_length(rig, ticking):
    t = ticking
    t.recognizer = rig.recognizer()
    rig.monkeypatch.delattr(harkline, "AUDIO_SLICE_SIZE")
    with pytest.raises(NameError) as caught:
        t._stream_transcription_(_NoLength(), "s", 1)
    assert str(caught.value) == "name 'AUDIO_SLICE_SIZE' is not defined"
    assert own_entries(caught.value) == [entry("_stream_transcription_", 164), entry("_stream_transcription_", 172)]


class _Piece:
    """A slice that says when it is made and when it is let go."""

    def __init__(self, start, log):
        self.start, self.log = start, log
        log.append(("made", start))

    def __del__(self):
        self.log.append(("let go", self.start))


class _Pieces(_Length):
    def __init__(self, n, log):
        super().__init__(n)
        self.log = log

    def __getitem__(self, index):
        return _Piece(index.start, self.log)


class _KeepsNothing:
    """A running recognizer that notes each slice and keeps none."""

    def __init__(self, log):
        self.status, self.log = harkline.RUNNING, log

    def write(self, chunk):
        self.log.append(("write", chunk.start))


def test_a_slice_is_let_go_once_the_next_one_is_bound_as_the_local_it_is(rig, ticking):
    t = ticking
    t.recognizer = _KeepsNothing(rig.log)
    assert t._stream_transcription_(_Pieces(9600, rig.log), "mic", 1) is None
    walk = [e for e in rig.log if e[0] in ("made", "let go", "write")]
    assert walk == [("made", 0), ("write", 0),
                    ("made", 3200), ("let go", 0), ("write", 3200),
                    ("made", 6400), ("let go", 3200), ("write", 6400),
                    ("let go", 6400)]
