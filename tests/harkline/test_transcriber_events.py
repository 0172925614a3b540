"""Recognition events: the listener and the transcriber's five handlers."""

import sys
import types

import pytest

from support.harkline_rig import LISTENER_METHODS, entry, own_entries, quiet
from support.memory import assert_blocks_stay_flat
from support.modules import method_lines, tb_entries
from talvora_host.asr import RecognitionListener
from talvora_lib.voice_dictation import harkline

Listener = harkline.TencentSpeechRecognitionListener
EVENTS = ["on_sentence_begin", "on_recognition_result_change", "on_sentence_end", "on_recognition_complete",
          "on_fail"]
FORWARD_LINES = dict(zip(EVENTS, (46, 49, 52, 55, 58)))


# --- the listener ----------------------------------------------------------------

class Target:
    """Records each forwarded event; any other attribute read is recorded too."""

    def __init__(self, missing=()):
        object.__setattr__(self, "seen", [])
        object.__setattr__(self, "missing", missing)

    def __getattr__(self, name):
        self.seen.append(("read", name))
        if name in self.missing:
            raise AttributeError(name)

        def method(*args, **kwargs):
            self.seen.append((name, args, kwargs))
            return "dropped"
        return method


def test_listener_derives_from_the_client_base_only():
    assert Listener.__bases__ == (RecognitionListener,)
    own = [name for name, value in vars(Listener).items() if callable(value)]
    assert own == ["__init__", "on_recognition_start", *EVENTS]
    assert method_lines(Listener) == LISTENER_METHODS


def test_listener_keeps_only_its_target():
    target = Target()
    listener = Listener(target)
    assert vars(listener) == {"recognizer": target}
    assert target.seen == []


@pytest.mark.parametrize("event", EVENTS)
def test_listener_forwards_the_very_event_to_its_target(event):
    target = Target()
    response = {"result": {"index": 1}}
    assert getattr(Listener(target), event)(response) is None
    assert target.seen == [("read", event), (event, (response,), {})]
    assert target.seen[1][1][0] is response


def test_recognition_start_touches_nothing():
    target = Target()

    class Untouchable:
        def __getattribute__(self, name):
            raise AssertionError(name)

    assert Listener(target).on_recognition_start(Untouchable()) is None
    assert target.seen == []


@pytest.mark.parametrize("event", EVENTS)
def test_a_missing_forwarding_method_fails_only_its_event(event):
    listener = Listener(Target(missing=(event,)))
    with pytest.raises(AttributeError) as caught:
        getattr(listener, event)({})
    assert own_entries(caught.value) == [entry(event, FORWARD_LINES[event], owner="TencentSpeechRecognitionListener")]
    for other in EVENTS:
        if other != event:
            getattr(listener, other)({})
    assert len([s for s in listener.recognizer.seen if s[0] != "read"]) == len(EVENTS) - 1


def test_listener_without_a_target_fails_with_its_own_entry():
    listener = Listener.__new__(Listener)
    with pytest.raises(AttributeError) as caught:
        listener.on_fail({})
    assert tb_entries(caught.value) == [entry("on_fail", 58, owner="TencentSpeechRecognitionListener")]


def test_listener_argument_count():
    with pytest.raises(TypeError) as caught:
        Listener()
    assert str(caught.value) == "__init__() takes exactly 2 positional arguments (1 given)"
    assert tb_entries(caught.value) == [entry("__init__", 39, owner="TencentSpeechRecognitionListener")]


# --- the text events ----------------------------------------------------------------

@pytest.fixture
def recording(rig):
    """A transcriber whose recording method only records."""
    t = rig.make()
    rig.replace_method(t, "update_sentences")
    return t


def recorded(rig):
    return [e[1:] for e in rig.log if e[0] == "update_sentences"]


def kw(index, text, final):
    return ((), {"index": index, "text": text, "is_final": final})


