"""Operations with a direct path for exact texts behind them: a local added
to again and again (Accumulator), s[0] in marks (first_in) and the count of
characters between two bounds (count_between). Each must give what its
statement gives in the host, whichever path it takes."""

import pytest

from support.fakes import Boom
from support.modules import FRAME_PROBE
from support.processes import run_python
from talvora_lib import frame_probe as probe

E = FRAME_PROBE.entry


# The probe's statements, as the host runs them.
def added_up(start, pieces):
    seen = []
    current = start
    for piece in pieces:
        if piece is None:
            seen.append(current)
            current = start
        else:
            current += piece
    seen.append(current)
    return seen


def first_marked(s, marks, more):
    return s[0] in marks or s[0] in more


def counted(text, lower, upper):
    return sum(1 for ch in text if lower <= ch <= upper)


def _raise(exc):
    raise exc


def outcome(f, *args):
    try:
        return "value", f(*args)
    except Exception as e:
        return "raised", type(e), str(e)


class Text(str):
    """Not exactly a text: its operations take the general paths."""


class Raising:
    """An element whose comparison with a text raises."""

    def __ge__(self, other):
        raise Boom("compared")

    __le__ = __ge__


# --- current += piece ---------------------------------------------------------------

@pytest.mark.parametrize("start, pieces", [
    ("", []),
    ("", ["a", "b", None, "c"]),
    ("x", ["今", "天", None, None, "\U0001f600", "é"]),
    ("", ["a", Text("b"), "c", None, Text("d")]),
    (Text("s"), ["a", "b", None]),
    ([], ["ab", None, "c"]),
    (0, [1, 2, None, 3]),
    ("", ["a", "b", 5]),
    ("", ["a", ["b"]]),
    (5, ["a"]),
])
def test_added_up_gives_what_the_statements_give(start, pieces):
    assert outcome(probe.added_up, start, pieces) == outcome(added_up, start, pieces)


def test_a_list_start_is_extended_in_place_each_time():
    start = []
    seen = probe.added_up(start, ["ab", None, "c"])
    assert seen == [["a", "b", "c"], ["a", "b", "c"]] and seen[0] is start and seen[1] is start


def test_an_add_of_a_piece_sees_every_text_before_it():
    seen = []

    class Piece:
        def __radd__(self, other):
            seen.append(other)
            return other + "!"

    class Louder(Text):
        def __radd__(self, other):
            seen.append(other)
            return other + self.upper()

    assert probe.added_up("", ["今", "天", Piece(), "好", Louder("x"), "y"]) == ["今天!好Xy"]
    assert seen == ["今天", "今天!好"] and [type(v) for v in seen] == [str, str]


def test_a_start_with_its_own_in_place_add_gets_every_piece_in_order():
    class Bag:
        def __init__(self):
            self.got = []

        def __iadd__(self, piece):
            self.got.append(piece)
            return self

    bag = Bag()
    assert probe.added_up(bag, ["a", "b", None, "c"]) == [bag, bag]
    assert bag.got == ["a", "b", "c"]


@pytest.mark.parametrize("pieces, error", [
    (["a", "b", 5], TypeError),
    (["a", type("Failing", (), {"__radd__": lambda self, other: _raise(Boom(other))})()], Boom),
])
def test_a_failing_add_leaves_at_its_line(pieces, error):
    with pytest.raises(error) as info:
        probe.added_up("", pieces)
    assert FRAME_PROBE.entries(info.value) == [E("added_up", 169)]


# --- s[0] in marks or s[0] in more ---------------------------------------------------

@pytest.mark.parametrize("s, marks, more", [
    ("，x", "，。", ",."),
    (",x", "，。", ",."),
    ("ax", "，。", ",."),
    ("ab", "ba", ""),
    ("\U0001f600", "a\U0001f600", ""),
    ("é", "", "aé"),
    ("a", "", ""),
    ("", "，", ","),
    (Text("，x"), "，", ","),
    ("，", Text("，"), ","),
    ("a", {"a"}, ","),
    (["，"], "，", ","),
    ([5], "，", ","),
    ("a", 5, ","),
    ("b", "a", 5),
])
def test_first_in_gives_what_the_statement_gives(s, marks, more):
    assert outcome(probe.first_marked, s, marks, more) == outcome(first_marked, s, marks, more)


