"""The sentence rows: update_sentences and get_sentences."""

import collections
import types

import pytest

from support.fakes import SwallowingLock
from support.harkline_rig import entry, own_entries, quiet
from support.memory import assert_blocks_stay_flat
from support.modules import tb_entries
from talvora_lib.voice_dictation import harkline

ENTER, EXIT = ("sentences_lock", "enter"), ("sentences_lock", "exit")
PLACEHOLDER = ["", None, False]


@pytest.fixture
def t(rig):
    """A transcriber whose word replacement marks what it was given."""
    transcriber = rig.make()

    def replace(text, mapping):
        rig.log.append(("exec_replace_words", text, mapping))
        return f"<{text}>"

    rig.monkeypatch.setattr(harkline, "exec_replace_words", replace)
    return transcriber


@pytest.mark.parametrize("rows, offset, args, expected", [
    (0, 0, (0, "a"), [["<a>", 0, False]]),
    (0, 0, (2, "a", True), [PLACEHOLDER, PLACEHOLDER, ["<a>", 2, True]]),
    (3, 3, (0, "a", True), ["r0", "r1", "r2", ["<a>", 3, True]]),
    (3, 0, (1, "a", "yes"), ["r0", ["<a>", 1, "yes"], "r2"]),
    (2, 1, (3, "a"), ["r0", "r1", PLACEHOLDER, PLACEHOLDER, ["<a>", 4, False]]),
    (3, 0, (-1, "a"), ["r0", "r1", ["<a>", -1, False]]),
    (3, 1, (-4, "a"), [["<a>", -3, False], "r1", "r2"]),
])
def test_a_store_grows_the_rows_and_writes_the_row_in_place(rig, t, rows, offset, args, expected):
    t.sentences = [[f"r{i}", i, False] for i in range(rows)]
    before = list(t.sentences)
    t.index_offset = offset
    assert t.update_sentences(*args) is None
    # Rows that were there are the same objects, whatever was written to them.
    assert all(a is b for a, b in zip(t.sentences, before))
    assert [row if isinstance(row, list) and row[0] != f"r{i}" else f"r{i}"
            for i, row in enumerate(t.sentences)] == expected


def test_the_stored_row_object_stays_the_same(rig, t):
    t.update_sentences(1, "first")
    row = t.sentences[1]
    t.update_sentences(1, "second", True)
    assert t.sentences[1] is row and row == ["<second>", 1, True]
    assert len(t.sentences) == 2
    assert t.sentences[0] is not t.sentences[1]


def test_each_placeholder_row_is_a_new_list(rig, t):
    t.update_sentences(3, "x")
    assert len({id(row) for row in t.sentences}) == 4


def test_the_order_of_one_store(rig, t):
    t.hotword_dict = mapping = {"K": ["k"]}
    t.index_offset = 1
    t.update_sentences(index=1, text="hi", is_final=True)
    assert rig.log == [
        ("info", "update sentence: index 1, text hi, final True"),
        ENTER,
        ("exec_replace_words", "hi", mapping),
        EXIT,
    ]
    assert rig.log[2][2] is mapping
    assert t.sentences == [PLACEHOLDER, PLACEHOLDER, ["<hi>", 2, True]]


def test_the_notice_shows_the_values_as_given(rig, t):
    t.index_offset = 5
    t.update_sentences(0, 42)
    assert rig.log[0] == ("info", "update sentence: index 0, text 42, final False")


def test_the_real_word_replacement_uses_the_hot_word_mapping(rig):
    t = rig.make()
    t.hotword_dict = {"Tencent": ["ten cent", "tensent"]}
    t.update_sentences(0, "ask TENSENT and ten cent")
    assert t.sentences == [["ask Tencent and Tencent", 0, False]]


