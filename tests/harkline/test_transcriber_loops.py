"""The trigger and close loops: send_trigger and actively_close."""

import datetime
import types

import pytest

from support.fakes import LoopEnded
from support.harkline_rig import entry, own_entries, quiet
from support.memory import assert_blocks_stay_flat
from talvora_lib.voice_dictation import harkline

ENTER, EXIT = ("recognizer_lock", "enter"), ("recognizer_lock", "exit")
PAUSE = "pause detected, sending trigger audio"
DONE = "trigger pass done"
CLOSING = "no audio for a while, closing the recognizer"


def seconds(s):
    return datetime.timedelta(seconds=s)


def run(loop, rig, limit):
    """Runs a loop until its limit-th wait ends it."""
    rig.time.limit = limit
    with pytest.raises(LoopEnded) as caught:
        loop()
    return caught.value


def writes(rig):
    return [e[2] for e in rig.log if e[:2] == ("recognizer", "write")]


@pytest.fixture
def spans(rig):
    """Records every span the loops ask for."""
    made = []

    def timedelta(**kwargs):
        made.append(kwargs)
        return datetime.timedelta(**kwargs)

    rig.monkeypatch.setattr(harkline, "timedelta", timedelta)
    return made


# --- send_trigger -------------------------------------------------------------------------

def test_trigger_loop_only_waits_while_its_mark_is_unset(rig, spans):
    t = rig.make()
    t.close_time = rig.clock.current
    err = run(t.send_trigger, rig, 5)
    assert own_entries(err) == [entry("send_trigger", 268)]
    assert rig.log == [("sleep", 0.1)] * 5
    assert rig.clock.calls == 0 and spans == []


@pytest.mark.parametrize("pause, elapsed, acts", [
    (0.8, seconds(1.8), True),
    (0.8, seconds(1.8) - datetime.timedelta(microseconds=1), False),
    (0.8, seconds(100), True),
    (0, seconds(0.2), True),
    (0, seconds(0.199999), False),
    (2, seconds(4.2), True),
    (2, seconds(4.1), False),
])
def test_trigger_loop_acts_once_the_pause_reaches_its_span(rig, spans, pause, elapsed, acts):
    rig.monkeypatch.setattr(harkline, "SENTENCE_PAUSE", pause)
    t = rig.make()
    t.trigger_time = mark = rig.clock.current - elapsed
    run(t.send_trigger, rig, 2)
    assert spans == [{"seconds": 2 * pause + 0.2}]
    assert (t.trigger_time is None) == acts
    if not acts:
        assert t.trigger_time is mark and rig.log == [("sleep", 0.1)] * 2


def test_the_span_number_puts_the_integer_two_on_the_left(rig, spans):
    class Pause:
        def __rmul__(self, other):
            assert other == 2 and type(other) is int
            return 1.0

    rig.monkeypatch.setattr(harkline, "SENTENCE_PAUSE", Pause())
    t = rig.make()
    t.trigger_time = rig.clock.current
    run(t.send_trigger, rig, 2)
    assert spans == [{"seconds": 1.2}]


def test_the_pause_number_is_read_anew_on_every_pass(rig, spans):
    t = rig.make()
    t.trigger_time = rig.clock.current
    rig.time.on_wait = lambda n, s: rig.monkeypatch.setattr(harkline, "SENTENCE_PAUSE", n)
    run(t.send_trigger, rig, 3)
    assert spans == [{"seconds": 2.2}, {"seconds": 4.2}]


@pytest.mark.parametrize("length, sizes", [(0, []), (3200, [3200]), (3201, [3200, 1]), (6400, [3200, 3200])])
def test_trigger_loop_hands_the_trigger_buffer_over_without_waits(rig, length, sizes):
    rig.silence = bytes(range(256)) * 30
    rig.silence = rig.silence[:length]
    t = rig.make()
    t.recognizer = rig.recognizer()
    t.trigger_time = rig.clock.current - seconds(2)
    run(t.send_trigger, rig, 2)
    handed = [("recognizer", "write", rig.silence[i:i + 3200]) for i in range(0, length, 3200)]
    assert [len(h[2]) for h in handed] == sizes
    assert rig.log == [("sleep", 0.1), ("info", PAUSE), ENTER, *handed, EXIT, ("info", DONE), ("sleep", 3)]
    assert t.trigger_time is None


