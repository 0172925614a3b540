"""The connection's lifecycle: valify_ws, start_new_ws, close_ws and the
handlers on_open, on_error and on_close."""

import json
import ssl
import threading

import pytest

from support.fakes import LoopEnded, RecordingLock, failing
from support.susurra_rig import entry, own_entries
from talvora_lib.voice_dictation import susurra


def calls(rig, *names):
    return [e for e in rig.log if e[0] in names]


# --- valify_ws ----------------------------------------------------------------

@pytest.fixture
def replaced(rig):
    """A transcriber whose three methods that valify_ws calls record."""
    return rig.make_recording("close_ws", "start_new_ws", "send_audio_frame")


@pytest.mark.parametrize("slot, goes_on, replays", [
    (dict(is_open=True, audio_count=52.99), False, False),
    (dict(is_open=1, audio_count=52), False, False),        # 1 == True
    (dict(is_open=True, audio_count=53), True, True),
    (dict(is_open=True, audio_count=53.0), True, True),
    (dict(is_open=True, audio_count=80), True, True),
    (dict(is_open=False, audio_count=0), True, False),
    (dict(is_open="yes", audio_count=0), True, False),      # true, but not equal to True
    (None, True, False),
])
def test_valify_ws_decides_from_the_slot(rig, replaced, slot, goes_on, replays):
    t = replaced
    conn = rig.connection(**slot) if slot else None
    t.ws = conn
    buffered = [b"x" * 6000]
    t.replay_buffer = buffered
    assert t.valify_ws() is None
    if not goes_on:
        assert rig.log == [] and t.replay_buffer is buffered and t.trigger_time is None
        return
    lock = t.ws_lock
    expected = [("close_ws", conn), ("ws_lock", "enter"), ("start_new_ws",)]
    if replays:
        expected += [("send_audio_frame", b"x" * 5120), ("sleep", 0.04), ("send_audio_frame", b"x" * 880),
                     ("sleep", 0.04), ("debug", "replayed the buffered audio on the new connection")]
    expected += [("ws_lock", "exit")]
    assert rig.log == expected
    assert t.trigger_time == rig.clock.value(1)
    assert t.replay_buffer == [] and t.replay_buffer is not buffered
    assert lock.exits == [(None, None)]


@pytest.mark.parametrize("items, slices", [
    ([], []),
    ([b""], []),
    ([b"a" * 10240], [5120, 5120]),
    ([b"a" * 5121], [5120, 1]),
    ([b"a" * 100, b"b" * 5120], [100, 5120]),
])
def test_replay_cuts_every_buffered_item(rig, replaced, items, slices):
    t = replaced
    t.ws = rig.connection(audio_count=53)
    t.replay_buffer = list(items)
    t.valify_ws()
    sent = [len(e[1]) for e in calls(rig, "send_audio_frame")]
    assert sent == slices
    assert rig.waits() == [0.04] * len(slices)
    assert calls(rig, "debug") == [("debug", "replayed the buffered audio on the new connection")]


def test_the_slice_size_is_read_from_the_instance(rig, replaced):
    t = replaced
    t.ws = rig.connection(audio_count=60)
    t.replay_buffer = [bytes(range(10))]
    t.slice_size = 4
    t.valify_ws()
    assert [e[1] for e in calls(rig, "send_audio_frame")] == [bytes(range(4)), bytes(range(4, 8)), bytes([8, 9])]


@pytest.mark.parametrize("fail_at, line, buffer_kept", [
    ("close_ws", 53, True), ("clock", 54, True), ("start_new_ws", 56, True), ("send_audio_frame", 61, True),
])
def test_valify_ws_failures(rig, replaced, fail_at, line, buffer_kept):
    t = replaced
    t.ws = rig.connection(audio_count=53)
    t.replay_buffer = [b"q" * 10]
    if fail_at == "clock":
        rig.clock.fail = OSError("clock")
    else:
        rig.replace_method(t, fail_at, failing(OSError(fail_at)))
    with pytest.raises(OSError) as info:
        t.valify_ws()
    # The guard's entry comes first: it was added last, as the host does.
    rows = ([entry("valify_ws", 55)] if line > 55 else []) + [entry("valify_ws", line)]
    assert own_entries(info.value) == rows
    assert t.replay_buffer == [b"q" * 10]


def test_a_guard_that_answers_true_drops_the_failure(rig, replaced):
    t = replaced
    t.ws = None
    t.ws_lock = RecordingLock(rig.log, name="ws_lock", swallow=True)
    rig.replace_method(t, "start_new_ws", failing(OSError("no connection")))
    t.replay_buffer = [b"kept"]
    assert t.valify_ws() is None
    assert type(t.ws_lock.exits[0][1]) is OSError
    assert own_entries(t.ws_lock.exits[0][1]) == [entry("valify_ws", 56)]
    assert t.replay_buffer == [b"kept"]