@pytest.mark.parametrize("event, expected", [
    ({"result": {"index": 3, "text": "hello"}}, [kw(3, "hello", False)]),
    ({"result": {"text": "hello"}}, [kw(0, "hello", False)]),
    ({"result": {"index": 2}}, []),
    ({"result": {"index": 2, "text": ""}}, []),
    ({"result": {"index": 2, "text": {}}}, []),
    ({}, []),
    ({"result": {"index": "x", "text": ["not", "a", "text"]}}, [kw("x", ["not", "a", "text"], False)]),
    ({"result": {"index": 1, "text": 0}}, [kw(1, 0, False)]),
])
def test_sentence_begin_records_only_a_usable_text(rig, recording, event, expected):
    assert recording.on_sentence_begin(event) is None
    assert recorded(rig) == expected
    assert [e for e in rig.log if e[0] != "update_sentences"] == []


@pytest.mark.parametrize("event, expected", [
    ({"result": {"index": 3, "text": "hello"}}, [kw(3, "hello", False)]),
    ({}, [kw(0, "", False)]),
    ({"result": {"text": {}}}, [kw(0, {}, False)]),
])
def test_result_change_records_whatever_it_finds(rig, recording, event, expected):
    assert recording.on_recognition_result_change(event) is None
    assert recorded(rig) == expected


class Receiver:
    def __init__(self, log):
        self.log = log

    def put(self, value):
        self.log.append(("put", value))


@pytest.mark.parametrize("event, offset, receiver, expected", [
    ({"result": {"index": 2, "text": "hi"}}, 5, True,
     [("update_sentences", (2, "hi", True), {}), ("info", "sentence end", 2, "row 2"), ("put", 7)]),
    ({"result": {"index": 0, "text": "hi"}}, 0, True,
     [("update_sentences", (0, "hi", True), {}), ("info", "sentence end", 0, "row 0"), ("put", 0)]),
    ({"result": {"index": 1}}, 3, True,
     [("update_sentences", (1, "", True), {}), ("info", "sentence end", 1, "row 1"), ("put", 4)]),
    ({"result": {"index": 1, "text": "hi"}}, 0, False,
     [("update_sentences", (1, "hi", True), {}), ("info", "sentence end", 1, "row 1")]),
    ({"result": {"text": "no index"}}, 0, True, []),
    ({"result": {"index": None, "text": "hi"}}, 0, True, []),
])
def test_sentence_end_records_reports_and_hands_on_the_position(rig, recording, event, offset, receiver, expected):
    t = recording
    t.sentences = [f"row {i}" for i in range(8)]
    t.index_offset = offset
    if receiver:
        t.sentence_receiver = Receiver(rig.log)
    assert t.on_sentence_end(event) is None
    assert rig.log == expected


def test_sentence_end_reads_the_offset_after_recording(rig):
    t = rig.make()
    t.sentence_receiver = Receiver(rig.log)
    rig.replace_method(t, "update_sentences", lambda *a: setattr(t, "index_offset", 10))
    t.sentences = ["row"]
    t.on_sentence_end({"result": {"index": 0, "text": "a"}})
    assert rig.log[-1] == ("put", 10)


def test_text_events_record_through_the_real_method(rig):
    t = rig.make()
    t.sentence_receiver = Receiver(rig.log)
    t.on_sentence_begin({"result": {"index": 1, "text": "hel"}})
    t.on_recognition_result_change({"result": {"index": 1, "text": "hello"}})
    t.on_sentence_end({"result": {"index": 1, "text": "hello."}})
    assert t.sentences == [["", None, False], ["hello.", 1, True]]
    assert rig.log[-2:] == [("info", "sentence end", 1, ["hello.", 1, True]), ("put", 1)]


class _RaisingGet:
    def get(self, key, default):
        raise KeyError(key)


HANDLER_TEXT = {
    "on_sentence_begin": "on_sentence_begin failed: ",
    "on_sentence_end": "on_sentence_end failed: ",
    "on_recognition_result_change": "on_recognition_result_change failed: ",
    "on_fail": "on_fail failed: ",
}
READING = ["on_sentence_begin", "on_sentence_end", "on_recognition_result_change"]


@pytest.mark.parametrize("handler", READING + ["on_fail"])
@pytest.mark.parametrize("event, text", [
    (5, "'int' object has no attribute 'get'"),
    (None, "'NoneType' object has no attribute 'get'"),
    (_RaisingGet(), "'result'"),
    ("text", "'str' object has no attribute 'get'"),
])
def test_hostile_events_are_reported(rig, handler, event, text):
    t = rig.make()
    if handler == "on_fail" and isinstance(event, _RaisingGet):
        text = "'message'"
    assert getattr(t, handler)(event) is None
    assert rig.log == [("error", HANDLER_TEXT[handler] + text)]


