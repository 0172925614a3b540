"""try/except Exception and with-blocks: which exceptions a handler takes,
what is the current exception while it runs, the context of what it
raises, the context manager protocol step by step, and the entries."""

import sys

import pytest

from support.fakes import Boom, Interrupt, failing
from support.modules import FRAME_PROBE
from talvora_lib import frame_probe as probe

E = FRAME_PROBE.entry


# --- try: return action()  except Exception as e: return fallback(e) ---------------

def test_a_result_passes_the_handler_by():
    assert probe.guarded(lambda: "done", failing(AssertionError("handler ran"))) == "done"


@pytest.mark.parametrize("kind", [Boom, ValueError, StopIteration, UnicodeDecodeError, Warning])
def test_the_common_family_is_handled_as_the_current_exception(kind):
    exc = kind("utf-8", b"x", 0, 1, "bad") if kind is UnicodeDecodeError else kind("caught")
    seen = []

    def fallback(e):
        seen.append((e, sys.exc_info(), FRAME_PROBE.entries(e)))
        return "handled"

    assert probe.guarded(failing(exc), fallback) == "handled"
    ((e, (exc_type, exc_value, tb), rows),) = seen
    assert e is exc and (exc_type, exc_value, tb) == (kind, exc, exc.__traceback__)
    assert rows == [E("guarded", 44)]
    assert sys.exc_info() == (None, None, None)


@pytest.mark.parametrize("kind", [Interrupt, KeyboardInterrupt, SystemExit, GeneratorExit])
def test_exceptions_outside_the_family_pass_the_handler(kind):
    with pytest.raises(kind) as info:
        probe.guarded(failing(kind("stop")), failing(AssertionError("handler ran")))
    assert FRAME_PROBE.entries(info.value) == [E("guarded", 44)]


def test_a_failing_handler_carries_the_caught_exception_as_context():
    caught = Boom("first")
    with pytest.raises(LookupError) as info:
        probe.guarded(failing(caught), failing(LookupError("second")))
    assert FRAME_PROBE.entries(info.value) == [E("guarded", 46)]
    assert info.value.__context__ is caught
    assert FRAME_PROBE.entries(caught) == [E("guarded", 44)]


def test_a_handler_that_raises_the_caught_exception_again():
    caught = Boom("again")

    def fallback(e):
        raise e

    with pytest.raises(Boom) as info:
        probe.guarded(failing(caught), fallback)
    assert info.value is caught
    assert caught.__context__ is None
    assert FRAME_PROBE.entries(caught) == [E("guarded", 46), E("guarded", 44)]


def test_the_handler_restores_the_exception_handled_before():
    during = []
    try:
        raise KeyError("outer")
    except KeyError as outer:
        probe.guarded(failing(Boom("inner")), lambda e: during.append(sys.exc_info()[1]))
        assert sys.exc_info()[1] is outer
        assert during[0].args == ("inner",)
        assert during[0].__context__ is outer


def test_the_handler_restores_it_when_the_handler_fails():
    try:
        raise KeyError("outer")
    except KeyError as outer:
        with pytest.raises(LookupError):
            probe.guarded(failing(Boom("inner")), failing(LookupError("handler")))
        assert sys.exc_info()[1] is outer


# --- try: base = holder.base  except Exception: base = fallback() -------------------
# The lookup that is expected to fail enters the handler without a C++ throw;
# what the handler sees must be the same.

class Holder:
    pass


def test_a_present_attribute_is_read():
    holder = Holder()
    holder.base = "/bundle"
    assert probe.base_of(holder, failing(AssertionError("handler ran"))) == "/bundle"


@pytest.mark.parametrize("kind", [AttributeError, LookupError])
def test_a_failed_lookup_is_handled_as_the_current_exception(kind):
    class Failing:
        @property
        def base(self):
            raise kind("no base")

    seen = []

    def fallback():
        seen.append((sys.exc_info()[1], FRAME_PROBE.entries(sys.exc_info()[1])))
        return "/fallback"

    for holder in ([Holder(), Failing()] if kind is AttributeError else [Failing()]):
        seen.clear()
        assert probe.base_of(holder, fallback) == "/fallback"
        ((exc, rows),) = seen
        assert type(exc) is kind and rows == [E("base_of", 121)]
    assert sys.exc_info() == (None, None, None)


def test_the_missing_attribute_error_names_what_was_missing():
    caught = []

    def fallback():
        caught.append(sys.exc_info()[1])
        return None

    holder = Holder()
    probe.base_of(holder, fallback)
    (exc,) = caught
    assert str(exc) == "'Holder' object has no attribute 'base'"
    assert (exc.name, exc.obj) == ("base", holder)


def test_a_lookup_failing_outside_the_family_passes():
    class Failing:
        @property
        def base(self):
            raise Interrupt("stop")

    with pytest.raises(Interrupt) as info:
        probe.base_of(Failing(), failing(AssertionError("handler ran")))
    assert FRAME_PROBE.entries(info.value) == [E("base_of", 121)]


def test_a_failing_fallback_carries_the_failed_lookup():
    with pytest.raises(LookupError) as info:
        probe.base_of(Holder(), failing(LookupError("fallback")))
    assert FRAME_PROBE.entries(info.value) == [E("base_of", 123)]
    context = info.value.__context__
    assert type(context) is AttributeError and FRAME_PROBE.entries(context) == [E("base_of", 121)]