def test_unsliceable_replay_item(rig, replaced):
    class Sized:
        def __len__(self):
            return 3

    t = replaced
    t.ws = rig.connection(audio_count=53)
    t.replay_buffer = [Sized()]
    with pytest.raises(TypeError) as info:
        t.valify_ws()
    assert str(info.value) == "'Sized' object is unsliceable"
    assert own_entries(info.value) == [entry("valify_ws", 55), entry("valify_ws", 60)]


# --- start_new_ws -------------------------------------------------------------

def opens_after(rig, t, passes):
    """Makes the fake wait open the slot's connection after `passes` waits."""
    def on_wait(n, seconds):
        if n == passes:
            t.ws.is_open = True
    rig.time.on_wait = on_wait


@pytest.mark.parametrize("passes", [1, 3])
def test_start_new_ws_makes_runs_and_waits_for_the_connection(rig, passes):
    t = rig.make()
    opens_after(rig, t, passes)
    assert t.start_new_ws() is None
    conn = rig.websocket.made[0]
    assert t.ws is conn and conn.url == t.url
    assert {k: (v.__self__, v.__name__) for k, v in conn.callbacks.items()} == {
        "on_message": (t, "on_message"), "on_error": (t, "on_error"), "on_close": (t, "on_close")}
    assert (conn.on_open.__self__, conn.on_open.__name__) == (t, "on_open")
    assert (conn.frame_state, conn.audio_count, type(conn.audio_count)) == (0, 0, int)
    runner = rig.threading.runners[0]
    assert runner.target == conn.run_forever and conn.runner is runner
    # The runner's options ask for the certificate and its host name checked.
    assert runner.kwargs == {"sslopt": {"cert_reqs": ssl.CERT_REQUIRED}}
    head = [("WebSocketApp", t.url, ("on_message", "on_error", "on_close")), ("Thread", ("target", "kwargs")),
            ("runner start",)]
    assert rig.log == head + [("sleep", 0.2), ("info", "waiting for the connection to open")] * passes
    assert t.trigger_time == rig.clock.value(passes)


def test_start_new_ws_does_not_wait_for_an_open_connection(rig):
    t = rig.make()
    rig.threading.on_start = lambda runner: setattr(t.ws, "is_open", True)
    t.start_new_ws()
    assert rig.waits() == [] and t.trigger_time is None and rig.sink.entries == []


def test_the_frame_state_comes_from_the_module(rig, monkeypatch):
    t = rig.make()
    monkeypatch.setattr(susurra, "FIRST_FRAME", "first")
    rig.threading.on_start = lambda runner: setattr(t.ws, "is_open", True)
    t.start_new_ws()
    assert t.ws.frame_state == "first"


def test_a_connection_cleared_while_waiting_ends_the_wait(rig):
    t = rig.make()

    def on_wait(n, seconds):
        if n == 2:
            t.on_error(t.ws, "refused")
    rig.time.on_wait = on_wait
    with pytest.raises(AttributeError) as info:
        t.start_new_ws()
    assert str(info.value) == "'NoneType' object has no attribute 'is_open'"
    assert own_entries(info.value) == [entry("start_new_ws", 74)]


class ContendedLock(RecordingLock):
    """The guard; `contended` is set when a thread other than the one that
    made it starts to enter it."""

    def __init__(self, log):
        super().__init__(log, name="ws_lock")
        self.maker = threading.get_ident()
        self.contended = threading.Event()

    def __enter__(self):
        if threading.get_ident() != self.maker:
            self.contended.set()
        return super().__enter__()


@pytest.mark.parametrize("handler, report", [("on_error", ("warning", "connection failed: refused")),
                                             ("on_close", ("info", "connection closed"))])
def test_a_connection_that_ends_while_valify_ws_holds_the_guard(rig, handler, report):
    t = rig.make()
    t.ws_lock = lock = ContendedLock(rig.log)
    t.replay_buffer = buffer = [b"kept"]
    rig.time.limit = 3  # a wait that never ends is stopped here, failing the test
    threads = []

    def fail_on_another_thread(runner):
        # The client reports the failure on its own thread, whose handler
        # then waits for the guard that valify_ws holds.
        args = (t.ws, "refused") if handler == "on_error" else (t.ws,)
        threads.append(threading.Thread(target=getattr(t, handler), args=args))
        threads[0].start()
        assert lock.contended.wait(10)
    rig.threading.on_start = fail_on_another_thread

    with pytest.raises(ConnectionError) as info:
        t.valify_ws()
    threads[0].join(10)
    assert str(info.value) == "the connection closed before it opened"
    assert own_entries(info.value) == [entry("valify_ws", 55), entry("valify_ws", 56), entry("start_new_ws", 74)]
    assert lock.exits[0] == (ConnectionError, info.value)
    conn = rig.websocket.made[0]
    assert (conn.is_open, conn.has_ended) == (False, True)
    # No wait; the handler cleared the slot once valify_ws had left the
    # guard, then reported; the replay buffer keeps its items.
    assert rig.waits() == [] and t.ws is None and t.replay_buffer is buffer == [b"kept"]
    assert [e for e in rig.log if e[0] in ("ws_lock", "warning", "info")] == [
        ("ws_lock", "enter"), ("ws_lock", "exit"), ("ws_lock", "enter"), ("ws_lock", "exit"), report]


