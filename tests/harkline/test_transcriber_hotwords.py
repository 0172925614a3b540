"""Hot words: set_hotword_list, and the word replacement it feeds."""

import types

import pytest

from support.harkline_rig import entry, own_entries, quiet
from support.memory import assert_blocks_stay_flat
from support.modules import HARKLINE, tb_entries
from talvora_lib.voice_dictation import harkline


@pytest.fixture
def t(rig):
    """A transcriber with both marks armed and a recording stop."""
    transcriber = rig.make()
    transcriber.trigger_time = transcriber.close_time = rig.clock.current
    rig.replace_method(transcriber, "stop", lambda: rig.log.append(
        ("marks at stop", transcriber.trigger_time, transcriber.close_time)))
    return transcriber


WORDS = [f"w{i}" for i in range(150)]


@pytest.mark.parametrize("hotwords, kept", [
    (WORDS, WORDS[:109]),
    (WORDS[:110], WORDS[:109]),
    (WORDS[:109], WORDS[:109]),
    (WORDS[:3], WORDS[:3]),
    ([], []),
    (tuple(WORDS), tuple(WORDS[:109])),
    ("x" * 200, "x" * 109),
])
def test_the_hot_word_list_keeps_at_most_109_words(rig, t, hotwords, kept):
    mapping = {"K": ["k", "kay"]}
    assert t.set_hotword_list(hotwords, mapping) is None
    assert t.hotword_list == kept and type(t.hotword_list) is type(kept)
    assert t.hotword_dict == mapping and t.hotword_dict is not mapping
    assert t.hotword_dict["K"] is not mapping["K"]
    assert rig.log == [
        ("info", f"hot words set: {kept}"),
        ("stop", (), {}),
        ("marks at stop", rig.clock.current, rig.clock.current),
    ]
    assert (t.trigger_time, t.close_time) == (None, None)


def test_the_hot_words_are_copied_deeply(rig, t):
    given = [["nested"]]
    t.set_hotword_list(given, {})
    given[0].append("later")
    assert t.hotword_list == [["nested"]]


def test_no_cut_when_the_copy_gives_none(rig, t):
    copied = []

    def deepcopy(value):
        copied.append(value)
        return None if isinstance(value, list) else value

    rig.monkeypatch.setattr(harkline, "copy", types.SimpleNamespace(deepcopy=deepcopy))
    words, mapping = ["a"], {"b": ["c"]}
    t.set_hotword_list(words, mapping)
    assert copied[0] is words and copied[1] is mapping
    assert t.hotword_list is None and t.hotword_dict is mapping
    assert rig.log[0] == ("info", "hot words set: None")
    assert (t.trigger_time, t.close_time) == (None, None)


def test_set_hotword_list_takes_no_guard(rig, t):
    t.set_hotword_list(["a"], {})
    assert not [e for e in rig.log if len(e) == 2 and e[1] in ("enter", "exit")]


class _NoCopy:
    def __deepcopy__(self, memo):
        raise RuntimeError("cannot copy")


class _NoText:
    def __repr__(self):
        raise RuntimeError("no text")


@pytest.mark.parametrize("hotwords, mapping, kind, text, line, stored", [
    (_NoCopy(), {}, RuntimeError, "cannot copy", 305, ([], {})),
    (["a"], _NoCopy(), RuntimeError, "cannot copy", 306, (["a"], {})),
    (5, {}, TypeError, "'int' object is unsliceable", 308, (5, {})),
    ({"a": 1}, {"m": 1}, TypeError, "unhashable type: 'slice'", 308, ({"a": 1}, {"m": 1})),
    ([_NoText()], {}, RuntimeError, "no text", 309, None),
])
def test_hostile_hot_word_values_leave_with_what_was_stored(rig, t, hotwords, mapping, kind, text, line, stored):
    marks = (t.trigger_time, t.close_time)
    with pytest.raises(kind) as caught:
        t.set_hotword_list(hotwords, mapping)
    assert str(caught.value) == text
    assert own_entries(caught.value) == [entry("set_hotword_list", line)]
    if stored is not None:
        assert (t.hotword_list, t.hotword_dict) == stored
    assert (t.trigger_time, t.close_time) == marks
    assert not [e for e in rig.log if e[0] == "stop"]


@pytest.mark.parametrize("kind", [ValueError, KeyboardInterrupt])
def test_a_failing_stop_leaves_the_marks_set(rig, t, kind):
    rig.replace_method(t, "stop", lambda: (_ for _ in ()).throw(kind("busy")))
    with pytest.raises(kind) as caught:
        t.set_hotword_list(["a"], {})
    assert own_entries(caught.value) == [entry("set_hotword_list", 310)]
    assert t.hotword_list == ["a"]
    assert t.trigger_time is not None and t.close_time is not None


def test_hot_words_reach_the_next_recognizer_and_the_rows(rig):
    t = rig.make()
    t.set_hotword_list(["Talvora", "Harkline"], {"Talvora": ["tall vora", "talvorra"]})
    t.start()
    assert ("recognizer", "set_hotword", "Talvora|10,Harkline|10") in rig.log
    t.update_sentences(0, "ask TALL VORA or talvorra")
    assert t.get_sentences() == [["ask Talvora or Talvora", 0, False]]