def test_the_trigger_buffer_is_read_again_for_every_slice(rig):
    rig.silence = bytes(6400)
    t = rig.make()
    recognizer = t.recognizer = rig.recognizer()
    recognizer.hooks["write"] = lambda chunk: setattr(t, "silence", b"\1" * 6400)
    t.trigger_time = rig.clock.current - seconds(2)
    run(t.send_trigger, rig, 2)
    assert writes(rig) == [bytes(3200), b"\1" * 3200]


def test_the_slice_size_is_the_module_constant(rig):
    rig.monkeypatch.setattr(harkline, "AUDIO_SLICE_SIZE", 2500)
    t = rig.make()
    t.recognizer = rig.recognizer()
    t.trigger_time = rig.clock.current - seconds(2)
    run(t.send_trigger, rig, 2)
    assert [len(w) for w in writes(rig)] == [2500, 2500, 1400]


@pytest.mark.parametrize("recognizer", ["none", "idle"])
def test_without_a_running_recognizer_the_trigger_is_dropped(rig, recognizer):
    t = rig.make()
    if recognizer != "none":
        t.recognizer = rig.recognizer(status=recognizer)
    t.trigger_time = rig.clock.current - seconds(2)
    run(t.send_trigger, rig, 2)
    assert rig.log == [("sleep", 0.1), ("info", PAUSE), ENTER, EXIT, ("info", DONE), ("sleep", 3)]
    assert t.trigger_time is None


def test_the_trigger_loop_acts_once_per_pause(rig):
    t = rig.make()
    t.recognizer = rig.recognizer()
    rig.time.clock = rig.clock
    t.trigger_time = rig.clock.current
    run(t.send_trigger, rig, 25)
    # 18 passes of 0.1 make the 1.8 s span exactly.
    assert rig.time.waits == [0.1] * 18 + [3] + [0.1] * 6
    assert len(writes(rig)) == 2


def test_a_failed_hand_over_is_reported_and_tried_again(rig):
    t = rig.make()
    recognizer = t.recognizer = rig.recognizer()
    recognizer.fail["write"] = ValueError("refused")
    t.trigger_time = mark = rig.clock.current - seconds(2)
    run(t.send_trigger, rig, 4)
    one_pass = [("sleep", 0.1), ("info", PAUSE), ENTER, ("recognizer", "write", bytes(3200)), EXIT,
                ("error", "sending trigger audio failed: refused"), ("info", DONE), ("sleep", 3)]
    assert rig.log == one_pass * 2
    assert t.trigger_time is mark


def test_a_recognizer_cleared_meanwhile_fails_the_next_slice(rig):
    t = rig.make()
    recognizer = t.recognizer = rig.recognizer()
    recognizer.hooks["write"] = lambda chunk: setattr(t, "recognizer", None)
    t.trigger_time = rig.clock.current - seconds(2)
    run(t.send_trigger, rig, 2)
    assert ("error", "sending trigger audio failed: 'NoneType' object has no attribute 'write'") in rig.log
    assert t.trigger_time is not None


def test_a_swallowing_guard_still_clears_the_trigger_mark(rig):
    t = rig.make()
    recognizer = t.recognizer = rig.recognizer()
    recognizer.fail["write"] = ValueError("refused")
    rig.threading.locks[0].swallow = True
    t.trigger_time = rig.clock.current - seconds(2)
    run(t.send_trigger, rig, 2)
    assert t.trigger_time is None
    assert not [e for e in rig.log if e[0] == "error"]


def test_a_mark_cleared_after_its_test_does_not_end_the_loop(rig):
    t = rig.make()
    t.recognizer = rig.recognizer()
    t.trigger_time = t.close_time = rig.clock.current - seconds(10)

    class Clearing:
        @staticmethod
        def now():
            t.trigger_time = t.close_time = None
            return rig.clock.current

    rig.monkeypatch.setattr(harkline, "datetime", Clearing)
    run(t.send_trigger, rig, 3)
    assert ("info", PAUSE) in rig.log
    t.close_time = rig.clock.current - seconds(10)
    del rig.log[:]
    rig.time.waits.clear()
    run(t.actively_close, rig, 2)
    assert ("info", CLOSING) in rig.log


