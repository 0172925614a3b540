"""The host's loggers: one per object, named, with a label."""

import threading


class MessageSink:
    """Keeps every report as (level, values); prints them when asked to."""

    def __init__(self, name, label, echo=False):
        self.name = name
        self.label = label
        self.echo = echo
        self.entries = []
        self._lock = threading.Lock()

    def _report(self, level, text, *values):
        with self._lock:
            self.entries.append((level, (text,) + values))
        if self.echo:
            print(f"[{self.name} {level}]", text, *values, flush=True)

    def info(self, text, *values):
        self._report("info", text, *values)

    def error(self, text, *values):
        self._report("error", text, *values)

    def warning(self, text, *values):
        self._report("warning", text, *values)

    def debug(self, text, *values):
        self._report("debug", text, *values)

    def texts(self, level=None):
        """The first value of every report, optionally of one level only."""
        with self._lock:
            return [v[0] for lv, v in self.entries if level is None or lv == level]


# Set to True by a host that wants the reports on its console.
ECHO = False
sinks = []


def get_logger(name, label):
    sink = MessageSink(name, label, echo=ECHO)
    sinks.append(sink)
    return sink
