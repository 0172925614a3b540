"""Recording stand-ins for everything a TencentStreamTranscriber reaches
through harkline's module-level names, and a rig that rebinds them.

Every stand-in writes into one shared log, so a test can check the order of
lock entries and exits, reports, waits and recognizer calls together."""

import datetime as _datetime
import gc
import sys
import threading as _threading

import pytest

from support.fakes import FakeClock, FakeTime, LoopEnded, RecordingLock
from talvora_lib.voice_dictation import harkline

# The traceback file text of harkline: two backslashes per separator.
FILE = "talvora_lib\\\\voice_dictation\\\\harkline"
MODULE = "talvora_lib.voice_dictation.harkline"


def entry(method, line, owner="TencentStreamTranscriber"):
    """One traceback row of a harkline method."""
    return (f"{MODULE}.{owner}.{method}", FILE, line)


def own_entries(exc):
    """The rows of an exception's traceback that belong to harkline."""
    tb = exc.__traceback__
    rows = []
    while tb is not None:
        code = tb.tb_frame.f_code
        if code.co_filename == FILE:
            rows.append((code.co_name, code.co_filename, tb.tb_lineno))
        tb = tb.tb_next
    return rows


def failing(exc):
    """A callable that raises exc, whatever it is given."""

    def fail(*args, **kwargs):
        raise exc

    return fail


class LoggedTime(FakeTime):
    """The waiting facility: records each wait in the shared log too."""

    def __init__(self, log, **kwargs):
        super().__init__(**kwargs)
        self.log = log

    def sleep(self, seconds):
        self.log.append(("sleep", seconds))
        super().sleep(seconds)


class StepClock(FakeClock):
    """The mark source; with `tick` set, every call gives a later value, so
    a mark tells which call made it (value(n) is what call n gave)."""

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
    """The message sink: (level, *values) for every report; `fail` maps a
    level, or a (level, first value) pair, to an exception type that report
    raises, made from its values (a new one each time, so tracebacks of two
    failures never mix)."""

    def __init__(self, log, name, label):
        self.log = log
        self.name = name
        self.label = label
        self.entries = []
        self.fail = {}

    def _report(self, level, values):
        self.entries.append((level,) + values)
        self.log.append((level,) + values)
        kind = self.fail.get((level, values[0]), self.fail.get(level))
        if kind is not None:
            raise kind(*values)

    def info(self, *values):
        self._report("info", values)

    def error(self, *values):
        self._report("error", values)

    def debug(self, *values):
        self._report("debug", values)


class FakeRunner:
    def __init__(self, threading, number):
        self.threading = threading
        self.number = number

    def start(self):
        self.threading.log.append(("start", self.number))
        self.threading.check(("start", self.number))


class FakeThreading:
    """Stands in for the threading module: Thread records its target and
    daemon flag, Lock gives RecordingLocks named in construction order.
    `fail` maps ("Thread" | "start" | "Lock", n) to an exception."""

    LOCK_NAMES = ("recognizer_lock", "sentences_lock")

    def __init__(self, log):
        self.log = log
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
        name = self.LOCK_NAMES[n] if n < len(self.LOCK_NAMES) else f"lock{n}"
        lock = RecordingLock(self.log, name=name)
        self.locks.append(lock)
        return lock

    def Thread(self, *, target, daemon):
        self.log.append(("Thread", target, daemon))
        self.check(("Thread", len(self.runners) + 1))
        runner = FakeRunner(self, len(self.runners) + 1)
        self.runners.append(runner)
        return runner


class FakeRecognizer:
    """A recognizer that records every member call. `fail` maps a member
    name to an exception it raises; `hooks` maps it to a callable run
    first (given the call's arguments)."""

    def __init__(self, log, status=None, session="session"):
        self.log = log
        self.status = harkline.RUNNING if status is None else status
        self.session = session
        self.fail = {}
        self.hooks = {}

    def _call(self, name, *args):
        self.log.append(("recognizer", name) + args)
        if name in self.hooks:
            self.hooks[name](*args)
        if name in self.fail:
            raise self.fail[name]

    def set_filter_modal(self, value):
        self._call("set_filter_modal", value)

    def set_filter_punc(self, value):
        self._call("set_filter_punc", value)

    def set_need_vad(self, value):
        self._call("set_need_vad", value)

    def set_convert_num_mode(self, value):
        self._call("set_convert_num_mode", value)

    def set_hotword(self, text):
        self._call("set_hotword", text)

    def start(self):
        self._call("start")

    def write(self, chunk):
        self._call("write", chunk)

    def stop(self):
        self._call("stop")


