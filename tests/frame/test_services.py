"""What the modules' classes share: reports to self.logger, the module's
own time.sleep and datetime.now(), and the worker loop that waits for a
time kept in an attribute to grow old enough."""

import datetime

import pytest

from support.fakes import Boom, FakeClock, FakeTime, LoopEnded, RecordingSink, failing
from support.modules import FRAME_PROBE
from talvora_lib import frame_probe as probe

E = FRAME_PROBE.entry


@pytest.fixture
def watcher():
    w = probe.Watcher()
    w.logger = RecordingSink([], "probe", "label")
    return w


# --- self.logger.<level>(...) ------------------------------------------------------

def test_each_report_goes_to_its_level(watcher):
    watcher.notes("x")
    assert watcher.logger.entries == [("info", "info x"), ("debug", "x"), ("warning", "x"), ("error", "x")]


def test_the_logger_is_read_at_each_report(watcher):
    first, second = watcher.logger, RecordingSink([], "probe", "other")

    def switch(*values):
        first.entries.append(("info",) + values)
        watcher.logger = second

    first.info = switch
    watcher.notes("x")
    assert first.entries == [("info", "info x")]
    assert second.levels() == ["debug", "warning", "error"]


def test_the_report_is_looked_up_before_its_text_is_made(watcher):
    log = []

    class Logger:
        def __getattr__(self, name):
            log.append(("look up", name))
            return lambda *values: log.append(("report", name))

    class Text:
        def __format__(self, spec):
            log.append("format")
            return "t"

    watcher.logger = Logger()
    watcher.notes(Text())
    assert log[:3] == [("look up", "info"), "format", ("report", "info")]


@pytest.mark.parametrize("level, line", [("info", 100), ("debug", 101), ("warning", 102), ("error", 103)])
def test_a_failing_report_leaves_at_its_line(watcher, level, line):
    watcher.logger.fail[level] = Boom
    with pytest.raises(Boom) as info:
        watcher.notes("x")
    assert FRAME_PROBE.entries(info.value) == [E("Watcher.notes", line)]


def test_a_missing_logger_fails_at_the_first_report():
    with pytest.raises(AttributeError) as info:
        probe.Watcher().notes("x")
    assert FRAME_PROBE.entries(info.value) == [E("Watcher.notes", 100)]


# --- time.sleep and datetime.now(), the module's own -----------------------------------

def test_waits_and_times_come_from_the_module_names(monkeypatch, watcher):
    clock, time = FakeClock(), FakeTime()
    monkeypatch.setattr(probe, "time", time)
    monkeypatch.setattr(probe, "datetime", clock)
    assert watcher.pause(0.25) == clock.current
    assert (time.waits, clock.calls) == ([0.25], 1)


@pytest.mark.parametrize("name, line", [("time", 106), ("datetime", 107)])
def test_a_missing_module_name_fails_at_its_line(monkeypatch, watcher, name, line):
    monkeypatch.setattr(probe, "time", FakeTime())
    monkeypatch.delattr(probe, name)
    with pytest.raises(NameError) as info:
        watcher.pause(0)
    assert str(info.value) == f"name '{name}' is not defined"
    assert FRAME_PROBE.entries(info.value) == [E("Watcher.pause", line)]


# --- the worker loop ---------------------------------------------------------------------

START = datetime.datetime(2026, 1, 2, 3, 4, 5)


class Rig:
    """A watcher whose loop runs on a fake clock: each wait advances it by
    the wait's seconds, and marks[n] is set as the mark before wait n ends;
    the loop ends at `limit` waits."""

    def __init__(self, monkeypatch, marks, limit):
        self.log = []
        self.clock = FakeClock(START)
        self.watcher = probe.Watcher()
        self.watcher.act = lambda: self.log.append(("act", self.clock.current))
        self.marks = marks
        self.time = FakeTime(limit=limit, clock=self.clock, on_wait=self.on_wait)
        monkeypatch.setattr(probe, "time", self.time)
        monkeypatch.setattr(probe, "datetime", self.clock)

    def on_wait(self, n, seconds):
        if n in self.marks:
            self.watcher.mark = self.marks[n]

    def span(self):
        self.log.append(("span", self.clock.calls))
        return datetime.timedelta(seconds=1)

    def run(self):
        with pytest.raises(LoopEnded) as info:
            self.watcher.watch(self.span)
        return info.value


def test_the_loop_acts_once_the_mark_is_old_enough(monkeypatch):
    rig = Rig(monkeypatch, {1: None, 3: START + datetime.timedelta(seconds=1)}, limit=7)
    rig.run()
    # Passes 1 and 2 find no mark, pass 3 finds it half a second old; from
    # pass 4 on it is a second old or more, and every pass acts.
    assert rig.time.waits == [0.5] * 7
    assert [entry for entry in rig.log if entry[0] == "act"] == [
        ("act", START + datetime.timedelta(seconds=2)), ("act", START + datetime.timedelta(seconds=2.5)),
        ("act", START + datetime.timedelta(seconds=3))]


def test_an_unset_mark_skips_the_pass_without_reading_the_time(monkeypatch):
    rig = Rig(monkeypatch, {1: None}, limit=4)
    rig.run()
    assert (rig.clock.calls, rig.log) == (0, [])


def test_the_span_is_made_after_the_time_is_read(monkeypatch):
    rig = Rig(monkeypatch, {1: START}, limit=2)
    rig.run()
    assert rig.log[0] == ("span", 1)


def test_the_loop_ends_where_its_wait_failed(monkeypatch):
    rig = Rig(monkeypatch, {}, limit=1)
    assert FRAME_PROBE.entries(rig.run()) == [E("Watcher.watch", 111)]


@pytest.mark.parametrize("breaks, line", [("mark", 112), ("span", 115), ("act", 117)])
def test_a_failing_pass_leaves_at_its_line(monkeypatch, breaks, line):
    rig = Rig(monkeypatch, {1: START}, limit=10)
    if breaks == "mark":
        del rig.marks[1]
    if breaks == "span":
        rig.span = failing(Boom("span"))
    if breaks == "act":
        rig.watcher.act = failing(Boom("act"))
    with pytest.raises((Boom, AttributeError)) as info:
        rig.watcher.watch(rig.span)
    assert FRAME_PROBE.entries(info.value) == [E("Watcher.watch", line)]
