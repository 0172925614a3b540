"""Statement merging: _process_statements, count_chinese_and_words and the
methods process_statements and manual_end_sentence."""

import os
import random
import sys

import pytest

from support.modules import SUSURRA
from support.susurra_rig import entry, own_entries
from talvora_lib.voice_dictation import susurra

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "bench"))
import plain_susurra  # noqa: E402

process = susurra._process_statements
count = susurra.count_chinese_and_words


class Text(str):
    """A text that is not exactly a text: takes the general paths."""


# --- _process_statements --------------------------------------------------------

@pytest.mark.parametrize("statements, result", [
    ([], ([], False)),
    (["今天", "天气", None], (["今天天气"], True)),
    (["今天", None, "天气"], (["今天", "天气"], False)),
    ([None, None], ([], True)),
    (["", None, "", None], ([], True)),
    (["好", None, "很好", None], (["很好"], True)),          # a measure of 1 is dropped
    (["很好", None, "，。明天", None], (["很好，。", "明天"], True)),
    (["很好", None, ",很好", None], (["很好,", "很好"], True)),
    (["很好", None, "，。", None, "、后天", None], (["很好、", "后天"], True)),   # marks alone measure 0
    (["，开始了", None], (["，开始了"], True)),             # the first keeps its marks
    (["开始", "x", None, "好", None], (["开始x"], True)),
    (("今天", "天气", None), (["今天天气"], True)),
])
def test_process_statements(statements, result):
    assert process(statements) == result
    assert plain_susurra._process_statements(statements) == result


def test_a_kept_statement_of_marks_only_moves_entirely(monkeypatch):
    # With a measure that keeps it, a statement of marks moves onto the one
    # before and leaves an empty text, onto which the next marks move.
    monkeypatch.setattr(susurra, "count_chinese_and_words", len)
    assert process(["ab", None, "，。", None, "、cd", None]) == (["ab，。", "、", "cd"], True)


def test_an_addition_of_the_host_sees_every_piece_before_it():
    seen = []

    class Piece:
        def __radd__(self, other):
            seen.append(other)
            return other + "!"
    assert process(["今", Text("天"), "气", Piece(), "好", None, "很", "好"]) == (["今天气!好", "很好"], False)
    assert seen == ["今天气"] and type(seen[0]) is str


def test_the_input_is_left_unchanged_and_the_result_is_new():
    statements = ["今天", None]
    out = process(statements)
    assert statements == ["今天", None] and type(out) is tuple and type(out[0]) is list


def test_the_measure_is_read_by_its_module_level_name(monkeypatch):
    seen = []
    monkeypatch.setattr(susurra, "count_chinese_and_words", lambda s: seen.append(s) or len(s))
    assert process(["ab", None, "c", None, "de"]) == (["ab", "de"], False)
    assert seen == ["ab", "c", "de"]


@pytest.mark.parametrize("statements, error, line", [
    (["a", 5], TypeError, 258),
    (5, TypeError, 256),
    (iter(["今天", None]), TypeError, 269),
    (["很好", None, [1]], TypeError, 258),
])
def test_process_statements_failures(statements, error, line):
    with pytest.raises(error) as info:
        process(statements)
    assert own_entries(info.value) == [entry("_process_statements", line, owner=None)]


def test_a_failing_measure_leaves_at_its_line(monkeypatch):
    monkeypatch.setattr(susurra, "count_chinese_and_words", lambda s: 1 / 0)
    with pytest.raises(ZeroDivisionError) as info:
        process(["a", None])
    assert own_entries(info.value) == [entry("_process_statements", 267, owner=None)]


def random_pieces(rng, n):
    alphabet = "今天气很好明天后，。！？,.!a b"
    out = []
    for _ in range(n):
        if rng.random() < 0.2:
            out.append(None)
        else:
            out.append("".join(rng.choice(alphabet) for _ in range(rng.randint(0, 4))))
    return out


@pytest.mark.parametrize("seed", range(20))
def test_fast_and_general_paths_agree(seed):
    rng = random.Random(seed)
    pieces = random_pieces(rng, 60)
    general = [None if p is None else Text(p) for p in pieces]
    assert process(pieces) == process(general) == plain_susurra._process_statements(pieces)


# --- count_chinese_and_words ------------------------------------------------------

@pytest.mark.parametrize("text, n", [
    (None, 0), ("", 0), ("abc", 0), ("今天abc天气", 4), ("\u4e00\u9fff\u4dff\ua000", 2),
    ("é\u4e00", 1), ("\U0001f600今", 1), (["今", "a", "天"], 2), (("\u4e00",), 1), ({"今": 1}, 1),
])
def test_count(text, n):
    assert count(text) == n and type(count(text)) is int
    assert plain_susurra.count_chinese_and_words(text) == n


@pytest.mark.parametrize("seed", range(10))
def test_count_fast_and_general_paths_agree(seed):
    rng = random.Random(seed)
    text = "".join(chr(rng.choice([rng.randint(0, 0x7f), rng.randint(0x4d00, 0xa100), rng.randint(0x10000, 0x10100)]))
                   for _ in range(500))
    assert count(text) == count(Text(text)) == count(list(text)) == plain_susurra.count_chinese_and_words(text)


class Stopping:
    def __ge__(self, other):
        raise StopIteration


@pytest.mark.parametrize("text, error, message", [
    ([1], TypeError, "'<=' not supported between instances of 'str' and 'int'"),
    (["\u4e00", None], TypeError, "'<=' not supported between instances of 'str' and 'NoneType'"),
    ([Stopping()], RuntimeError, "generator raised StopIteration"),
])
def test_failures_inside_the_generator(text, error, message):
    with pytest.raises(error) as info:
        count(text)
    assert str(info.value) == message
    assert own_entries(info.value) == [entry("count_chinese_and_words", 290, owner=None), SUSURRA.genexpr_entry(290)]


def test_a_value_that_cannot_be_iterated_fails_in_the_function():
    with pytest.raises(TypeError) as info:
        count(5)
    assert own_entries(info.value) == [entry("count_chinese_and_words", 290, owner=None)]


# --- the methods --------------------------------------------------------------------

def test_process_statements_passes_the_statements_by_keyword(rig, monkeypatch):
    t = rig.make()
    monkeypatch.setattr(susurra, "_process_statements", lambda *, statements: ("got", statements))
    assert t.process_statements([1]) == ("got", [1])


def test_process_statements_reports_failures(rig):
    t = rig.make()
    assert t.process_statements(["a", 5]) is None
    assert rig.sink.entries == [
        ("error", 'process_statements failed: can only concatenate str (not "int") to str, statements: [\'a\', 5]')]


def test_manual_end_sentence_does_nothing(rig):
    t = rig.make()
    assert t.manual_end_sentence() is None and rig.log == []
    with pytest.raises(TypeError):
        t.manual_end_sentence(1)