# --- word replacement ----------------------------------------------------------------

class _Untested:
    def __bool__(self):
        raise AssertionError("the mapping is not read")


class _Pairs:
    """A mapping that is no dict: walked through its items."""

    def __init__(self, *items):
        self._items = items

    def __bool__(self):
        return True

    def items(self):
        return list(self._items)


@pytest.mark.parametrize("text, mapping", [("", _Untested()), (None, _Untested()), ("abc", {}), ("abc", None)])
def test_nothing_to_do_returns_the_very_text(text, mapping):
    assert harkline.exec_replace_words(text, mapping) is text


@pytest.mark.parametrize("text, mapping, expected", [
    ("say ten cent", {"Tencent": ["ten cent"]}, "say Tencent"),
    ("a b", {"X": "ab"}, "X X"),
    ("abc a.c", {"N": ["a.c"]}, "abc N"),
    ("a", {"B": ["a"], "C": ["b"]}, "C"),
    ("a", {"C": ["b"], "B": ["a"]}, "B"),
    ("keep", {"K": ["", None, 0]}, "keep"),
    ("one two", _Pairs(("1", ["one"]), ["2", ("two",)]), "1 2"),
])
def test_word_replacement(text, mapping, expected):
    assert harkline.exec_replace_words(text, mapping) == expected


def test_no_pattern_is_built_for_a_key_without_words(rig):
    rig.monkeypatch.setattr(harkline, "re", None)
    assert harkline.exec_replace_words("keep", {"K": ["", None]}) == "keep"


class _Growing:
    def __init__(self, mapping):
        self.mapping = mapping

    def __iter__(self):
        self.mapping["new"] = []
        return iter(["w"])


def _growing_dict():
    mapping = {}
    mapping["K"] = _Growing(mapping)
    return mapping


@pytest.mark.parametrize("mapping, kind, text, line", [
    (_growing_dict(), RuntimeError, "dictionary changed size during iteration", 320),
    (_Pairs(("a", ["x"], "extra")), ValueError, "too many values to unpack (expected 2)", 320),
    (_Pairs(("a",)), ValueError, "need more than 1 value to unpack", 320),
    (_Pairs(()), ValueError, "need more than 0 values to unpack", 320),
    ({"K": 5}, TypeError, "'int' object is not iterable", 321),
])
def test_hostile_mappings_fail_with_their_line(mapping, kind, text, line):
    with pytest.raises(kind) as caught:
        harkline.exec_replace_words("text", mapping)
    assert str(caught.value) == text
    assert own_entries(caught.value) == [HARKLINE.entry("exec_replace_words", line)]


@pytest.mark.parametrize("failure, kind", [(ValueError("bad word"), ValueError), (StopIteration(), RuntimeError)])
def test_a_failing_word_function_adds_the_generator_entry(rig, failure, kind):
    def escape(word):
        raise failure

    rig.monkeypatch.setattr(harkline, "re", types.SimpleNamespace(escape=escape, compile=None, IGNORECASE=2))
    with pytest.raises(kind) as caught:
        harkline.exec_replace_words("text", {"K": ["w"]})
    assert own_entries(caught.value) == [HARKLINE.entry("exec_replace_words", 325),
                                         HARKLINE.genexpr_entry(325)]
    if kind is RuntimeError:
        assert str(caught.value) == "generator raised StopIteration"
        assert caught.value.__cause__ is failure


def test_word_replacement_argument_count():
    with pytest.raises(TypeError) as caught:
        harkline.exec_replace_words("text")
    assert str(caught.value) == "exec_replace_words() takes exactly 2 positional arguments (1 given)"
    assert tb_entries(caught.value)[0][2] == 315


@pytest.mark.parametrize("hotwords", [5, [_NoText()], _NoCopy()])
def test_hostile_hot_words_keep_no_memory(rig, hotwords):
    t = quiet(rig, rig.make())
    t.stop = lambda: None
    assert_blocks_stay_flat(lambda: t.set_hotword_list(hotwords, {}))


@pytest.mark.parametrize("mapping", [_Pairs(("a", ["x"], "extra")), {"K": 5}, {"K": ["w"]}])
def test_word_replacement_keeps_no_memory(mapping):
    assert_blocks_stay_flat(lambda: harkline.exec_replace_words("text w", mapping))


def test_the_sink_is_read_before_the_notice_text_is_made(rig, t):
    # self.logger.info(...) reads the logger first: with no logger left and a
    # value whose text form fails, the missing sink is what gets reported.
    class Unprintable:
        def __getitem__(self, index):
            return self

        def __format__(self, spec):
            raise ValueError("no text form")

    t.logger = object()
    with pytest.raises(AttributeError) as caught:
        t.set_hotword_list(Unprintable(), {})
    assert own_entries(caught.value) == [entry("set_hotword_list", 309)]