@pytest.mark.parametrize("handler", READING)
@pytest.mark.parametrize("nested, text", [
    (5, "'int' object has no attribute 'get'"),
    (["text"], "'list' object has no attribute 'get'"),
])
def test_a_nested_entry_that_is_no_mapping_is_reported(rig, handler, nested, text):
    t = rig.make()
    assert getattr(t, handler)({"result": nested}) is None
    assert rig.log == [("error", HANDLER_TEXT[handler] + text)]


@pytest.mark.parametrize("index, text", [
    ("a", 'can only concatenate str (not "int") to str'),
    ([0], 'can only concatenate list (not "int") to list'),
    (object(), "unsupported operand type(s) for +: 'object' and 'int'"),
    (1.5, "list indices must be integers or slices, not float"),
])
def test_sentence_end_reports_an_index_the_rows_refuse(rig, index, text):
    t = rig.make()
    t.sentence_receiver = Receiver(rig.log)
    assert t.on_sentence_end({"result": {"index": index, "text": "hi"}}) is None
    assert rig.log[-1] == ("error", "on_sentence_end failed: " + text)
    assert ("put",) not in [e[:1] for e in rig.log]


def test_a_failing_notice_of_sentence_end_hands_nothing_on(rig, recording):
    t = recording
    t.sentence_receiver = Receiver(rig.log)
    t.on_sentence_end({"result": {"index": 4, "text": "hi"}})
    assert rig.log == [("update_sentences", (4, "hi", True), {}),
                       ("error", "on_sentence_end failed: list index out of range")]


HANDLER_LINES = {  # the failing line, then the report's line
    "on_sentence_begin": (191, 193), "on_sentence_end": (202, 209), "on_recognition_result_change": (217, 219),
}


@pytest.mark.parametrize("handler", READING)
def test_handlers_let_base_exceptions_through(rig, handler):
    t = rig.make()
    rig.replace_method(t, "update_sentences", lambda *a, **k: (_ for _ in ()).throw(SystemExit(3)))
    with pytest.raises(SystemExit) as caught:
        getattr(t, handler)({"result": {"index": 0, "text": "t"}})
    assert own_entries(caught.value) == [entry(handler, HANDLER_LINES[handler][0])]
    assert rig.log[-1][0] == "update_sentences"


@pytest.mark.parametrize("handler", READING)
def test_a_failing_error_report_leaves_the_handler(rig, handler):
    t = rig.make()
    rig.replace_method(t, "update_sentences", lambda *a, **k: (_ for _ in ()).throw(ValueError("bad")))
    rig.sink.fail["error"] = RuntimeError
    with pytest.raises(RuntimeError) as caught:
        getattr(t, handler)({"result": {"index": 0, "text": "t"}})
    failing, report = HANDLER_LINES[handler]
    assert own_entries(caught.value) == [entry(handler, report)]
    assert own_entries(caught.value.__context__) == [entry(handler, failing)]


# --- the closing events ----------------------------------------------------------------

@pytest.fixture
def armed(rig):
    """A transcriber with a recognizer and both marks set."""
    t = rig.make()
    t.recognizer = rig.recognizer()
    t.trigger_time = t.close_time = rig.clock.current
    return t


@pytest.mark.parametrize("rows, receiver, offset, flags, handed, waits", [
    (0, True, 9, [], [], []),
    (4, True, 4, [False, False, False, True], [("put", 4)], [0.01]),
    (4, False, 4, [False, False, False, False], [], [0.01]),
    (1, True, 1, [True], [("put", 1)], [0.01]),
])
def test_recognition_complete_moves_the_offset_and_finishes_the_last_row(rig, armed, rows, receiver, offset,
                                                                         flags, handed, waits):
    t = armed
    t.index_offset = 9
    t.sentences = [[f"s{i}", i, False] for i in range(rows)]
    kept = list(t.sentences)
    if receiver:
        t.sentence_receiver = Receiver(rig.log)
    assert t.on_recognition_complete({"ignored": True}) is None
    assert (t.trigger_time, t.close_time, t.recognizer) == (None, None, None)
    assert t.index_offset == offset and type(t.index_offset) is int
    assert [row[2] for row in t.sentences] == flags
    assert all(a is b for a, b in zip(t.sentences, kept))
    assert [e for e in rig.log if e[0] == "put"] == handed
    assert rig.time.waits == waits
    assert [e for e in rig.log if e[0] in ("info", "error")] == []