def test_a_failing_constructor_keeps_the_slot(rig):
    t = rig.make()
    old = t.ws = rig.connection()
    rig.websocket.fail = ConnectionError("no")
    with pytest.raises(ConnectionError) as info:
        t.start_new_ws()
    assert t.ws is old and own_entries(info.value) == [entry("start_new_ws", 67)]


# --- close_ws -----------------------------------------------------------------

FINAL = {"data": {"status": 2, "format": "audio/L16;rate=16000", "audio": "", "encoding": "raw"}}


@pytest.mark.parametrize("given", [None, "closed"])
def test_close_ws_does_nothing_without_an_open_connection(rig, given):
    t = rig.make()
    conn = rig.connection(is_open=False) if given else None
    t.ws = rig.connection()
    assert t.close_ws(conn) is None
    assert rig.log == []


@pytest.mark.parametrize("same", [True, False])
def test_close_ws_sends_the_final_frame_closes_the_slot_and_waits(rig, same):
    t = rig.make()
    given = rig.connection()
    current = given if same else rig.connection()
    t.ws = current

    def on_wait(n, seconds):
        if n == 3:
            given.is_open = False
    rig.time.on_wait = on_wait
    assert t.close_ws(given) is None
    assert given.sent == [FINAL] and list(given.sent[0]["data"]) == ["status", "format", "audio", "encoding"]
    assert current.sent == ([FINAL] if same else [])
    assert [e[0] for e in rig.log] == ["send", "sleep", "close", "sleep", "sleep"]
    assert rig.waits() == [1, 0.1, 0.1]
    assert calls(rig, "close") == [("close", current)]


class Runner:
    """The thread that runs a connection's client: alive until `stop`."""

    def __init__(self):
        self.alive = True

    def is_alive(self):
        return self.alive


@pytest.mark.parametrize("stops_after, reports", [
    (0, None),          # stopped by the time close() returns
    (2, None),
    (2, "on_close"),    # reported, then stopped: no second on_close
    (2, "on_error"),
])
def test_close_ws_ends_a_connection_whose_client_stopped(rig, stops_after, reports):
    t = rig.make()
    given = t.ws = rig.connection()
    given.runner = runner = Runner()
    archive = t.sentence_archive
    t.sentences.append("heard")

    def close():
        rig.log.append(("close", given))
        if stops_after == 0:
            runner.alive = False
    given.close = close

    def on_wait(n, seconds):
        if n == 1 + stops_after:
            if reports == "on_close":
                t.on_close(given)
            elif reports == "on_error":
                t.on_error(given, "reset")
            runner.alive = False
    rig.time.on_wait = on_wait
    rig.time.limit = 10  # a wait that never ends is stopped here, failing the test
    assert t.close_ws(given) is None
    assert rig.waits() == [1] + [0.1] * stops_after
    # Ended once, as on_close leaves it, whoever ended it.
    assert (given.is_open, given.has_ended, t.ws) == (False, True, None)
    notices = [e for e in rig.log if e[0] in ("info", "warning")]
    if reports == "on_error":
        assert notices == [("warning", "connection failed: reset")]
        assert t.sentences == [None, "heard"] and archive == [None]
    else:
        assert notices == [("info", "connection closed")]
        assert t.sentences == [None] and t.sentence_archive is archive == [None, None, "heard", None]


def test_close_ws_ends_a_stopped_client_through_on_close(rig):
    t = rig.make()
    given = t.ws = rig.connection()
    given.runner = Runner()
    given.runner.alive = False
    rig.replace_method(t, "on_close", failing(OSError("on_close")))
    rig.time.limit = 10
    with pytest.raises(OSError) as info:
        t.close_ws(given)
    assert own_entries(info.value) == [entry("close_ws", 101)]
    assert [e[0] for e in rig.log] == ["send", "sleep", "close", "on_close"]