# --- with manager as value: return action(value) --------------------------------------

class Manager:
    """Records each step of the protocol in `log`; its exit answers `answer`
    (or raises it when it is an exception). The special methods are
    properties, so their lookups are recorded too."""

    def __init__(self, answer=False, enter_exc=None):
        self.log = []
        self.answer = answer
        self.enter_exc = enter_exc
        self.exits = []

    def _enter(self):
        self.log.append("enter")
        if self.enter_exc is not None:
            raise self.enter_exc
        return "value"

    def _exit(self, exc_type, exc, tb):
        self.log.append("exit")
        self.exits.append(((exc_type, exc, tb), sys.exc_info()))
        if isinstance(self.answer, BaseException):
            raise self.answer
        return self.answer

    @property
    def __enter__(self):
        self.log.append("look up __enter__")
        return self._enter

    @property
    def __exit__(self):
        self.log.append("look up __exit__")
        return self._exit


def test_the_protocol_runs_in_order_and_the_block_result_returns_after_exit():
    manager = Manager()

    def action(value):
        manager.log.append(("action", value))
        return "result"

    assert probe.within(manager, action) == "result"
    assert manager.log == ["look up __exit__", "look up __enter__", "enter", ("action", "value"), "exit"]
    assert manager.exits == [((None, None, None), (None, None, None))]


def test_an_exception_of_the_block_reaches_exit_and_leaves_with_two_entries():
    manager = Manager(answer=False)
    failure = Boom("block")
    with pytest.raises(Boom) as info:
        probe.within(manager, failing(failure))
    assert info.value is failure
    (((exc_type, exc, tb), during),) = manager.exits
    assert (exc_type, exc) == (Boom, failure)
    assert during == (Boom, failure, tb)
    assert FRAME_PROBE.entries(failure) == [E("within", 49), E("within", 50)]
    assert sys.exc_info() == (None, None, None)


@pytest.mark.parametrize("answer", [True, 1, "yes", [0]])
def test_a_true_answer_of_exit_swallows_the_exception(answer):
    manager = Manager(answer=answer)
    assert probe.within(manager, failing(Boom("dropped"))) is None
    assert manager.log[-1] == "exit"
    assert sys.exc_info() == (None, None, None)


def test_exceptions_outside_the_family_reach_exit_too():
    manager = Manager(answer=True)
    assert probe.within(manager, failing(KeyboardInterrupt())) is None
    assert manager.exits[0][0][0] is KeyboardInterrupt


@pytest.mark.parametrize("answer", [0, "", None, []])
def test_a_false_answer_lets_the_exception_leave(answer):
    with pytest.raises(Boom):
        probe.within(Manager(answer=answer), failing(Boom("kept")))


def test_an_answer_that_cannot_say_true_or_false_fails_at_the_with_line():
    class Undecided:
        def __bool__(self):
            raise LookupError("undecided")

    failure = Boom("block")
    with pytest.raises(LookupError) as info:
        probe.within(Manager(answer=Undecided()), failing(failure))
    assert FRAME_PROBE.entries(info.value) == [E("within", 49)]
    assert info.value.__context__ is failure


def test_a_failing_exit_after_a_failing_block_carries_its_exception():
    failure = Boom("block")
    with pytest.raises(LookupError) as info:
        probe.within(Manager(answer=LookupError("exit")), failing(failure))
    assert FRAME_PROBE.entries(info.value) == [E("within", 49)]
    assert info.value.__context__ is failure
    assert FRAME_PROBE.entries(failure) == [E("within", 50)]


def test_a_failing_exit_after_the_block_ran():
    manager = Manager(answer=LookupError("exit"))
    with pytest.raises(LookupError) as info:
        probe.within(manager, lambda value: "result")
    assert FRAME_PROBE.entries(info.value) == [E("within", 49)]
    assert info.value.__context__ is None


def test_a_failing_enter_skips_the_block_and_exit():
    manager = Manager(enter_exc=Boom("enter"))
    with pytest.raises(Boom) as info:
        probe.within(manager, failing(AssertionError("block ran")))
    assert FRAME_PROBE.entries(info.value) == [E("within", 49)]
    assert manager.log == ["look up __exit__", "look up __enter__", "enter"]


def _manager(**methods):
    return type("M", (), {name: (lambda self, *a: None) for name in methods})()


@pytest.mark.parametrize("manager, missing", [
    (_manager(__exit__=1), "__enter__"),
    (_manager(__enter__=1), "__exit__"),
    (_manager(), "__exit__"),
    (object(), "__exit__"),
], ids=["no-enter", "no-exit", "neither", "object"])
def test_a_manager_without_the_protocol(manager, missing):
    with pytest.raises(AttributeError) as info:
        probe.within(manager, failing(AssertionError("block ran")))
    assert str(info.value) == missing
    assert FRAME_PROBE.entries(info.value) == [E("within", 49)]


def test_the_protocol_is_looked_up_on_the_type():
    manager = _manager()
    manager.__enter__ = manager.__exit__ = lambda *a: None
    with pytest.raises(AttributeError):
        probe.within(manager, lambda value: None)