def test_recognition_complete_with_a_final_last_row_hands_nothing_on(rig, armed):
    t = armed
    t.sentences = [["a", 0, False], ["b", 1, True]]
    t.sentence_receiver = Receiver(rig.log)
    t.on_recognition_complete(None)
    assert t.index_offset == 2
    assert [row[2] for row in t.sentences] == [False, True]
    assert rig.log == [("sleep", 0.01)]


def test_recognition_complete_sees_rows_recorded_during_its_wait(rig, armed):
    t = armed
    t.sentences = [["a", 0, True]]
    t.sentence_receiver = Receiver(rig.log)
    rig.time.on_wait = lambda n, s: t.sentences.append(["late", 1, False])
    t.on_recognition_complete(None)
    assert t.sentences == [["a", 0, True], ["late", 1, True]]
    assert t.index_offset == 1 and rig.log[-1] == ("put", 1)


def test_recognition_complete_never_reads_the_event(rig, armed):
    class Untouchable:
        def __getattribute__(self, name):
            raise AssertionError(name)

    armed.on_recognition_complete(Untouchable())
    assert armed.recognizer is None and rig.log == []


@pytest.mark.parametrize("rows, text", [
    (5, "object of type 'int' has no len()"),
    ([[]], "list index out of range"),
    ([("a", 0, False)], "'tuple' object does not support item assignment"),
    ([None], "'NoneType' object is not subscriptable"),
])
def test_recognition_complete_reports_hostile_rows_after_clearing(rig, armed, rows, text):
    t = armed
    t.sentences = rows
    t.sentence_receiver = Receiver(rig.log)
    assert t.on_recognition_complete({}) is None
    assert (t.trigger_time, t.close_time, t.recognizer) == (None, None, None)
    assert rig.log[-1] == ("error", "on_recognition_complete failed: " + text)


def test_a_failing_receiver_is_reported_after_the_row_is_final(rig, armed):
    t = armed
    t.sentences = [["a", 0, False]]
    t.sentence_receiver = object()
    t.on_recognition_complete({})
    assert t.sentences == [["a", 0, True]] and t.index_offset == 1
    assert rig.log[-1] == ("error", "on_recognition_complete failed: 'object' object has no attribute 'put'")


@pytest.mark.parametrize("event, report", [
    ({"message": "quota exceeded"}, "recognition failed: quota exceeded"),
    ({"code": 4008}, "recognition failed: unknown failure"),
    ({"message": 4008}, "recognition failed: 4008"),
    ({"message": None}, "recognition failed: None"),
])
def test_fail_clears_and_reports_the_failure_text(rig, armed, event, report):
    t = armed
    assert t.on_fail(event) is None
    assert (t.trigger_time, t.close_time, t.recognizer) == (None, None, None)
    assert rig.log == [("error", report)]


def test_fail_clears_even_when_the_event_is_hostile(rig, armed):
    armed.on_fail(5)
    assert (armed.trigger_time, armed.close_time, armed.recognizer) == (None, None, None)


@pytest.mark.parametrize("handler, line", [("on_recognition_complete", 229), ("on_fail", 244)])
def test_closing_events_let_base_exceptions_through(rig, armed, handler, line):
    t = armed
    t.sentences = [["a", 0, False]]
    rig.time.on_wait = lambda n, s: (_ for _ in ()).throw(KeyboardInterrupt())

    class Interrupting:
        def get(self, key, default):
            raise KeyboardInterrupt()

    with pytest.raises(KeyboardInterrupt) as caught:
        getattr(t, handler)(Interrupting())
    assert own_entries(caught.value) == [entry(handler, line)]
    assert t.recognizer is None


def test_a_failing_report_of_fail_leaves_it(rig, armed):
    rig.sink.fail["error"] = RuntimeError
    with pytest.raises(RuntimeError) as caught:
        armed.on_fail({"message": "x"})
    assert own_entries(caught.value) == [entry("on_fail", 247)]
    assert own_entries(caught.value.__context__) == [entry("on_fail", 245)]