def test_close_ws_fails_when_the_slot_was_cleared_meanwhile(rig):
    t = rig.make()
    given = t.ws = rig.connection()
    rig.time.on_wait = lambda n, s: t.on_close(given)
    with pytest.raises(AttributeError) as info:
        t.close_ws(given)
    assert own_entries(info.value) == [entry("close_ws", 98)]
    assert given.sent == [FINAL]


@pytest.mark.parametrize("broken, line", [("base64", 91), ("json", 93), ("send", 93)])
def test_close_ws_failures(rig, monkeypatch, broken, line):
    t = rig.make()
    given = t.ws = rig.connection()
    if broken == "send":
        given.fail["send"] = BrokenPipeError("gone")
    else:
        monkeypatch.delattr(susurra, broken)
    with pytest.raises(Exception) as info:
        t.close_ws(given)
    assert own_entries(info.value) == [entry("close_ws", line)]
    assert rig.waits() == []


# --- on_open, on_error, on_close ------------------------------------------------

def test_on_open_marks_the_connection_open(rig):
    t = rig.make()
    conn = rig.connection(is_open=False)
    assert t.on_open(conn) is None
    assert conn.is_open is True and t.ws is None
    assert rig.sink.entries == [("info", "connection open")]


@pytest.mark.parametrize("current", ["same", "other"])
def test_on_error_clears_its_own_slot_under_the_guard_and_reports(rig, current):
    t = rig.make()
    conn = rig.connection()
    other = rig.connection()
    t.ws = conn if current == "same" else other
    assert t.on_error(conn, ConnectionResetError("reset by peer")) is None
    # A slot that holds another connection keeps it.
    assert conn.is_open is False and t.ws is (None if current == "same" else other)
    assert rig.log == [("ws_lock", "enter"), ("ws_lock", "exit"),
                       ("warning", "connection failed: reset by peer")]


def test_on_close_moves_the_sentences_and_clears_the_slot(rig):
    t = rig.make()
    conn = t.ws = rig.connection()
    archive = t.sentence_archive
    t.sentences.extend(["a", "b"])
    assert t.on_close(conn) is None
    assert t.sentence_archive is archive and archive == [None, None, "a", "b", None]
    assert t.sentences == [None] and t.ws is None and conn.is_open is False
    assert rig.log == [("ws_lock", "enter"), ("ws_lock", "exit"), ("info", "connection closed")]
    t.on_close(conn)
    assert archive == [None, None, "a", "b", None, None, None]


@pytest.mark.parametrize("handler", ["on_error", "on_close"])
def test_a_handler_for_a_replaced_connection_leaves_the_new_one_alone(rig, handler):
    t = rig.make()
    old = rig.connection()
    new = t.ws = rig.connection()
    archive = t.sentence_archive
    t.sentences.append("the new connection's")
    args = (old, "refused") if handler == "on_error" else (old,)
    assert getattr(t, handler)(*args) is None
    assert (old.is_open, old.has_ended) == (False, True)
    assert t.ws is new and new.is_open is True and not hasattr(new, "has_ended")
    assert t.sentences == [None, "the new connection's"] and t.sentence_archive is archive == [None]
    assert [e[0] for e in rig.log] == ["ws_lock", "ws_lock", "warning" if handler == "on_error" else "info"]


def test_on_close_on_a_fresh_transcriber(rig):
    t = rig.make()
    t.on_close(rig.connection())
    assert t.sentence_archive == [None, None, None] and t.sentences == [None]
    t.on_close(rig.connection())
    assert t.sentence_archive == [None] * 5


def test_a_failure_moving_the_sentences_leaves_the_slot(rig):
    t = rig.make()
    conn = t.ws = rig.connection()
    t.sentences = None
    with pytest.raises(AttributeError) as info:
        t.on_close(conn)
    assert own_entries(info.value) == [entry("on_close", 145)]
    assert t.ws is conn and conn.is_open is True


@pytest.mark.parametrize("handler, line", [("on_error", 141), ("on_close", 150)])
def test_a_failure_inside_the_handlers_guard(rig, handler, line):
    t = rig.make()
    conn = rig.connection()
    args = (conn, "e") if handler == "on_error" else (conn,)
    t.ws_lock = RecordingLock(rig.log, name="ws_lock")
    # A slot that cannot be written.
    rig.monkeypatch.setattr(susurra.XFStreamTranscriber, "ws", property(lambda self: None), raising=False)
    with pytest.raises(AttributeError) as info:
        getattr(t, handler)(*args)
    assert own_entries(info.value) == [entry(handler, line - 1), entry(handler, line)]
    t.ws_lock.swallow = True
    assert getattr(t, handler)(*args) is None
    assert rig.sink.entries[-1][0] == ("warning" if handler == "on_error" else "info")
