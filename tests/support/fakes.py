"""Recording fakes that tests rebind on a module in place of its imports."""

import datetime as _datetime
import threading


class LoopEnded(BaseException):
    """Raised by a fake wait to end a loop that never returns; outside the
    common exception family, so no handler of the modules swallows it."""


class FakeTime:
    """Stands in for `time`: records every `sleep` instead of sleeping.
    `limit` ends the caller after that many waits; `on_wait` runs at each
    wait (to change state the way another thread would)."""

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
    """Stands in for `datetime` (the class): `now()` gives a time that moves
    only when the test advances it."""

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


def failing(exc):
    """A callable that raises exc, whatever it is given."""

    def fail(*args, **kwargs):
        raise exc

    return fail


class LoggedTime(FakeTime):
    """Stands in for `time`: records each `sleep` in the shared log too."""

    def __init__(self, log, **kwargs):
        super().__init__(**kwargs)
        self.log = log

    def sleep(self, seconds):
        self.log.append(("sleep", seconds))
        super().sleep(seconds)


class StepClock(FakeClock):
    """Stands in for `datetime`; with `tick` set, every `now()` gives a later
    value, so a mark tells which call made it (value(n) is what call n gave)."""

    def __init__(self):
        super().__init__()
        self.start = self.current
        self.tick = _datetime.timedelta(0)
        self.fail = None

    def now(self):
        if self.fail is not None:
            raise self.fail
        value = super().now()
        self.current += self.tick
        return value

    def value(self, n):
        return self.start + (n - 1) * self.tick


class RecordingSink:
    """Stands in for a logger that `get_logger` gives: (level, *values) for
    every report; `fail` maps a level, or a (level, first value) pair, to an
    exception type that report raises, made from its values (a new one each
    time, so tracebacks of two failures never mix)."""

    def __init__(self, log, name, label):
        self.log = log
        self.name = name
        self.label = label
        self.entries = []
        self.fail = {}

    def _report(self, level, values):
        self.entries.append((level,) + values)
        self.log.append((level,) + values)
        kind = self.fail.get((level, values[0] if values else None), self.fail.get(level))
        if kind is not None:
            raise kind(*values)

    def info(self, *values):
        self._report("info", values)

    def error(self, *values):
        self._report("error", values)

    def debug(self, *values):
        self._report("debug", values)

    def warning(self, *values):
        self._report("warning", values)

    def levels(self):
        return [e[0] for e in self.entries]


class FakeRunner:
    def __init__(self, threading, number):
        self.threading = threading
        self.number = number

    def start(self):
        self.threading.log.append(("start", self.number))
        self.threading.check(("start", self.number))


class FakeThreading:
    """Stands in for the threading module: Thread records its target and
    daemon flag, Lock gives RecordingLocks named in construction order
    (from `lock_names`, then lock<n>).
    `fail` maps ("Thread" | "start" | "Lock", n) to an exception."""

    def __init__(self, log, lock_names=()):
        self.log = log
        self.lock_names = tuple(lock_names)
        self.locks = []
        self.runners = []
        self.fail = {}
        self._locks_made = 0

    def check(self, key):
        if key in self.fail:
            raise self.fail[key]

    def Lock(self):
        self._locks_made += 1
        self.log.append(("Lock",))
        self.check(("Lock", self._locks_made))
        n = len(self.locks)
        name = self.lock_names[n] if n < len(self.lock_names) else f"lock{n}"
        lock = RecordingLock(self.log, name=name)
        self.locks.append(lock)
        return lock

    def Thread(self, *, target, daemon):
        self.log.append(("Thread", target, daemon))
        self.check(("Thread", len(self.runners) + 1))
        runner = FakeRunner(self, len(self.runners) + 1)
        self.runners.append(runner)
        return runner


class NullSink:
    """A logger that keeps nothing."""

    def info(self, *values):
        pass

    error = debug = warning = info


class NullTime:
    """Sleeps not at all; with `every`, each every-th wait ends its caller."""

    def __init__(self, every=None):
        self.every = every
        self.count = 0

    def sleep(self, seconds):
        self.count += 1
        if self.every is not None and self.count % self.every == 0:
            raise LoopEnded()


class SwallowingLock:
    """A guard whose exit drops any exception of its block."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return True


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