def _fail_clock(rig, t):
    rig.clock.fail = RuntimeError("no time")


def _fail_span(rig, t):
    rig.monkeypatch.setattr(harkline, "timedelta", lambda **kw: (_ for _ in ()).throw(RuntimeError("no span")))


def _bad_pause(rig, t):
    rig.monkeypatch.setattr(harkline, "SENTENCE_PAUSE", "x")


def _no_pause(rig, t):
    rig.monkeypatch.delattr(harkline, "SENTENCE_PAUSE")


def _fail_notice(text):
    return lambda rig, t: rig.sink.fail.__setitem__(("info", text), RuntimeError)


def _interrupt_write(rig, t):
    t.recognizer.fail["write"] = KeyboardInterrupt()


def _fail_report(rig, t):
    t.recognizer.fail["write"] = ValueError("refused")
    rig.sink.fail["error"] = RuntimeError


@pytest.mark.parametrize("breaks, kind, entries", [
    (_fail_clock, RuntimeError, [272]),
    (_fail_span, RuntimeError, [272]),
    (_bad_pause, TypeError, [272]),
    (_no_pause, NameError, [272]),
    (_fail_notice(PAUSE), RuntimeError, [274]),
    (_fail_notice(DONE), RuntimeError, [285]),
    (_interrupt_write, KeyboardInterrupt, [276, 281]),
    (_fail_report, RuntimeError, [284]),
])
def test_failures_outside_the_handler_end_the_trigger_loop(rig, breaks, kind, entries):
    t = rig.make()
    t.recognizer = rig.recognizer()
    t.trigger_time = rig.clock.current - seconds(2)
    breaks(rig, t)
    rig.time.limit = 10
    with pytest.raises(kind) as caught:
        t.send_trigger()
    assert own_entries(caught.value) == [entry("send_trigger", line) for line in entries]
    assert rig.time.waits == [0.1]


# --- actively_close -----------------------------------------------------------------------

def test_close_loop_only_waits_while_its_mark_is_unset(rig, spans):
    t = rig.make()
    t.trigger_time = rig.clock.current
    err = run(t.actively_close, rig, 4)
    assert own_entries(err) == [entry("actively_close", 290)]
    assert rig.log == [("sleep", 1)] * 4
    assert rig.clock.calls == 0 and spans == []
    assert all(type(w) is int for w in rig.time.waits)


@pytest.mark.parametrize("elapsed, acts", [
    (seconds(6), True), (seconds(6) - datetime.timedelta(microseconds=1), False), (seconds(60), True),
])
def test_close_loop_stops_the_recognizer_after_six_seconds_of_quiet(rig, spans, elapsed, acts):
    t = rig.make()
    t.trigger_time = trigger = rig.clock.current
    t.close_time = mark = rig.clock.current - elapsed
    seen = []
    rig.replace_method(t, "stop", lambda: seen.append((t.trigger_time, t.close_time)))
    run(t.actively_close, rig, 2)
    assert spans[0] == {"seconds": 6} and type(spans[0]["seconds"]) is int
    if acts:
        assert rig.log == [("sleep", 1), ("info", CLOSING), ("stop", (), {}), ("sleep", 3)]
        # The trigger mark is cleared before the call, the close mark after it.
        assert seen == [(None, mark)]
        assert (t.trigger_time, t.close_time) == (None, None)
    else:
        assert rig.log == [("sleep", 1)] * 2
        assert (t.trigger_time, t.close_time) == (trigger, mark)


def test_the_close_loop_acts_once_per_pause(rig):
    t = rig.make()
    rig.replace_method(t, "stop")
    rig.time.clock = rig.clock
    t.close_time = rig.clock.current
    run(t.actively_close, rig, 10)
    assert rig.time.waits == [1] * 6 + [3] + [1] * 3
    assert [e[0] for e in rig.log].count("stop") == 1