def test_the_offset_is_read_once_inside_the_guard(rig, t):
    reads = []

    class Offset(int):
        def __radd__(self, other):
            reads.append(other)
            return other + int(self)

    t.index_offset = Offset(2)
    t.update_sentences(1, "a")
    assert reads == [1]
    assert t.sentences[3] == ["<a>", 3, False]


def _unaddable(rig, t):
    return ("a", "x")


@pytest.mark.parametrize("index, offset, kind, text, line, rows_after", [
    ("a", 0, TypeError, 'can only concatenate str (not "int") to str', 252, 0),
    (None, 0, TypeError, "unsupported operand type(s) for +: 'NoneType' and 'int'", 252, 0),
    (1.5, 0, TypeError, "list indices must be integers or slices, not float", 257, 2),
    (-3, 0, IndexError, "list index out of range", 257, 0),
    (0, "1", TypeError, "unsupported operand type(s) for +: 'int' and 'str'", 252, 0),
    ("1", "1", TypeError, "'<=' not supported between instances of 'int' and 'str'", 253, 0),
])
def test_a_failing_store_leaves_through_the_guard(rig, t, index, offset, kind, text, line, rows_after):
    t.index_offset = offset
    with pytest.raises(kind) as caught:
        t.update_sentences(index, "a")
    assert str(caught.value) == text
    assert tb_entries(caught.value) == [entry("update_sentences", 251), entry("update_sentences", line)]
    assert t.sentences == [PLACEHOLDER] * rows_after
    assert rig.log[-1] == EXIT
    assert rig.threading.locks[1].exits == [(kind, caught.value)]


def test_a_failing_word_replacement_keeps_the_placeholders(rig, t):
    t.sentences = [row := ["old", 0, True]]

    def replace(text, mapping):
        raise ValueError("no replacement")

    rig.monkeypatch.setattr(harkline, "exec_replace_words", replace)
    with pytest.raises(ValueError) as caught:
        t.update_sentences(2, "a")
    assert own_entries(caught.value) == [entry("update_sentences", 251), entry("update_sentences", 256)]
    assert t.sentences == [row, PLACEHOLDER, PLACEHOLDER] and row == ["old", 0, True]


@pytest.mark.parametrize("fails_at, row", [
    ("text", ["", None, False]),
    ("position", ["<a>", None, False]),
])
def test_a_row_keeps_what_was_written_before_a_failure(rig, t, fails_at, row):
    class Row(list):
        def __setitem__(self, key, value):
            if (key, fails_at) in ((0, "text"), (1, "position")):
                raise RuntimeError("read-only")
            super().__setitem__(key, value)

    t.sentences = [Row(["", None, False])]
    with pytest.raises(RuntimeError) as caught:
        t.update_sentences(0, "a", True)
    line = 257 if fails_at == "text" else 258
    assert own_entries(caught.value) == [entry("update_sentences", 251), entry("update_sentences", line)]
    assert t.sentences[0] == row


def test_a_swallowing_guard_drops_the_failure(rig, t):
    rig.threading.locks[1].swallow = True
    assert t.update_sentences("a", "x") is None
    assert rig.log[-2:] == [ENTER, EXIT] and t.sentences == []


def test_a_failing_notice_stores_nothing(rig, t):
    rig.sink.fail["info"] = RuntimeError
    with pytest.raises(RuntimeError) as caught:
        t.update_sentences(0, "a")
    assert tb_entries(caught.value)[0] == entry("update_sentences", 250)
    assert ENTER not in rig.log and t.sentences == []


# --- get_sentences --------------------------------------------------------------------

def test_get_sentences_returns_a_deep_copy_made_inside_the_guard(rig):
    t = rig.make()
    t.sentences = [["a", 0, True], ["b", 1, False]]
    copied = t.get_sentences()
    assert copied == t.sentences
    assert copied is not t.sentences and copied[0] is not t.sentences[0]
    assert rig.log == [ENTER, EXIT]


