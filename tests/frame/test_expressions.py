"""Generator expressions (their entries, captured values, and the
StopIteration rule) and text forms (f-string pieces)."""

import sys

import pytest

from support.fakes import Boom, failing
from support.modules import FRAME_PROBE
from talvora_lib import frame_probe as probe

E = FRAME_PROBE.entry
GENEXPR = FRAME_PROBE.genexpr_entry(58)


# --- "|".join(convert(word) for word in words) -------------------------------------

def test_each_item_is_converted_as_the_join_walks():
    log = []

    class Words:
        def __iter__(self):
            for word in ("a", "b"):
                log.append(("next", word))
                yield word

    def convert(word):
        log.append(("convert", word))
        return word.upper()

    assert probe.joined(Words(), convert) == "A|B"
    assert log == [("next", "a"), ("convert", "a"), ("next", "b"), ("convert", "b")]
    assert probe.joined([], failing(AssertionError("converted"))) == ""


def test_a_failing_step_has_an_entry_for_the_expression_and_its_function():
    with pytest.raises(Boom) as info:
        probe.joined(["a"], failing(Boom("step")))
    assert FRAME_PROBE.entries(info.value) == [E("joined", 58), GENEXPR]


def test_a_failing_walk_of_the_source_has_both_entries_too():
    def words():
        yield "a"
        raise Boom("source")

    with pytest.raises(Boom) as info:
        probe.joined(words(), str)
    assert FRAME_PROBE.entries(info.value) == [E("joined", 58), GENEXPR]


def test_a_source_that_cannot_be_iterated_fails_in_the_function():
    with pytest.raises(TypeError) as info:
        probe.joined(5, str)
    assert str(info.value) == "'int' object is not iterable"
    assert FRAME_PROBE.entries(info.value) == [E("joined", 58)]


def test_a_value_the_join_refuses_fails_in_the_function():
    with pytest.raises(TypeError) as info:
        probe.joined(["a"], len)
    assert str(info.value) == "sequence item 0: expected str instance, int found"
    assert FRAME_PROBE.entries(info.value) == [E("joined", 58)]


@pytest.mark.parametrize("stop", [StopIteration, StopIteration("value"), type("Halt", (StopIteration,), {})()])
def test_stop_iteration_inside_becomes_runtime_error(stop):
    with pytest.raises(RuntimeError) as info:
        probe.joined(["a", "b"], failing(stop))
    assert str(info.value) == "generator raised StopIteration"
    cause = info.value.__cause__
    assert isinstance(cause, StopIteration) and info.value.__context__ is cause
    assert FRAME_PROBE.entries(info.value) == [E("joined", 58), GENEXPR]
    # The entry goes to the error that leaves the expression, not to its cause.
    assert FRAME_PROBE.entries(cause) == []


def test_stop_iteration_of_the_source_ends_the_expression():
    class Source:
        def __iter__(self):
            return self

        def __next__(self):
            raise StopIteration("done")

    assert probe.joined(Source(), str) == ""


def test_deep_recursion_through_the_expression_raises_recursion_error():
    def convert(word):
        return probe.joined([word], convert)

    with pytest.raises(RecursionError):
        probe.joined(["a"], convert)


def test_an_if_clause_leaves_items_out_and_the_walk_goes_on():
    seen = []

    def keep(word):
        seen.append(word)
        return word.startswith("k")

    assert probe.kept(["k1", "x", "y", "k2", "z"], keep) == "k1|k2"
    assert seen == ["k1", "x", "y", "k2", "z"]
    assert probe.kept(["x", "y"], keep) == ""


def test_a_failing_if_clause_has_both_entries():
    with pytest.raises(Boom) as info:
        probe.kept(["a"], failing(Boom("keep")))
    assert FRAME_PROBE.entries(info.value) == [E("kept", 93), FRAME_PROBE.genexpr_entry(93)]