@pytest.mark.parametrize("handler", EVENTS)
def test_handlers_enter_no_guard(rig, armed, handler):
    rig.replace_method(armed, "update_sentences")
    armed.sentences = [["a", 0, False]]
    armed.sentence_receiver = Receiver(rig.log)
    getattr(armed, handler)({"result": {"index": 0, "text": "t"}})
    assert not [e for e in rig.log if e[-1] in ("enter", "exit")]
    assert rig.log  # the handler did run


@pytest.mark.parametrize("handler, event", [
    ("on_sentence_begin", 5),
    ("on_sentence_begin", {"result": {"index": 0, "text": "x"}}),
    ("on_sentence_end", {"result": {"index": "a", "text": "x"}}),
    ("on_recognition_result_change", {"result": ["no mapping"]}),
    ("on_recognition_complete", None),
    ("on_fail", _RaisingGet()),
])
def test_error_paths_keep_no_memory(rig, handler, event):
    t = quiet(rig, rig.make())
    if handler == "on_recognition_complete":
        t.sentences = [None]
        t.sentence_receiver = object()
    else:
        t.update_sentences = lambda *a, **k: _raise(ValueError("refused"))
    assert_blocks_stay_flat(lambda: getattr(t, handler)(event))


def test_a_failing_forward_keeps_no_memory():
    listener = Listener(object())
    assert_blocks_stay_flat(lambda: listener.on_sentence_end({}))


def _raise(exc):
    raise exc


def test_handlers_report_while_the_caught_exception_is_current(rig):
    t = rig.make()
    seen = []
    t.logger = types.SimpleNamespace(error=lambda text: seen.append(sys.exc_info()[1]))
    try:
        raise KeyError("outer")
    except KeyError as outer:
        t.on_sentence_begin(5)
        # Once the handler is done, the state from before it is back.
        assert sys.exc_info()[1] is outer
    assert isinstance(seen[0], AttributeError)
    assert own_entries(seen[0]) == [entry("on_sentence_begin", 185)]
    assert sys.exc_info() == (None, None, None)


def test_sentence_end_reads_the_sink_before_the_row(rig, recording):
    t = recording
    t.logger = types.SimpleNamespace(error=rig.sink.error)
    t.on_sentence_end({"result": {"index": 7, "text": "hi"}})
    assert rig.log[-1] == ("error", "on_sentence_end failed: 'types.SimpleNamespace' object has no attribute 'info'")


def test_recognition_complete_reads_the_receiver_before_the_offset(rig, armed):
    t = armed
    t.sentences = [["a", 0, False]]
    t.sentence_receiver = object()
    rig.time.on_wait = lambda n, s: delattr(t, "index_offset")
    t.on_recognition_complete({})
    assert rig.log[-1] == ("error", "on_recognition_complete failed: 'object' object has no attribute 'put'")


@pytest.mark.parametrize("ending", ["on_recognition_complete", "on_fail"])
def test_a_later_recognition_never_overwrites_the_rows_of_an_earlier_one(rig, ending):
    t = rig.make()
    for recognition in (1, 2):
        t.recognizer = rig.recognizer()
        for index in (0, 1):
            t.on_sentence_end({"result": {"index": index, "text": f"recognition {recognition} sentence {index + 1}"}})
        getattr(t, ending)({"message": "network lost"})
    assert [row[0] for row in t.sentences] == ["recognition 1 sentence 1", "recognition 1 sentence 2",
                                               "recognition 2 sentence 1", "recognition 2 sentence 2"]
    assert [row[1] for row in t.sentences] == [0, 1, 2, 3]
    assert t.index_offset == 4 and type(t.index_offset) is int


@pytest.mark.parametrize("rows, offset", [([], 7), ([["a", 0, True]], 1)])
def test_fail_moves_the_offset_only_past_rows_that_exist(rig, armed, rows, offset):
    armed.index_offset = 7
    armed.sentences = rows
    armed.on_fail({"message": "x"})
    assert armed.index_offset == offset
    assert rig.log == [("error", "recognition failed: x")]


def test_fail_with_rows_keeps_no_memory(rig):
    t = quiet(rig, rig.make())
    t.sentences = [["a", 0, True], ["b", 1, False]]
    assert_blocks_stay_flat(lambda: t.on_fail({"message": "x"}))