def test_get_sentences_hands_out_what_the_copy_function_gives(rig):
    t = rig.make()
    result = object()

    def deepcopy(value):
        rig.log.append(("deepcopy", value))
        return result

    rig.monkeypatch.setattr(harkline, "copy", types.SimpleNamespace(deepcopy=deepcopy))
    assert t.get_sentences() is result
    assert rig.log == [ENTER, ("deepcopy", t.sentences), EXIT]
    assert rig.log[1][1] is t.sentences


def test_get_sentences_of_empty_rows(rig):
    t = rig.make()
    assert t.get_sentences() == []


def test_a_swallowed_copy_failure_leaves_sentences_unbound(rig):
    t = rig.make()
    rig.threading.locks[1].swallow = True
    rig.monkeypatch.setattr(harkline, "copy", types.SimpleNamespace(deepcopy=None))
    with pytest.raises(UnboundLocalError) as caught:
        t.get_sentences()
    assert str(caught.value) == "local variable 'sentences' referenced before assignment"
    assert tb_entries(caught.value) == [entry("get_sentences", 264)]
    assert rig.log == [ENTER, EXIT]


def test_a_copy_failure_leaves_through_the_guard(rig):
    t = rig.make()
    rig.monkeypatch.setattr(harkline, "copy", types.SimpleNamespace(deepcopy=None))
    with pytest.raises(TypeError) as caught:
        t.get_sentences()
    assert str(caught.value) == "'NoneType' object is not callable"
    assert tb_entries(caught.value) == [entry("get_sentences", 262), entry("get_sentences", 263)]


@pytest.mark.parametrize("path", ["unaddable index", "unindexable index", "swallowed copy"])
def test_error_paths_keep_no_memory(rig, path):
    t = quiet(rig, rig.make())
    t.sentences = [["a", 0, False]] * 3
    calls = {
        "unaddable index": lambda: t.update_sentences("a", "x"),
        "unindexable index": lambda: t.update_sentences(0.5, "x"),
        "swallowed copy": t.get_sentences,
    }
    if path == "swallowed copy":
        t.sentences_lock = SwallowingLock()
        rig.monkeypatch.setattr(harkline, "copy", types.SimpleNamespace(deepcopy=None))
    assert_blocks_stay_flat(calls[path])


def test_rows_of_another_kind_grow_through_their_own_append(rig, t):
    class Rows(collections.UserList):
        def append(self, row):
            rig.log.append(("append", list(row)))
            super().append(row)

    t.sentences = Rows()
    t.update_sentences(1, "a")
    assert [e for e in rig.log if e[0] == "append"] == [("append", PLACEHOLDER)] * 2
    assert list(t.sentences) == [PLACEHOLDER, ["<a>", 1, False]]


def test_rows_without_an_append_fail_with_the_attribute_error(rig, t):
    t.sentences = ()
    with pytest.raises(AttributeError) as caught:
        t.update_sentences(0, "a")
    assert str(caught.value) == "'tuple' object has no attribute 'append'"
    assert own_entries(caught.value) == [entry("update_sentences", 251), entry("update_sentences", 254)]


def test_the_word_replacement_is_looked_up_before_the_mapping(rig):
    t = rig.make()
    del t.hotword_dict
    rig.monkeypatch.delattr(harkline, "exec_replace_words")
    with pytest.raises(NameError) as caught:
        t.update_sentences(0, "a")
    assert str(caught.value) == "name 'exec_replace_words' is not defined"
    assert own_entries(caught.value) == [entry("update_sentences", 251), entry("update_sentences", 256)]


def test_the_copy_function_is_looked_up_before_the_rows(rig):
    t = rig.make()
    del t.sentences
    rig.monkeypatch.setattr(harkline, "copy", types.SimpleNamespace())
    with pytest.raises(AttributeError) as caught:
        t.get_sentences()
    assert str(caught.value) == "'types.SimpleNamespace' object has no attribute 'deepcopy'"