def test_ten_captured_values_reach_every_step():
    captured = [object() for _ in range(10)]
    rows = probe.captured(["x", "y"], *captured)
    assert rows == [("x", *captured), ("y", *captured)]
    assert all(a is b for a, b in zip(rows[1][1:], captured))


def test_captured_values_are_released_with_the_expression():
    marker = object()
    before = sys.getrefcount(marker)
    for _ in range(100):
        probe.captured([1], *([marker] * 10))
    with pytest.raises(Boom):
        probe.captured(raising_iter(), *([marker] * 10))
    assert sys.getrefcount(marker) == before


def raising_iter():
    yield 1
    raise Boom("source")


# --- f-strings ---------------------------------------------------------------------------

class Formatted:
    """Records the spec its __format__ is asked for."""

    def __init__(self, log, text):
        self.log, self.text = log, text

    def __format__(self, spec):
        self.log.append((self.text, spec))
        return self.text


class TextWithForm(str):
    def __format__(self, spec):
        return "formatted"


@pytest.mark.parametrize("pieces, expected", [
    (("a", "b", "c"), "abc"),
    ((1, 2.5, None), "12.5None"),
    ((True, [1, "x"], {"k": 1}), "True[1, 'x']{'k': 1}"),
    ((TextWithForm("x"), "", ""), "formatted"),
    (("", "", ""), ""),
])
def test_pieces_are_joined_by_their_text_forms(pieces, expected):
    result = probe.spelled(*pieces)
    assert (type(result), result) == (str, expected)


def test_pieces_are_formatted_left_to_right_with_an_empty_spec():
    log = []
    assert probe.spelled(Formatted(log, "a"), Formatted(log, "b"), Formatted(log, "c")) == "abc"
    assert log == [("a", ""), ("b", ""), ("c", "")]


def test_a_piece_that_fails_stops_the_rest():
    log = []

    class Failing:
        def __format__(self, spec):
            raise Boom("format")

    with pytest.raises(Boom) as info:
        probe.spelled(Formatted(log, "a"), Failing(), Formatted(log, "c"))
    assert log == [("a", "")]
    assert FRAME_PROBE.entries(info.value) == [E("spelled", 67)]


def test_a_text_stands_for_itself():
    text = "".join(["te", "xt"])
    assert probe.shown(text) is text
    assert probe.shown(TextWithForm("x")) == "formatted"
    assert probe.shown(7) == "7"


@pytest.mark.parametrize("function, line", [
    (lambda value: probe.shown(value), 70),
    (lambda value: probe.spelled("a", value, "c"), 67),
])
def test_a_text_form_that_is_not_text_is_refused(function, line):
    class Number:
        def __format__(self, spec):
            return 5

    with pytest.raises(TypeError) as info:
        function(Number())
    assert str(info.value) == "__format__ must return a str, not int"
    assert FRAME_PROBE.entries(info.value)[0][2] == line


# --- item in wanted, str(item), target.append(...) -------------------------------------

def test_wanted_items_are_appended_as_texts():
    target = []
    assert probe.gather([1, "b", 3, 4], target, {1, 4, "b"}) is target
    assert target == ["1", "b", "4"]


def test_a_list_grows_in_place_past_its_room():
    target = ["x"] * 3
    probe.gather(range(100), target, range(100))
    assert target == ["x"] * 3 + [str(i) for i in range(100)]


def test_a_target_that_is_not_a_list_is_given_to_its_own_append():
    class Target(list):
        def append(self, value):
            super().append(("own", value))

    target = Target()
    probe.gather([1], target, [1])
    assert target == [("own", "1")]


class Refusing:
    def __contains__(self, item):
        raise Boom("contains")


class Unprintable:
    def __str__(self):
        raise Boom("str")


