"""Audio hand-over and frames: stream_transcription, the audio loop,
send_audio_frame, send_trigger and save_backup."""

import base64
import datetime

import pytest

from support.fakes import LoopEnded, failing
from support.susurra_rig import FakeQueue, entry, own_entries
from talvora_lib.voice_dictation import susurra

MARKER = "<end of utterance>"
FIXED = {"format": "audio/L16;rate=16000", "encoding": "raw"}


def data(status, chunk):
    return {"status": status, "format": FIXED["format"], "audio": base64.b64encode(chunk).decode(),
            "encoding": FIXED["encoding"]}


# --- stream_transcription -----------------------------------------------------

@pytest.mark.parametrize("second", [(), ("",), ("anything",), (None,)])
def test_stream_transcription_hands_the_audio_over(rig, second):
    t = rig.make()
    assert t.stream_transcription(b"abc", *second) is None
    assert rig.log == [("info", "audio block received, length", 3), ("put", b"abc")]


def test_switch_off_ignores_the_audio_without_measuring_it(rig):
    t = rig.make(enabled=False)
    assert t.stream_transcription(object()) is None
    assert rig.log == []


def test_audio_without_a_length(rig):
    t = rig.make()
    with pytest.raises(TypeError) as info:
        t.stream_transcription(5)
    assert own_entries(info.value) == [entry("stream_transcription", 82)]
    assert rig.log == []


def test_stream_transcription_counts(rig):
    t = rig.make()
    for args, text in [((), "stream_transcription() takes at least 2 positional arguments (1 given)"),
                       ((1, 2, 3), "stream_transcription() takes at most 3 positional arguments (4 given)")]:
        with pytest.raises(TypeError) as info:
            t.stream_transcription(*args)
        assert str(info.value) == text


# --- _send_audio_loop_ ----------------------------------------------------------

@pytest.fixture
def looped(rig):
    """A transcriber whose valify_ws, close_ws and send_audio_frame record."""
    return rig.make_recording("valify_ws", "close_ws", "send_audio_frame")


def put(t, *items):
    t.audio_queue = FakeQueue(t.audio_queue.log, items)


def test_the_marker_hands_the_connection_to_close_ws(rig, looped):
    t = looped
    conn = t.ws = rig.connection(audio_count=7)
    t.replay_buffer = [b"old"]
    put(t, MARKER)
    assert t._send_audio_loop_() is None
    assert rig.log == [("get", MARKER), ("close_ws", conn)]
    assert t.trigger_time is None and t.replay_buffer == [b"old"] and conn.audio_count == 7


@pytest.mark.parametrize("slot", [None, "closed"])
def test_an_item_without_an_open_connection_is_kept_but_not_sent(rig, looped, slot):
    t = looped
    t.ws = rig.connection(is_open=False) if slot else None
    put(t, b"x" * 100)
    t._send_audio_loop_()
    assert rig.log == [("get", b"x" * 100), ("valify_ws",)]
    assert t.replay_buffer == [b"x" * 100]
    assert rig.clock.calls == 2 and t.trigger_time == rig.clock.value(2)


@pytest.mark.parametrize("size, slices, added", [
    (0, [], 0.0), (5120, [5120], 0.16), (5121, [5120, 1], 5121 / 32000), (10240, [5120, 5120], 0.32),
    (32000, [5120] * 6 + [1280], 1.0)])
