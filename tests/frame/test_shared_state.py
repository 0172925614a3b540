"""Secrets masked in every readable form (Redaction) and calls that rely on
process-wide settings on many threads (SettingsGate)."""

import json
import threading
import traceback
from urllib.parse import quote, quote_plus

import pytest

from support.processes import run_python
from talvora_lib import frame_probe as probe

SECRETS = ["plain", "a'b", 'a"b', "a'b\"c", "back\\slash", "new\nline\ttab\x7f", "r\u00e9sum\u00e9",
           "\u2028 \U0001f600 \udc80", "a b/c+d%e?f&g=h#\u00e9", "a b"]


def forms(secret):
    """The forms a reader can turn back into the secret, made by the host's own
    repr, json and urllib.parse (which cannot encode a lone surrogate)."""
    found = set()
    for base in (secret, json.dumps(secret)[1:-1], json.dumps(secret, ensure_ascii=False)[1:-1]):
        found |= {base, repr('"' + base + "'")[2:-3]}
        if '"' not in base:
            found.add(repr("'" + base)[2:-1])
    try:
        found |= {quote(secret), quote(secret, safe=""), quote_plus(secret)}
    except UnicodeEncodeError:
        pass
    return found


@pytest.mark.parametrize("secret", SECRETS)
def test_every_readable_form_of_a_secret_is_masked(secret):
    for form in forms(secret):
        assert probe.masked([secret], f"<{form}>") == "<***>", form
    printed = str({"a": [secret, '"'], "b": json.dumps({"k": secret}), "c": json.dumps([secret], ensure_ascii=False)})
    assert not any(form in probe.masked([secret], printed) for form in forms(secret))


def test_values_to_show_keep_their_shape():
    value = ["k", ("k", 1, None), {"k": "a k", 2: ["k"]}, 5]
    shown = probe.masked(["k"], value)
    assert shown == ["***", ("***", 1, None), {"***": "a ***", 2: ["***"]}, 5]
    assert type(shown[1]) is tuple and value == ["k", ("k", 1, None), {"k": "a k", 2: ["k"]}, 5]
    cyclic = []
    cyclic.append(cyclic)
    with pytest.raises(RecursionError):
        probe.masked(["k"], cyclic)


def test_a_text_subclass_is_encoded_as_a_text():
    class Loud(str):
        def encode(self, *args, **kwargs):
            raise AssertionError("its own encode was asked")

    assert probe.masked([Loud("a b")], "a b, a%20b, a+b") == "***, ***, ***"


def test_empty_and_non_text_secrets_mask_nothing():
    assert probe.masked(["", None, 5], "a 5 None") == "a 5 None"


def chain_of(exc):
    seen, todo = [], [exc]
    while todo:
        e = todo.pop()
        if e is not None and not any(e is s for s in seen):
            seen.append(e)
            todo += [e.__context__, e.__cause__]
    return seen


# Made, not written out: a printed traceback quotes the test's own source lines.
SECRET = "sk-" + chr(0xE9)


class Echoing(Exception):
    pass


def caught_exception(kind):
    if kind == "text":
        return ValueError("echoed " + json.dumps({"key": SECRET}))
    if kind == "args":
        return UnicodeEncodeError("latin-1", "Bearer " + SECRET, 10, 11, "no")
    if kind == "attribute":
        e = Echoing("x")
        e.body = {"param": [SECRET]}
        return e
    return RuntimeError("clean")


@pytest.mark.parametrize("kind, kept", [("text", False), ("args", False), ("attribute", False), ("clean", True)])
def test_an_exception_leaving_a_handler_is_unlinked_from_what_shows_a_secret(kind, kept):
    raised = LookupError("the host's own")

    def action():
        transport = KeyError("transport")
        transport.request = {"Authorization": "Bearer " + SECRET}
        raise caught_exception(kind) from transport

    def fallback(e):
        raise raised

    with pytest.raises(LookupError) as info:
        probe.redacted([SECRET], action, fallback)
    assert info.value is raised
    context = info.value.__context__
    assert (context is not None) == kept
    if kept:
        assert type(context) is RuntimeError and context.args == ("clean",)
        assert context.__traceback__ is None and context.__cause__ is None and context.__context__ is None
    printed = "".join(traceback.format_exception(info.type, info.value, info.tb))
    for e in chain_of(info.value):
        for place in [printed, str(e), repr(e), repr(vars(e))]:
            assert not any(form in place for form in forms(SECRET)), place


def test_a_handler_that_returns_leaves_the_caught_exception_alone():
    def action():
        raise ValueError("sk-x")

    assert probe.redacted(["sk-x"], action, lambda e: e.args) == ("sk-x",)


