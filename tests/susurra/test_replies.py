"""Replies and sentences: on_message and get_sentences."""

import json

import pytest

from support.susurra_rig import entry, own_entries
from talvora_lib.voice_dictation import susurra


def reply(pieces=("a", "b"), kind="apd", status=1, rg=None, code=0, **extra):
    result = {"sn": 1, "pgs": kind, "ws": [{"bg": 0, "cw": [{"w": p}]} for p in pieces]}
    if rg is not None:
        result["rg"] = rg
    message = {"code": code, "data": {"result": result, "status": status}}
    message.update(extra)
    return json.dumps(message)


class Receiver:
    def __init__(self, fail_at=None):
        self.got = []
        self.fail_at = fail_at

    def put(self, pair):
        if pair[0] == self.fail_at:
            self.fail_at = None
            raise RuntimeError("receiver full")
        self.got.append(pair)


# --- on_message -----------------------------------------------------------------

@pytest.mark.parametrize("message, before, after", [
    (reply(), [None], [None, "ab"]),
    (reply(status=2), [None], [None, "ab", None]),
    (reply(pieces=["a", "b", "c"], kind="rpl", rg=[2, 4]), [None, "x", "y", "z"], [None, "x", None, None, "abc"]),
    (reply(kind="rpl", rg=[1, 1], status=2), [None, "x"], [None, None, "ab", None]),
    (reply(kind="rpl", rg=[]), [None, "x"], [None, "x"]),
    (reply(kind="rpl", rg=[], status=2), [None, "x"], [None, "x", None]),
    (reply(kind="rpl"), [None, "x"], [None, "x"]),
    (reply(kind="other", status=2), [None], [None, None]),
    (reply(kind="rpl", rg=[-2, -1]), [None, "x", "y"], [None, None, None, "ab"]),
    (reply(kind="rpl", rg=(5, 9)), [None, "x"], [None, "x", "ab"]),
    (reply(pieces=[]), [None], [None, ""]),
    (json.dumps({"data": {"result": {"pgs": "apd", "ws": [{"cw": [{"w": "q"}]}]}, "status": 2.0}}), [None],
     [None, "q", None]),                                  # no code: counts as 0
    (reply(code=0.0), [None], [None, "ab"]),
])
def test_replies_update_the_sentence_list(rig, message, before, after):
    t = rig.make()
    t.sentences = list(before)
    assert t.on_message(None, message) is None
    assert t.sentences == after
    assert rig.sink.entries == [("info", "message received, length", len(message))]


@pytest.mark.parametrize("code", [10110, "0", None])
def test_a_non_zero_code_is_reported_and_ignored(rig, code):
    t = rig.make()
    message = reply(code=code)
    t.on_message(None, message)
    assert t.sentences == [None]
    assert rig.sink.entries[1:] == [("info", "the service answered with an error: ", message)]


@pytest.mark.parametrize("message", [None, "null"])
def test_nothing_to_read(rig, message):
    t = rig.make()
    assert t.on_message(None, message) is None
    assert t.sentences == [None]
    assert len(rig.sink.entries) == (0 if message is None else 1)


@pytest.mark.parametrize("message, error, text, line", [
    (5, TypeError, "object of type 'int' has no len()", 106),
    ("not json", json.JSONDecodeError, None, 107),
    ("[1, 2]", AttributeError, "'list' object has no attribute 'get'", 110),
    (json.dumps({"code": 0}), KeyError, "'data'", 114),
    (json.dumps({"data": {"result": {"ws": [{"cw": [{}]}]}}}), KeyError, "'w'", 114),
    (json.dumps({"data": {"result": {"ws": 5}}}), TypeError, "'int' object is not iterable", 114),
    (json.dumps({"data": {"result": {"ws": []}}}), KeyError, "'pgs'", 115),
    (json.dumps({"data": {"result": {"ws": [{"cw": [{"w": 1}]}], "pgs": "apd"}, "status": 1}}),
     TypeError, "sequence item 0: expected str instance, int found", 117),
    (json.dumps({"data": {"result": {"ws": [], "pgs": "apd"}}}), KeyError, "'status'", 118),
    (reply(kind="rpl", rg=[1, 2, 3]), ValueError, "too many values to unpack (expected 2)", 126),
    (reply(kind="rpl", rg=[1]), ValueError, "need more than 1 value to unpack", 126),
    (reply(kind="rpl", rg=5), TypeError, "cannot unpack non-iterable int object", 126),
    (reply(kind="rpl", rg=["a", "b"]), TypeError, 'can only concatenate str (not "int") to str', 128),
    (reply(kind="rpl", rg=[1.5, 2]), TypeError, "'float' object cannot be interpreted as an integer", 128),
    (reply(kind="rpl", rg=[-9, -9]), IndexError, "list assignment index out of range", 130),
])
def test_hostile_replies_are_reported_and_change_nothing(rig, message, error, text, line):
    t = rig.make()
    t.sentences = [None, "x"]
    assert t.on_message(None, message) is None
    report = rig.sink.entries[-1]
    assert report[0] == "error" and report[1] == "failed to read a reply: " and report[3] == message
    assert type(report[2]) is error
    if text is not None:
        assert str(report[2]) == text
    assert own_entries(report[2]) == [entry("on_message", line)]
    assert t.sentences == [None, "x"]


