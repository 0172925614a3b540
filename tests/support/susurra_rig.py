"""Recording stand-ins for everything an XFStreamTranscriber reaches through
susurra's module-level names, and a rig that rebinds them.

Every stand-in writes into one shared log, so a test can check the order of
guard entries and exits, reports, waits, frames and calls together. The
`rig` fixture over it is in tests/susurra/conftest.py."""

import json

from support.fakes import LoopEnded, RecordingLock
from support.modules import SUSURRA
from support.rig import TranscriberRig
from talvora_lib.voice_dictation import susurra

MODULE = SUSURRA.dotted_name
FILE = SUSURRA.file
INIT_NAME = SUSURRA.init_name


def entry(name, line, owner="XFStreamTranscriber"):
    """One traceback row of a susurra function (owner None: a module function)."""
    return SUSURRA.entry(f"{owner}.{name}" if owner else name, line)


own_entries = SUSURRA.entries


class Params:
    """Stands in for DictationParams: made from three keyword values only."""

    def __init__(self, log, *args, **kwargs):
        log.append(("DictationParams", args, kwargs))
        self.kwargs = kwargs
        self.common_args = {"app_id": kwargs.get("app_id")}
        self.business_args = {"domain": "iat"}
        self.log = log

    def signed_url(self):
        self.log.append(("signed_url",))
        return "wss://dictation.test/v2/iat?signed"


class FakeConnection:
    """What the connection constructor makes: records what it is sent
    (frames parsed back) and its close calls."""

    def __init__(self, log, url, **callbacks):
        self.log = log
        self.url = url
        self.callbacks = callbacks
        self.sent = []
        self.fail = {}
        log.append(("WebSocketApp", url, tuple(callbacks)))

    def send(self, message):
        self.log.append(("send", message))
        if "send" in self.fail:
            raise self.fail["send"]
        self.sent.append(json.loads(message))

    def close(self):
        self.log.append(("close", self))
        if "close" in self.fail:
            raise self.fail["close"]

    def run_forever(self, **options):  # handed to the runner, never called here
        raise AssertionError("run_forever is the runner's to call")


class FakeWebsocket:
    """Stands in for `websocket`: WebSocketApp makes FakeConnections."""

    def __init__(self, log):
        self.log = log
        self.made = []
        self.fail = None

    def WebSocketApp(self, url, **callbacks):
        if self.fail is not None:
            raise self.fail
        conn = FakeConnection(self.log, url, **callbacks)
        self.made.append(conn)
        return conn


class FakeRunner:
    def __init__(self, log, target, kwargs, on_start=None):
        self.target = target
        self.kwargs = kwargs
        self.log = log
        self.on_start = on_start

    def start(self):
        self.log.append(("runner start",))
        if self.on_start is not None:
            self.on_start(self)


class FakeThreading:
    """Stands in for `threading`: Lock makes RecordingLocks, Thread runners
    that record their start instead of starting a thread."""

    def __init__(self, log):
        self.log = log
        self.locks = []
        self.runners = []
        self.on_start = None

    def Lock(self):
        lock = RecordingLock(self.log, name="ws_lock")
        self.locks.append(lock)
        return lock

    def Thread(self, *args, **kwargs):
        assert not args, "threading.Thread is given keywords only"
        self.log.append(("Thread", tuple(kwargs)))
        runner = FakeRunner(self.log, kwargs["target"], kwargs["kwargs"], self.on_start)
        self.runners.append(runner)
        return runner


class HandOff:
    """Stands in for `_thread` (`thread`): start_new_thread records instead of starting."""

    def __init__(self, log):
        self.log = log
        self.calls = []
        self.fail_at = None

    def start_new_thread(self, function, args):
        self.calls.append((function, args))
        self.log.append(("start_new_thread", getattr(function, "__name__", function), args))
        if self.fail_at == len(self.calls):
            raise RuntimeError("cannot start")
        return len(self.calls)


class FakeQueue:
    """Stands in for queue.Queue: `get` gives the items put so far, in order,
    and ends its caller with LoopEnded when there are none."""

    def __init__(self, log, items=()):
        self.log = log
        self.items = list(items)

    def put(self, item):
        self.log.append(("put", item))
        self.items.append(item)

    def get(self):
        if not self.items:
            raise LoopEnded("no item")
        item = self.items.pop(0)
        self.log.append(("get", item))
        return item


class FakeQueueModule:
    def __init__(self, log):
        self.log = log
        self.queues = []

    def Queue(self):
        q = FakeQueue(self.log)
        self.queues.append(q)
        return q


class Rig(TranscriberRig):
    """Rebinds susurra's imports to recording stand-ins and makes
    transcribers with them."""

    APP_ID, API_KEY, API_SECRET = "app-1", "key-1", "secret-1"

    def __init__(self, monkeypatch):
        super().__init__(monkeypatch)
        self.websocket = FakeWebsocket(self.log)
        self.threading = FakeThreading(self.log)
        self.thread = HandOff(self.log)
        self.queue = FakeQueueModule(self.log)
        self.rebind(susurra, (("time", self.time), ("datetime", self.clock), ("websocket", self.websocket),
                              ("threading", self.threading), ("thread", self.thread), ("queue", self.queue),
                              ("get_logger", self.get_logger), ("DictationParams", self.params)))

    def params(self, *args, **kwargs):
        return Params(self.log, *args, **kwargs)

    def make(self, enabled=True):
        """A new transcriber; the log then starts empty."""
        return self.fresh(susurra.XFStreamTranscriber(self.APP_ID, self.API_KEY, self.API_SECRET, enabled))

    def connection(self, is_open=True, audio_count=0, frame_state=0):
        """A connection as start_new_ws leaves it, once open."""
        conn = FakeConnection(self.log, "wss://dictation.test")
        conn.is_open = is_open
        conn.audio_count = audio_count
        conn.frame_state = frame_state
        del self.log[:]
        return conn

    def method_record(self, name, args, kwargs):
        return (name,) + args + tuple(kwargs.items())

    def waits(self):
        return [e[1] for e in self.log if e[0] == "sleep"]