class Rig:
    """Rebinds the module's imports to recording stand-ins and makes
    transcribers with them."""

    APPID, SECRET_ID, SECRET_KEY, MODEL = "app-1", "id-1", "key-1", "16k_zh"

    def __init__(self, monkeypatch):
        self.monkeypatch = monkeypatch
        self.log = []
        self.threading = FakeThreading(self.log)
        self.clock = StepClock()
        self.time = LoggedTime(self.log)
        self.sinks = []
        self.silence = bytes(6400)
        self.recognizers = []
        self.factory_fail = None
        self.credential_fail = None
        self.member_fail = {}  # given to every recognizer the factory makes
        for name, value in (("threading", self.threading), ("get_logger", self.get_logger),
                            ("generate_silence", self.generate_silence), ("time", self.time),
                            ("datetime", self.clock), ("StreamRecognizer", self.stream_recognizer),
                            ("Credential", self.credential)):
            monkeypatch.setattr(harkline, name, value)

    def get_logger(self, name, label):
        self.log.append(("get_logger", name, label))
        sink = RecordingSink(self.log, name, label)
        self.sinks.append(sink)
        return sink

    def generate_silence(self):
        self.log.append(("generate_silence",))
        return self.silence

    def credential(self, secret_id, secret_key):
        self.log.append(("Credential", secret_id, secret_key))
        if self.credential_fail is not None:
            raise self.credential_fail
        return ("credential", secret_id, secret_key)

    def stream_recognizer(self, appid, credential, engine_model_type, listener):
        self.log.append(("StreamRecognizer", appid, credential, engine_model_type, listener))
        if self.factory_fail is not None:
            raise self.factory_fail
        recognizer = FakeRecognizer(self.log, status="idle", session=None)
        recognizer.fail.update(self.member_fail)
        self.recognizers.append(recognizer)
        return recognizer

    def recognizer(self, **kwargs):
        return FakeRecognizer(self.log, **kwargs)

    def make(self, enabled=True):
        """A new transcriber; the log then starts empty."""
        t = harkline.TencentStreamTranscriber(self.APPID, self.SECRET_ID, self.SECRET_KEY, self.MODEL, enabled)
        del self.log[:]
        self.clock.calls = 0
        return t

    @property
    def sink(self):
        """The sink of the transcriber made last."""
        return self.sinks[-1]

    def replace_method(self, t, name, effect=None):
        """Shadows a method on one instance with a recorder; effect runs
        inside it (given the call's arguments) and gives its result."""

        def method(*args, **kwargs):
            self.log.append((name, args, kwargs))
            return effect(*args, **kwargs) if effect is not None else None

        setattr(t, name, method)
        return method


@pytest.fixture
def rig(monkeypatch):
    return Rig(monkeypatch)


# --- leak checks --------------------------------------------------------------

class NullSink:
    def info(self, *values):
        pass

    error = debug = info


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
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return True


def quiet(rig, t, every=None):
    """Makes t keep nothing of what it reports or waits, so that only the
    module itself can make the allocated blocks grow."""
    t.logger = NullSink()
    t.recognizer_lock = _threading.Lock()
    t.sentences_lock = _threading.Lock()
    rig.monkeypatch.setattr(harkline, "time", NullTime(every))
    return t


def assert_blocks_stay_flat(call, times=3000):
    """Runs call (expected to raise or not, as it likes) times times and
    checks that the interpreter's allocated blocks do not grow with it."""

    def run(n):
        for _ in range(n):
            try:
                call()
            except (Exception, LoopEnded):
                pass

    run(200)  # code records, interned texts and caches settle first
    gc.collect()
    before = sys.getallocatedblocks()
    run(times)
    gc.collect()
    grown = sys.getallocatedblocks() - before
    assert grown < times // 20, f"{grown} blocks more after {times} calls"