def test_a_replacement_failing_halfway_keeps_what_it_replaced(rig):
    class Picky(list):
        def __setitem__(self, index, value):
            if index == 2:
                raise KeyError(index)
            list.__setitem__(self, index, value)
    t = rig.make()
    t.sentences = Picky([None, "x", "y", "z"])
    t.on_message(None, reply(kind="rpl", rg=[1, 3], status=2))
    assert t.sentences == [None, None, "y", "z"]
    assert own_entries(rig.sink.entries[-1][2]) == [entry("on_message", 130)]


def test_the_sentence_list_is_read_anew_at_each_use(rig):
    t = rig.make()
    first, second = [None, "x", "y"], [None, "p", "q"]

    class Swapping(list):
        def __len__(self):
            t.sentences = second
            return list.__len__(self)
    t.sentences = Swapping(first)
    t.on_message(None, reply(kind="rpl", rg=[1, 1], status=2))
    # The length was taken of the first list, every later use finds the second.
    assert first == [None, "x", "y"] and second == [None, None, "q", "ab", None]


def test_an_error_report_that_fails_leaves_the_method(rig):
    t = rig.make()
    rig.sink.fail["error"] = OSError
    with pytest.raises(OSError) as info:
        t.on_message(None, "not json")
    assert own_entries(info.value) == [entry("on_message", 136)]


# --- get_sentences ----------------------------------------------------------------

def merged(t, rig, result):
    rig.replace_method(t, "process_statements", lambda joined: result)


def test_the_joined_lists_go_to_process_statements(rig):
    t = rig.make()
    t.sentence_archive = [None, "a", None]
    t.sentences = [None, "b"]
    method = rig.replace_method(t, "process_statements", lambda joined: (["s"], True))
    assert t.get_sentences() == [["s", 0]]
    assert rig.log[0] == ("process_statements", [None, "a", None, None, "b"])


def test_without_a_receiver_nothing_is_handed(rig):
    t = rig.make()
    merged(t, rig, (["s0", "s1"], True))
    assert t.get_sentences() == [["s0", 0], ["s1", 1]]
    assert t.handed_indices == {} and rig.sink.entries == []
    t.sentence_receiver = Receiver()
    t.get_sentences()
    assert t.sentence_receiver.got == [(0, 0), (1, 1)]


def test_the_last_index_waits_for_the_end_flag(rig):
    t = rig.make()
    t.sentence_receiver = receiver = Receiver()
    merged(t, rig, (["s0", "s1", "s2"], False))
    assert t.get_sentences() == [["s0", 0], ["s1", 1], ["s2", 2]]
    assert receiver.got == [(0, 0), (1, 1)] and t.handed_indices == {0: True, 1: True}
    assert rig.sink.entries == [("debug", "sentence handed on:", 0), ("debug", "sentence handed on:", 1)]
    merged(t, rig, (["s0", "s1", "s2"], [1]))
    t.get_sentences()
    assert receiver.got == [(0, 0), (1, 1), (2, 2)]


def test_no_sentences(rig):
    t = rig.make()
    t.sentence_receiver = receiver = Receiver()
    merged(t, rig, ([], True))
    assert t.get_sentences() == [] and receiver.got == []


def test_a_failing_hand_over_is_handed_again_later(rig):
    t = rig.make()
    t.sentence_receiver = receiver = Receiver(fail_at=1)
    merged(t, rig, (["a", "b", "c"], True))
    assert t.get_sentences() is None
    assert t.handed_indices == {0: True}
    assert rig.sink.entries[-1] == ("error", "get_sentences failed: receiver full")
    assert t.get_sentences() == [["a", 0], ["b", 1], ["c", 2]]
    assert receiver.got == [(0, 0), (1, 1), (2, 2)]


@pytest.mark.parametrize("result, text", [
    (None, "cannot unpack non-iterable NoneType object"),
    ((["a"],), "need more than 1 value to unpack"),
    ((["a"], True, 3), "too many values to unpack (expected 2)"),
    ((5, True), "object of type 'int' has no len()"),
])
def test_failures_are_reported_and_give_none(rig, result, text):
    t = rig.make()
    merged(t, rig, result)
    assert t.get_sentences() is None
    assert rig.sink.entries == [("error", "get_sentences failed: " + text)]


def test_a_receiver_that_is_false_is_still_a_receiver(rig):
    class Empty(Receiver):
        def __bool__(self):
            return False
    t = rig.make()
    t.sentence_receiver = receiver = Empty()
    merged(t, rig, (["a", "b"], True))
    t.get_sentences()
    assert receiver.got == [(0, 0), (1, 1)]


def test_get_sentences_over_the_real_merging(rig):
    t = rig.make()
    t.sentence_archive = [None, "今天", "天气", None, None]
    t.sentences = [None, "，很好", None, "好"]
    t.sentence_receiver = receiver = Receiver()
    # "好" is dropped (one character), but the input does not end with None:
    # the last kept sentence is not handed on yet.
    assert t.get_sentences() == [["今天天气，", 0], ["很好", 1]]
    assert receiver.got == [(0, 0)]
