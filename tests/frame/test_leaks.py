"""The frame's error paths, repeated many thousand times, keep no memory."""

import pytest

from support.fakes import LoopEnded
from support.memory import assert_blocks_stay_flat
from talvora_lib import frame_probe as probe


def _raise(exc):
    raise exc


class Manager:
    def __init__(self, answer=False, enter_exc=None):
        self.answer, self.enter_exc = answer, enter_exc

    def __enter__(self):
        if self.enter_exc is not None:
            raise self.enter_exc
        return self

    def __exit__(self, *exc):
        return self.answer


def _words():
    yield "a"
    raise LookupError("source")


def _failing_stamp(value):
    if value == 7:
        raise LookupError(value)
    return value


SCENARIOS = {
    "count": lambda: probe.one(),
    "too-many": lambda: probe.many(*range(13)),
    "unexpected-keyword": lambda: probe.defaults(1, 2, bogus=3),
    "multiple-values": lambda: probe.defaults(1, 2, first=3),
    "non-text-keyword": lambda: probe.one(**{1: 2}),
    "no-params": lambda: probe.no_params(1),
    "many-by-keyword": lambda: probe.many(**{f"p{i}": i for i in range(1, 13)}),
    "handled": lambda: probe.guarded(lambda: _raise(ValueError("x")), lambda e: e),
    "handler-fails": lambda: probe.guarded(lambda: _raise(ValueError("x")), lambda e: _raise(KeyError(e))),
    "outside-family": lambda: probe.guarded(lambda: _raise(LoopEnded()), lambda e: e),
    "with-leaves": lambda: probe.within(Manager(), lambda v: _raise(ValueError("x"))),
    "with-swallows": lambda: probe.within(Manager(answer=True), lambda v: _raise(ValueError("x"))),
    "enter-fails": lambda: probe.within(Manager(enter_exc=ValueError("x")), lambda v: v),
    "unbound-local": lambda: probe.maybe(0),
    "genexpr-stop-iteration": lambda: probe.joined(["a"], lambda w: _raise(StopIteration(w))),
    "genexpr-source-fails": lambda: probe.joined(_words(), str),
    "captures": lambda: probe.captured(_words(), *range(10)),
    "if-clause-fails": lambda: probe.kept(["a", "b"], lambda w: _raise(ValueError(w))),
    "lookup-handled": lambda: probe.base_of(object(), lambda: None),
    "lookup-fallback-fails": lambda: probe.base_of(object(), lambda: _raise(ValueError("x"))),
    "gather": lambda: probe.gather(range(20), [], range(0, 20, 2)),
    "for-body-fails": lambda: probe.total([1, 2], lambda r, i: _raise(ValueError(i))),
    "unpack": lambda: probe.swapped((1, 2, 3)),
    "text-form": lambda: probe.spelled("a", type("F", (), {"__format__": lambda s, spec: 5})(), "c"),
    "added-up-fails": lambda: probe.added_up("", ["a", "b", 5]),
    "first-in-empty": lambda: probe.first_marked("", "a", "b"),
    "counted-comparison-fails": lambda: probe.counted(["a", 1], "a", "b"),
}


@pytest.fixture
def failing_stamp(monkeypatch):
    monkeypatch.setattr(probe, "stamp", _failing_stamp)


@pytest.mark.parametrize("name", list(SCENARIOS))
def test_error_paths_keep_no_memory(name):
    assert_blocks_stay_flat(SCENARIOS[name])


def test_a_failing_local_of_many_keeps_no_memory(failing_stamp):
    assert_blocks_stay_flat(lambda: probe.many(*range(1, 10)))


class _Failing:
    def __getattr__(self, name):
        raise LookupError(name)


def test_a_failing_report_and_a_failing_loop_keep_no_memory(monkeypatch):
    watcher = probe.Watcher()
    watcher.logger = _Failing()
    assert_blocks_stay_flat(lambda: watcher.notes("x"))
    monkeypatch.setattr(probe, "time", type("T", (), {"sleep": staticmethod(lambda s: _raise(LoopEnded()))})())
    assert_blocks_stay_flat(lambda: watcher.watch(None))