def test_each_test_takes_its_own_subscript_in_order():
    log = []

    class Statement(str):
        def __getitem__(self, key):
            log.append(("item", key))
            return str.__getitem__(self, key)

    class Marks(str):
        def __contains__(self, item):
            log.append(("in", str(self), item))
            return str.__contains__(self, item)

    assert probe.first_marked(Statement("b"), Marks("a"), Marks("b")) is True
    assert log == [("item", 0), ("in", "a", "b"), ("item", 0), ("in", "b", "b")]
    del log[:]
    assert probe.first_marked(Statement("a"), Marks("a"), Marks("b")) is True
    assert log == [("item", 0), ("in", "a", "a")]
    del log[:]
    # One operand of its own type is enough to take the host's operations.
    assert probe.first_marked("b", Marks("a"), "b") is True
    assert probe.first_marked(Statement("b"), "a", "c") is False
    assert log == [("in", "a", "b"), ("item", 0), ("item", 0)]


@pytest.mark.parametrize("s, marks, error", [
    ("", "，", IndexError),
    ("a", type("Refusing", (), {"__contains__": lambda self, item: _raise(Boom(item))})(), Boom),
])
def test_a_failing_test_leaves_at_its_line(s, marks, error):
    with pytest.raises(error) as info:
        probe.first_marked(s, marks, "")
    assert FRAME_PROBE.entries(info.value) == [E("first_marked", 174)]


# --- sum(1 for ch in text if lower <= ch <= upper) -----------------------------------

@pytest.mark.parametrize("text, lower, upper", [
    ("", "\u4e00", "\u9fff"),
    ("今天abc天气", "\u4e00", "\u9fff"),
    ("\u4dff\u4e00\u9fff\ua000", "\u4e00", "\u9fff"),
    ("é\u4e00", "\u4e00", "\u9fff"),
    ("éa", "\u4e00", "\u9fff"),
    ("\U0001f600今\U0001f601", "\U0001f600", "\U0001f600"),
    ("abc", "a", "b"),
    ("abc", "c", "a"),
    ("abc", "ab", "b"),
    ("a\x7f", "\x7f", "\x7f"),
    ("a\xff", "\xff", "\u4e00"),
    ("abc", type("Lowest", (str,), {"__le__": lambda self, other: True})("z"), "z"),
    (Text("今a天"), "\u4e00", "\u9fff"),
    (type("Spelled", (str,), {"__iter__": lambda self: iter("今天")})("ab"), "\u4e00", "\u9fff"),
    ("今a天", Text("\u4e00"), "\u9fff"),
    (["今", "a", "天"], "\u4e00", "\u9fff"),
    ({"今": 1}, "\u4e00", "\u9fff"),
])
def test_count_between_gives_what_the_statement_gives(text, lower, upper):
    got = probe.counted(text, lower, upper)
    assert got == counted(text, lower, upper) and type(got) is int


@pytest.mark.parametrize("text, lower, message", [
    ([1], "a", "'<=' not supported between instances of 'str' and 'int'"),
    ("abc", 1, "'<=' not supported between instances of 'int' and 'str'"),
    (["a", Raising()], "a", "compared"),
])
def test_a_failing_comparison_leaves_from_the_expression(text, lower, message):
    with pytest.raises(Exception) as info:
        probe.counted(text, lower, "z")
    assert str(info.value) == message
    assert FRAME_PROBE.entries(info.value) == [E("counted", 177), FRAME_PROBE.genexpr_entry(177)]


def test_a_text_that_cannot_be_walked_fails_in_the_function():
    with pytest.raises(TypeError) as info:
        probe.counted(5, "a", "z")
    assert FRAME_PROBE.entries(info.value) == [E("counted", 177)]


# The builtin is read when the module is executed, so it is rebound before.
@pytest.mark.parametrize("rebound, result", [
    ("lambda values: (seen.append(type(values).__name__), real(values) + 100)[1]", [102, ["genexpr"]]),
    ("max", [1, []]),
])
def test_a_rebound_sum_gets_the_expression(tmp_path, rebound, result):
    assert run_python(f"""
        import builtins
        real, seen = builtins.sum, []
        builtins.sum = {rebound}
        from talvora_lib import frame_probe as probe
        builtins.sum = real
        report([probe.counted("今a天", "\\u4e00", "\\u9fff"), seen])
    """, tmp_path) == result