def test_an_item_on_an_open_connection_is_sliced_and_counted(rig, looped, size, slices, added):
    t = looped
    conn = t.ws = rig.connection(audio_count=2)
    item = bytes(range(256)) * (size // 256) + bytes(size % 256)
    put(t, item)
    t._send_audio_loop_()
    sent = [e[1] for e in rig.log if e[0] == "send_audio_frame"]
    assert [len(s) for s in sent] == slices and b"".join(sent) == item
    assert conn.audio_count == 2 + added and type(conn.audio_count) is float
    assert rig.clock.calls == 3 and t.trigger_time == rig.clock.value(3)


def test_a_connection_cleared_during_the_slices_is_not_counted(rig, looped):
    t = looped
    conn = t.ws = rig.connection(audio_count=2)
    rig.replace_method(t, "send_audio_frame", lambda chunk: setattr(t, "ws", None))
    put(t, b"y" * 6000)
    t._send_audio_loop_()
    assert conn.audio_count == 2 and rig.clock.calls == 3


def test_the_buffer_goes_to_the_module_level_function(rig, looped, monkeypatch):
    t = looped
    seen = []
    monkeypatch.setattr(susurra, "save_backup", lambda buffer, item: seen.append((buffer, item)))
    put(t, b"z")
    t._send_audio_loop_()
    assert seen == [(t.replay_buffer, b"z")]


class NoSlices:
    def __len__(self):
        return 10


@pytest.mark.parametrize("item, error, text, line", [
    (5, TypeError, "object of type 'int' has no len()", 176),
    (NoSlices(), TypeError, "'NoSlices' object is unsliceable", 177),
])
def test_hostile_items(rig, looped, item, error, text, line):
    t = looped
    conn = t.ws = rig.connection(audio_count=1)
    rig.monkeypatch.setattr(susurra, "save_backup", lambda buffer, item: None)
    put(t, item)
    with pytest.raises(error) as info:
        t._send_audio_loop_()
    assert str(info.value) == text
    assert own_entries(info.value) == [entry("_send_audio_loop_", line)]
    assert conn.audio_count == 1 and rig.clock.calls == 2


def test_send_audio_loop_reports_and_goes_on(rig):
    t = rig.make()
    outcomes = [ValueError("first"), None, KeyError("third"), LoopEnded("stop")]

    def step():
        outcome = outcomes.pop(0)
        if outcome is not None:
            raise outcome
    rig.replace_method(t, "_send_audio_loop_", step)
    with pytest.raises(LoopEnded) as info:
        t.send_audio_loop()
    reports = [e for e in rig.log if e[0] == "warning"]
    assert [(e[1], type(e[2])) for e in reports] == [("sending audio failed: ", ValueError),
                                                    ("sending audio failed: ", KeyError)]
    assert own_entries(reports[0][2]) == [entry("send_audio_loop", 160)]
    assert own_entries(info.value) == [entry("send_audio_loop", 160)]
    assert rig.waits() == []


def test_a_failing_failure_report_ends_the_loop(rig):
    t = rig.make()
    rig.replace_method(t, "_send_audio_loop_", failing(ValueError("x")))
    rig.sink.fail["warning"] = RuntimeError
    with pytest.raises(RuntimeError) as info:
        t.send_audio_loop()
    assert own_entries(info.value) == [entry("send_audio_loop", 162)]


# --- send_audio_frame -----------------------------------------------------------

def test_the_first_frame_carries_the_setup_entries(rig):
    t = rig.make()
    conn = t.ws = rig.connection(frame_state=0)
    assert t.send_audio_frame(b"\x01\x02") is None
    assert conn.sent == [{"common": t.params.common_args, "business": t.params.business_args,
                          "data": data(0, b"\x01\x02")}]
    assert list(conn.sent[0]) == ["common", "business", "data"]
    assert conn.frame_state == 1 and rig.waits() == [0.04]
    t.send_audio_frame(b"\x03")
    assert conn.sent[1] == {"data": data(1, b"\x03")} and conn.frame_state == 1


@pytest.mark.parametrize("state", [1, 2, "x"])
def test_any_other_state_sends_a_later_frame(rig, state):
    t = rig.make()
    conn = t.ws = rig.connection(frame_state=state)
    t.send_audio_frame(b"a")
    assert conn.sent == [{"data": data(1, b"a")}] and conn.frame_state == state


def test_the_frame_states_come_from_the_module(rig, monkeypatch):
    t = rig.make()
    conn = t.ws = rig.connection(frame_state="start")
    monkeypatch.setattr(susurra, "FIRST_FRAME", "start")
    monkeypatch.setattr(susurra, "LATER_FRAME", 7)
    monkeypatch.setattr(susurra, "FINAL_FRAME", 99)   # read by nothing
    t.send_audio_frame(b"a")
    t.send_audio_frame(b"b")
    assert [f["data"]["status"] for f in conn.sent] == ["start", 7] and conn.frame_state == 7


@pytest.mark.parametrize("slot", [None, "closed"])
def test_no_frame_without_an_open_connection(rig, slot):
    t = rig.make()
    t.ws = rig.connection(is_open=False) if slot else None
    assert t.send_audio_frame(b"a") is None and rig.log == []


@pytest.mark.parametrize("chunk, broken, line", [
    ("text", None, 188), (b"a", "json", 195), (b"a", "send", 195), (b"a", "params", 191)])
def test_send_audio_frame_failures(rig, monkeypatch, chunk, broken, line):
    t = rig.make()
    conn = t.ws = rig.connection(frame_state=0)
    if broken == "send":
        conn.fail["send"] = BrokenPipeError()
    elif broken == "params":
        t.params = None
    elif broken:
        monkeypatch.delattr(susurra, broken)
    with pytest.raises(Exception) as info:
        t.send_audio_frame(chunk)
    assert own_entries(info.value) == [entry("send_audio_frame", line)]
    assert conn.frame_state == 0 and rig.waits() == []


def test_the_slot_is_read_once(rig):
    t = rig.make()
    conn = t.ws = rig.connection(frame_state=1)
    original = conn.send
    conn.send = lambda message: (setattr(t, "ws", None), original(message))
    t.send_audio_frame(b"a")
    assert len(conn.sent) == 1 and rig.waits() == [0.04]


# --- send_trigger ---------------------------------------------------------------

def run_trigger(rig, t, passes):
    rig.time.limit = passes
    with pytest.raises(LoopEnded):
        t.send_trigger()


def test_without_a_mark_the_trigger_only_waits(rig):
    t = rig.make()
    run_trigger(rig, t, 4)
    assert rig.log == [("sleep", 0.2)] * 4


@pytest.mark.parametrize("age, acts", [(0.5, False), (0.99, False), (1.0, True), (3, True)])
def test_the_trigger_acts_once_the_span_has_passed(rig, age, acts):
    t = rig.make()      # SENTENCE_PAUSE 0.8: the span is one second
    t.trigger_time = rig.clock.current - datetime.timedelta(seconds=age)
    run_trigger(rig, t, 2)
    if acts:
        assert rig.log == [("sleep", 0.2), ("put", MARKER), ("debug", "pause detected, ending the utterance"),
                           ("sleep", 2)]
        assert t.trigger_time is None
    else:
        assert rig.log == [("sleep", 0.2), ("sleep", 0.2)] and t.trigger_time is not None


@pytest.mark.parametrize("pause, span", [(1, 1.2), (0.3, 0.5), (datetime.timedelta(0), None)])
def test_the_span_is_the_imported_number_plus_a_fifth(rig, monkeypatch, pause, span):
    t = rig.make()
    made = []
    real = datetime.timedelta

    def timedelta(**kwargs):
        made.append(kwargs)
        return real(**kwargs)
    monkeypatch.setattr(susurra, "timedelta", timedelta)
    monkeypatch.setattr(susurra, "SENTENCE_PAUSE", pause)
    t.trigger_time = rig.clock.current
    if span is None:
        with pytest.raises(TypeError) as info:
            run_trigger(rig, t, 2)
        assert own_entries(info.value) == [entry("send_trigger", 228)]
        return
    run_trigger(rig, t, 2)
    assert made == [{"seconds": span}] and type(made[0]["seconds"]) is float


def test_a_mark_cleared_between_the_two_reads_ends_the_trigger(rig, monkeypatch):
    t = rig.make()

    class Clearing:
        def now(self):
            t.trigger_time = None
            return datetime.datetime(2026, 1, 1)
    monkeypatch.setattr(susurra, "datetime", Clearing())
    t.trigger_time = datetime.datetime(2025, 1, 1)
    with pytest.raises(TypeError) as info:
        run_trigger(rig, t, 3)
    assert own_entries(info.value) == [entry("send_trigger", 228)]


def test_any_failure_ends_the_trigger(rig):
    t = rig.make()
    t.trigger_time = rig.clock.current - datetime.timedelta(seconds=5)
    rig.sink.fail["debug"] = OSError
    with pytest.raises(OSError) as info:
        run_trigger(rig, t, 5)
    assert own_entries(info.value) == [entry("send_trigger", 231)]


# --- save_backup ----------------------------------------------------------------

@pytest.mark.parametrize("before, after", [([], ["x"]), (["a"], ["x"]), (["a", "b"], ["b", "x"])])
def test_save_backup_moves_along(before, after):
    backup = list(before)
    assert susurra.save_backup(backup, "x") is None
    assert backup == after


@pytest.mark.parametrize("backup, line", [(None, 246), ("ab", 247), ((), 248)])
def test_save_backup_on_what_is_not_a_list(backup, line):
    with pytest.raises((TypeError, AttributeError)) as info:
        susurra.save_backup(backup, "x")
    assert own_entries(info.value) == [entry("save_backup", line, owner=None)]