def run_on_threads(plan):
    """plan: (name, values) per thread; each thread enters the gate with its
    values, records its entry, and leaves once its event is set."""
    log, threads = [], []
    events = {name: threading.Event() for name, _ in plan}
    entered = {name: threading.Event() for name, _ in plan}

    def body(name):
        log.append(("in", name))
        entered[name].set()
        assert events[name].wait(5)
        log.append(("out", name))

    for name, values in plan:
        threads.append((name, threading.Thread(target=probe.gated, args=(values, lambda n=name: body(n)))))
    return log, events, entered, threads


def test_calls_with_equal_values_are_inside_together_and_others_wait():
    log, events, entered, threads = run_on_threads([("a1", ("base", "key-a")), ("a2", ("base", "key-a")),
                                                    ("b", ("base", "key-b")), ("alone", None)])
    named = dict(threads)
    named["a1"].start()
    assert entered["a1"].wait(5)
    named["a2"].start()
    assert entered["a2"].wait(5)  # equal values: together
    named["b"].start()
    named["alone"].start()
    assert not entered["b"].wait(0.05) and not entered["alone"].is_set()
    events["a1"].set()
    assert not entered["b"].wait(0.05)  # a2 is still inside
    events["a2"].set()
    either = threading.Event()
    for name in ("b", "alone"):
        threading.Thread(target=lambda n=name: entered[n].wait(5) and either.set(), daemon=True).start()
    assert either.wait(5)
    first = "b" if entered["b"].is_set() else "alone"
    second = "alone" if first == "b" else "b"
    assert not entered[second].wait(0.05)  # one of the waiting calls at a time
    events[first].set()
    assert entered[second].wait(5)
    events[second].set()
    for _, t in threads:
        t.join(5)
    assert log.index(("out", "a2")) < log.index(("in", first)) < log.index(("out", first)) < log.index(("in", second))


def test_a_waiting_call_keeps_new_ones_from_joining():
    log, events, entered, threads = run_on_threads([("a1", ("k",)), ("b", ("other",)), ("a2", ("k",))])
    named = dict(threads)
    named["a1"].start()
    assert entered["a1"].wait(5)
    named["b"].start()
    assert not entered["b"].wait(0.05)
    named["a2"].start()
    assert not entered["a2"].wait(0.05)  # b waits: a2 may not join a1
    for name in ("a1", "b", "a2"):
        events[name].set()
    for _, t in threads:
        t.join(5)
    assert log.index(("out", "a1")) < log.index(("in", "b"))


def test_a_failing_call_leaves_the_gate():
    def fail():
        raise ValueError("inside")

    with pytest.raises(ValueError):
        probe.gated(("k",), fail)
    assert probe.gated(("other",), lambda: "entered") == "entered"
    assert probe.gated(None, lambda: "alone") == "alone"


# A regression would hang the child, which the watchdog then ends.
NESTED_IN_THE_GATE = """
import faulthandler, threading
faulthandler.dump_traceback_later(30, exit=True)
from talvora_lib import frame_probe as probe

def attempt(values):
    try:
        return probe.gated(values, lambda: "proceeded")
    except RuntimeError as e:
        return "RuntimeError: " + str(e)

def with_a_waiter():
    waiter = threading.Thread(target=probe.gated, args=(("other",), lambda: None))
    waiter.start()
    waiter.join(0.05)
    return [waiter.is_alive(), attempt(("k",)), waiter]

outcomes = {
    "same values": probe.gated(("k",), lambda: attempt(("k",))),
    "other values": probe.gated(("k",), lambda: attempt(("other",))),
    "alone in a call": probe.gated(("k",), lambda: attempt(None)),
    "a call in alone": probe.gated(None, lambda: attempt(("k",))),
    "alone in alone": probe.gated(None, lambda: attempt(None)),
}
waiting, past_waiter, waiter = probe.gated(("k",), with_a_waiter)
waiter.join(10)
outcomes["same values past a waiter"] = past_waiter
report([outcomes, waiting, waiter.is_alive(), probe.gated(("other",), lambda: "after")])
"""


def test_a_call_nested_in_its_own_threads_call_never_waits_for_it(tmp_path):
    refused = "RuntimeError: a call nested in this thread's own needs other settings"
    outcomes, waiting, waiter_left_running, after = run_python(NESTED_IN_THE_GATE, tmp_path)
    assert outcomes == {"same values": "proceeded", "other values": refused, "alone in a call": refused,
                        "a call in alone": refused, "alone in alone": refused,
                        "same values past a waiter": "proceeded"}
    assert (waiting, waiter_left_running, after) == (True, False, "after")