def test_a_failed_close_is_reported_and_tried_again(rig):
    t = rig.make()
    t.trigger_time = rig.clock.current
    t.close_time = mark = rig.clock.current - seconds(7)
    rig.replace_method(t, "stop", lambda: (_ for _ in ()).throw(ValueError("busy")))
    run(t.actively_close, rig, 4)
    one_pass = [("sleep", 1), ("info", CLOSING), ("stop", (), {}), ("error", "closing the recognizer failed: busy"),
                ("sleep", 3)]
    assert rig.log == one_pass * 2
    assert (t.trigger_time, t.close_time) == (None, mark)


def test_a_failing_close_notice_is_reported_inside_the_pass(rig):
    t = rig.make()
    t.trigger_time = trigger = rig.clock.current
    t.close_time = rig.clock.current - seconds(7)
    rig.replace_method(t, "stop")
    rig.sink.fail[("info", CLOSING)] = RuntimeError
    run(t.actively_close, rig, 2)
    assert rig.log[-2:] == [("error", f"closing the recognizer failed: {CLOSING}"), ("sleep", 3)]
    assert t.trigger_time is trigger


def test_the_close_loop_stops_through_the_real_stop(rig):
    t = rig.make()
    recognizer = t.recognizer = rig.recognizer()
    recognizer.hooks["stop"] = lambda: setattr(t, "recognizer", None)
    t.close_time = rig.clock.current - seconds(7)
    run(t.actively_close, rig, 2)
    assert rig.log == [("sleep", 1), ("info", CLOSING), ENTER, ("recognizer", "stop"),
                       ("info", "recognizer stopping"), ("info", "recognizer stopped"), EXIT, ("sleep", 3)]


def _interrupt_stop(rig, t):
    rig.replace_method(t, "stop", lambda: (_ for _ in ()).throw(KeyboardInterrupt()))


def _fail_close_report(rig, t):
    rig.replace_method(t, "stop", lambda: (_ for _ in ()).throw(ValueError("busy")))
    rig.sink.fail["error"] = RuntimeError


@pytest.mark.parametrize("breaks, kind, line", [
    (_fail_clock, RuntimeError, 293),
    (_fail_span, RuntimeError, 293),
    (_interrupt_stop, KeyboardInterrupt, 298),
    (_fail_close_report, RuntimeError, 301),
])
def test_failures_outside_the_handler_end_the_close_loop(rig, breaks, kind, line):
    t = rig.make()
    t.close_time = rig.clock.current - seconds(7)
    breaks(rig, t)
    rig.time.limit = 10
    with pytest.raises(kind) as caught:
        t.actively_close()
    assert own_entries(caught.value) == [entry("actively_close", line)]
    assert rig.time.waits == [1]


@pytest.mark.parametrize("loop", ["send_trigger", "actively_close"])
def test_failing_passes_keep_no_memory(rig, loop):
    t = quiet(rig, rig.make(), every=2)
    t.recognizer = types.SimpleNamespace(status=harkline.RUNNING, write=None)
    t.stop = None
    t.trigger_time = t.close_time = rig.clock.current - seconds(10)
    # Each call: one pass whose action fails, then the wait after it ends the loop.
    assert_blocks_stay_flat(getattr(t, loop))


def test_the_trigger_pass_reads_the_state_before_RUNNING(rig):
    t = rig.make()
    t.recognizer = types.SimpleNamespace()
    t.trigger_time = rig.clock.current - seconds(2)
    rig.monkeypatch.delattr(harkline, "RUNNING")
    run(t.send_trigger, rig, 2)
    assert ("error", "sending trigger audio failed: 'types.SimpleNamespace' object has no attribute 'status'") \
        in rig.log


def test_the_span_maker_is_looked_up_before_its_number_is_made(rig):
    t = rig.make()
    t.trigger_time = rig.clock.current
    rig.monkeypatch.delattr(harkline, "timedelta")
    rig.monkeypatch.setattr(harkline, "SENTENCE_PAUSE", "x")
    with pytest.raises(NameError) as caught:
        t.send_trigger()
    assert str(caught.value) == "name 'timedelta' is not defined"
    assert own_entries(caught.value) == [entry("send_trigger", 272)]