@pytest.mark.parametrize("items, target, wanted, line", [
    ([1], [], Refusing(), 128),
    ([1], [], 5, 128),
    ([Unprintable()], [], type("All", (), {"__contains__": lambda s, i: True})(), 129),
    ([1], object(), [1], 129),
], ids=["contains-raises", "not-a-container", "str-raises", "no-append"])
def test_a_failing_step_leaves_at_its_line(items, target, wanted, line):
    with pytest.raises((Boom, TypeError, AttributeError)) as info:
        probe.gather(items, target, wanted)
    assert FRAME_PROBE.entries(info.value) == [E("gather", line)]


# --- break -------------------------------------------------------------------------------

def until(items, stop):
    seen = []
    for item in items:
        if item == stop:
            break
        seen.append(item)
    return seen


def values_until(mapping, stop):
    seen = []
    for key, value in mapping.items():
        if key == stop:
            break
        seen.append(value)
    return seen


class Pairs(dict):
    """A mapping that is not an exact dict: walked through its items()."""


@pytest.mark.parametrize("make", [list, iter, tuple], ids=["list", "iterator", "tuple"])
def test_break_leaves_the_loop_and_the_rest_unread(make):
    items, plain_items = make([1, 2, 3, 4]), make([1, 2, 3, 4])
    assert probe.until(items, 3) == until(plain_items, 3) == [1, 2]
    if make is iter:
        assert list(items) == list(plain_items) == [4]
    assert probe.until(make([1, 2]), 9) == [1, 2]


@pytest.mark.parametrize("make", [dict, Pairs], ids=["dict", "mapping"])
def test_break_leaves_a_mapping_walk(make):
    mapping = make(a=1, b=2, c=3)
    assert probe.values_until(mapping, "b") == values_until(mapping, "b") == [1]
    assert probe.values_until(mapping, "z") == [1, 2, 3]


# --- a dict changed while its items are walked -------------------------------------------

class ChangesAt:
    """A stop value whose comparison with one key changes the mapping being
    walked (compared with every key, it is never equal)."""

    __hash__ = None

    def __init__(self, mapping, at, change):
        self.mapping, self.at, self.change = mapping, at, change

    def __eq__(self, key):
        if key == self.at:
            self.change(self.mapping)
        return False


def swap(old, new):
    def change(mapping):
        del mapping[old]
        mapping[new] = new.upper()
    return change


def add(*keys):
    def change(mapping):
        for key in keys:
            mapping[key] = key.upper()
    return change


def add_and_remove(mapping):
    mapping["z"] = "Z"
    del mapping["z"]


def shrink(mapping):
    del mapping["b"]


KEYS_CHANGED = "dictionary keys changed during iteration"
SIZE_CHANGED = "dictionary changed size during iteration"


@pytest.mark.parametrize("keys, at, change, expected", [
    ("a", "a", swap("a", "b"), KEYS_CHANGED),
    ("ab", "a", swap("a", "c"), KEYS_CHANGED),
    ("ab", "b", swap("a", "c"), KEYS_CHANGED),
    ("ab", "a", swap("b", "c"), ["A", "C"]),
    ("a", "a", add("b"), SIZE_CHANGED),
    ("ab", "a", shrink, SIZE_CHANGED),
    ("a", "a", lambda m: (swap("a", "b")(m), add("c")(m)), SIZE_CHANGED),
    ("a", "a", add_and_remove, ["A"]),
], ids=["only-key-swapped", "walked-key-swapped", "earlier-key-swapped-at-the-last", "later-key-swapped",
        "grown", "shrunk", "grown-and-swapped", "grown-and-shrunk"])
def test_a_dict_changed_during_the_walk_fails_as_its_items_iterator_does(keys, at, change, expected):
    outcomes = []
    for function in (probe.values_until, values_until):
        mapping = {key: key.upper() for key in keys}
        try:
            outcomes.append((function(mapping, ChangesAt(mapping, at, change)), mapping))
        except RuntimeError as e:
            outcomes.append((str(e), mapping))
            if function is probe.values_until:
                assert FRAME_PROBE.entries(e) == [E("values_until", 155)]
    assert outcomes[0] == outcomes[1]
    assert outcomes[0][0] == expected
