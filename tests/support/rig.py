"""The base of the transcriber rigs (support.harkline_rig, support.susurra_rig):
one log that every stand-in writes into, the recording clock and waits, the
loggers that get_logger made, and methods shadowed by recorders."""

from support.fakes import LoggedTime, RecordingSink, StepClock


class TranscriberRig:
    def __init__(self, monkeypatch):
        self.monkeypatch = monkeypatch
        self.log = []
        self.clock = StepClock()
        self.time = LoggedTime(self.log)
        self.sinks = []

    def rebind(self, module, stand_ins):
        """Puts each (name, stand-in) in place of the module's own name."""
        for name, value in stand_ins:
            self.monkeypatch.setattr(module, name, value)

    def get_logger(self, name, label):
        self.log.append(("get_logger", name, label))
        sink = RecordingSink(self.log, name, label)
        self.sinks.append(sink)
        return sink

    def fresh(self, t):
        """t, with the log emptied of what making it wrote."""
        del self.log[:]
        self.clock.calls = 0
        return t

    @property
    def sink(self):
        """The logger of the transcriber made last."""
        return self.sinks[-1]

    def method_record(self, name, args, kwargs):
        """The log entry of a call of a replaced method."""
        return (name, args, kwargs)

    def replace_method(self, t, name, effect=None):
        """Shadows a method on one instance with a recorder; effect runs
        inside it (given the call's arguments) and gives its result."""

        def method(*args, **kwargs):
            self.log.append(self.method_record(name, args, kwargs))
            return effect(*args, **kwargs) if effect is not None else None

        setattr(t, name, method)
        return method

    def make_recording(self, *names):
        """A new transcriber (make()) whose named methods only record."""
        t = self.make()
        for name in names:
            self.replace_method(t, name)
        return t
