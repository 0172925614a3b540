"""Traceback entries: one per function an exception leaves, at the line
that was running, with the module namespace as the entry's globals; and the
statements whose line is the frame's to keep (for loops, unbound locals,
unpacking)."""

import pytest

from support.fakes import Boom
from support.modules import FRAME_PROBE
from talvora_lib import frame_probe as probe

E = FRAME_PROBE.entry


def boom(*args):
    raise Boom(*args)


def test_an_exception_gets_one_entry_per_function_it_leaves():
    with pytest.raises(Boom) as info:
        probe.outer(boom)
    assert FRAME_PROBE.entries(info.value) == [E("outer", 40), E("fails", 36)]


def test_entries_follow_the_host_frames_between_them():
    def action():
        return probe.fails(boom)

    with pytest.raises(Boom) as info:
        probe.outer(action)
    assert FRAME_PROBE.entries(info.value) == [E("outer", 40), E("fails", 36), E("fails", 36)]
    names = [row[0] for row in FRAME_PROBE.entries(info.value)]
    assert names.count(FRAME_PROBE.qualified("fails")) == 2


def test_an_entry_holds_the_module_namespace_and_its_line():
    with pytest.raises(Boom) as info:
        probe.fails(boom)
    tb = info.value.__traceback__
    while tb.tb_frame.f_code.co_filename != FRAME_PROBE.file:
        tb = tb.tb_next
    assert tb.tb_frame.f_globals is vars(probe)
    assert (tb.tb_lineno, tb.tb_frame.f_lineno) == (36, 36)
    assert tb.tb_frame.f_code.co_name == FRAME_PROBE.qualified("fails")
    # The host's frame above it, for the action, follows.
    assert tb.tb_next.tb_frame.f_code is boom.__code__


def test_a_result_leaves_without_entries():
    assert probe.fails(lambda: "value") == "value"
    assert probe.outer(lambda: 5) == 5


def test_methods_have_entries_under_their_class():
    class Failing(probe.Probe):
        pass

    with pytest.raises(AttributeError) as info:
        probe.Probe.__init__(object(), 1)
    assert FRAME_PROBE.entries(info.value) == [E("Probe.__init__", 78)]
    assert Failing(5).value == 5


def test_recursion_through_the_host_ends_in_recursion_error():
    depth = []

    def action():
        depth.append(1)
        return probe.outer(action)

    with pytest.raises(RecursionError) as info:
        probe.outer(action)
    assert len(depth) > 50
    assert FRAME_PROBE.entries(info.value)[:2] == [E("outer", 40), E("fails", 36)]


# --- Local: read before it is bound ----------------------------------------------

def test_a_bound_local_is_read():
    assert probe.maybe("flag") == "flag"


@pytest.mark.parametrize("flag", [0, "", None, []])
def test_an_unbound_local_raises_unbound_local_error(flag):
    with pytest.raises(UnboundLocalError) as info:
        probe.maybe(flag)
    assert str(info.value) == "local variable 'found' referenced before assignment"
    assert FRAME_PROBE.entries(info.value) == [E("maybe", 55)]


def test_a_failing_truth_test_leaves_at_its_line():
    class Undecided:
        def __bool__(self):
            raise Boom("undecided")

    with pytest.raises(Boom) as info:
        probe.maybe(Undecided())
    assert FRAME_PROBE.entries(info.value) == [E("maybe", 53)]


# --- for statements ----------------------------------------------------------------

def test_a_for_statement_walks_the_items():
    assert probe.total([1, 2, 3], lambda result, item: result + item) == 6
    assert probe.total([], boom) == 0


class Items:
    """Iterates over values, then raises Boom at call fail_at of __next__
    (0: already when the iterator is taken)."""

    def __init__(self, values, fail_at):
        self.values, self.fail_at = list(values), fail_at

    def __iter__(self):
        if self.fail_at == 0:
            raise Boom("iter")
        self.step = 0
        return self

    def __next__(self):
        self.step += 1
        if self.step == self.fail_at:
            raise Boom("next")
        if self.step > len(self.values):
            raise StopIteration
        return self.values[self.step - 1]


@pytest.mark.parametrize("items, step, line", [
    (5, None, 62),                                   # not iterable
    (Items([1, 2], fail_at=0), None, 62),            # taking the iterator
    (Items([1, 2], fail_at=1), None, 62),            # the first step
    (Items([1, 2], fail_at=3), lambda r, i: r, 62),  # a later step, after the body ran
    ([1, 2], boom, 63),                              # the body
], ids=["not-iterable", "iter", "first-next", "later-next", "body"])
def test_a_for_statement_fails_at_the_line_of_what_failed(items, step, line):
    with pytest.raises((Boom, TypeError)) as info:
        probe.total(items, step)
    assert FRAME_PROBE.entries(info.value) == [E("total", line)]


def test_the_body_sees_each_result_in_turn():
    seen = []

    def step(result, item):
        seen.append((result, item))
        return result + item

    assert probe.total(Items([1, 2, 3], fail_at=None), step) == 6
    assert seen == [(0, 1), (1, 2), (3, 3)]


# --- first, second = pair ------------------------------------------------------------

class Pairs:
    def __init__(self, values):
        self.values = values

    def __iter__(self):
        return iter(self.values)


@pytest.mark.parametrize("pair, expected", [
    ((1, 2), (2, 1)),
    ([1, 2], (2, 1)),
    ("ab", ("b", "a")),
    (Pairs([1, 2]), (2, 1)),
    ({"k": 1, "j": 2}, ("j", "k")),
])
def test_a_pair_unpacks(pair, expected):
    assert probe.swapped(pair) == expected


@pytest.mark.parametrize("pair, kind, message", [
    ((1, 2, 3), ValueError, "too many values to unpack (expected 2)"),
    ([1], ValueError, "need more than 1 value to unpack"),
    ((), ValueError, "need more than 0 values to unpack"),
    (Pairs([1, 2, 3]), ValueError, "too many values to unpack (expected 2)"),
    (Pairs([1]), ValueError, "need more than 1 value to unpack"),
    (Pairs([]), ValueError, "need more than 0 values to unpack"),
    (5, TypeError, "cannot unpack non-iterable int object"),
], ids=["tuple-3", "list-1", "tuple-0", "iter-3", "iter-1", "iter-0", "int"])
def test_a_pair_that_is_not_two_values(pair, kind, message):
    with pytest.raises(kind) as info:
        probe.swapped(pair)
    assert (str(info.value), FRAME_PROBE.entries(info.value)) == (message, [E("swapped", 73)])
