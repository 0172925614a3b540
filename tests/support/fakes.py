"""Recording fakes that tests rebind on a module in place of its imports."""

import datetime as _datetime
import os
import threading


class LoopEnded(BaseException):
    """Raised by a fake wait to end a loop that never returns; outside the
    common exception family, so no handler of the modules swallows it."""


class FakeTime:
    """Stands in for the waiting facility: records every wait instead of
    sleeping. `limit` ends the caller after that many waits; `on_wait` runs
    at each wait (to change state the way another thread would)."""

    def __init__(self, limit=None, on_wait=None, clock=None):
        self.waits = []
        self.limit = limit
        self.on_wait = on_wait
        self.clock = clock

    def sleep(self, seconds):
        self.waits.append(seconds)
        if self.clock is not None:
            self.clock.advance(seconds)
        if self.on_wait is not None:
            self.on_wait(len(self.waits), seconds)
        if self.limit is not None and len(self.waits) >= self.limit:
            raise LoopEnded(len(self.waits))


class FakeClock:
    """Stands in for the mark source (`datetime`): `now()` gives a time that
    moves only when the test advances it."""

    def __init__(self, start=_datetime.datetime(2026, 1, 2, 3, 4, 5)):
        self.current = start
        self.calls = 0

    def now(self):
        self.calls += 1
        return self.current

    def advance(self, seconds):
        self.current += _datetime.timedelta(seconds=seconds)


class RecordingLock:
    """A guard that records entries and exits; `swallow` makes its exit
    answer True, so an exception inside the block is dropped."""

    def __init__(self, log=None, name="lock", swallow=False):
        self.log = log if log is not None else []
        self.name = name
        self.swallow = swallow
        self.exits = []
        self._lock = threading.RLock()

    def __enter__(self):
        self._lock.acquire()
        self.log.append((self.name, "enter"))
        return self

    def __exit__(self, exc_type, exc, tb):
        self.exits.append((exc_type, exc))
        self.log.append((self.name, "exit"))
        self._lock.release()
        return self.swallow


class Recorder:
    """Any attribute is a method that records (name, args, kwargs) in
    `calls` and returns `results.get(name)` (called when callable)."""

    def __init__(self, log=None, **results):
        object.__setattr__(self, "calls", log if log is not None else [])
        object.__setattr__(self, "results", results)

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)

        def method(*args, **kwargs):
            self.calls.append((name, args, kwargs))
            result = self.results.get(name)
            return result(*args, **kwargs) if callable(result) else result

        return method

    def names(self):
        return [c[0] for c in self.calls]


_TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def tb_entries(exc):
    """The traceback of an exception as (code name, file name, line) rows,
    from the first entry after the test's own frames."""
    rows = []
    tb = exc.__traceback__
    while tb is not None:
        code = tb.tb_frame.f_code
        rows.append((code.co_name, code.co_filename, tb.tb_lineno))
        tb = tb.tb_next
    while rows and os.path.abspath(rows[0][1]).startswith(_TESTS + os.sep):
        rows.pop(0)
    return rows


class Boom(Exception):
    """A failure of the common exception family, raised by fakes."""


class Interrupt(BaseException):
    """A failure outside the common exception family."""


def hostile(method, exc=Boom):
    """An object whose one special method raises exc."""

    def raising(self, *args):
        raise exc(method)

    namespace = {method: raising}
    if method in ("__eq__", "__ne__"):
        namespace["__hash__"] = object.__hash__
    return type(f"Raising{method.strip('_').title()}", (), namespace)()


def module_entries(exc, file):
    """The rows of a module's own entries (those naming its source-file
    text), checked to come first: nothing the module called added one
    before them."""
    rows = tb_entries(exc)
    ours = [row for row in rows if row[1] == file]
    assert rows[:len(ours)] == ours, rows
    return ours
