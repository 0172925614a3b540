"""The comparison operators and + against the interpreter's own: small exact
ints are added directly, everything else goes to the operands' own
operations, and a comparison makes the recursion check the interpreter's
makes."""

import sys

import pytest

from support.modules import FRAME_PROBE
from talvora_lib import frame_probe as probe


def compared(a, b):
    return (a < b, a <= b, a == b, a != b, a > b, a >= b, a + b)


class Own(int):
    """An int whose comparisons and additions are its own (and reflected)."""

    def __lt__(self, other):
        return "lt"

    def __gt__(self, other):
        return "gt"

    def __eq__(self, other):
        return "eq"

    __hash__ = int.__hash__

    def __add__(self, other):
        return "add"

    __radd__ = __add__


ONE_DIGIT = 2**30 - 1


@pytest.mark.parametrize("a, b", [
    (0, 0),
    (3, -3),
    (-7, -7),
    (ONE_DIGIT, ONE_DIGIT),
    (-ONE_DIGIT, ONE_DIGIT),
    (-ONE_DIGIT, -ONE_DIGIT),
    (ONE_DIGIT + 1, ONE_DIGIT),
    (-ONE_DIGIT - 1, -ONE_DIGIT),
    (2**64, 2**64 + 1),
    (250, 6),
    (True, 1),
    (False, True),
    (1, 2.5),
    (Own(3), 2),
    (2, Own(3)),
], ids=["zeros", "signs", "negatives", "one-digit-top", "one-digit-apart", "one-digit-bottom",
        "two-digits-above", "two-digits-below", "many-digits", "small-int-sum", "bool-int", "bools",
        "int-float", "own-left", "own-right"])
def test_comparisons_and_sums_are_the_interpreters(a, b):
    ours, plain = probe.compared(a, b), compared(a, b)
    assert ours == plain
    assert [type(v) for v in ours] == [type(v) for v in plain]


def test_a_sum_of_small_ints_is_the_runtimes_own_small_int():
    assert probe.compared(250, 6)[6] is compared(250, 6)[6]


def test_operands_that_do_not_compare_fail_as_the_interpreters():
    with pytest.raises(TypeError) as plain:
        compared(1, "a")
    with pytest.raises(TypeError) as ours:
        probe.compared(1, "a")
    assert str(ours.value) == str(plain.value) == "'<' not supported between instances of 'int' and 'str'"
    assert FRAME_PROBE.entries(ours.value) == [FRAME_PROBE.entry("compared", 180)]


def outcomes_by_depth(function, *args):
    """function(*args) called from ever deeper levels under a recursion limit
    a little above this frame, until a call fails: what each call gives,
    then the text of the RecursionError that ended the walk."""

    def at(depth):
        return at(depth - 1) if depth else function(*args)

    old = sys.getrecursionlimit()
    lowest = 1
    while True:  # the lowest limit the host accepts here
        try:
            sys.setrecursionlimit(lowest)
            break
        except RecursionError:
            lowest += 1
    seen = []
    try:
        sys.setrecursionlimit(lowest + 10)
        for depth in range(20):
            try:
                seen.append(at(depth))
            except RecursionError as e:
                seen.append(str(e))
                break
    finally:
        sys.setrecursionlimit(old)
    return seen


def test_a_comparison_that_would_pass_the_recursion_limit_raises_as_the_interpreters():
    ours, plain = outcomes_by_depth(probe.compared, 1, 2), outcomes_by_depth(compared, 1, 2)
    # The deepest call that is entered fails at its first comparison, as the
    # interpreter's own comparison does.
    assert ours == plain
    assert ours[-1] == "maximum recursion depth exceeded in comparison"
    assert ours[:-1] == [compared(1, 2)] * (len(ours) - 1) and len(ours) > 1
