"""Hostile arguments and replies make the account functions raise or
report, never crash; every error path, repeated many thousand times, keeps
no memory."""

import sys
import types

import pytest

from support.fakes import Boom, Interrupt, hostile
from support.memory import blocks_kept, swallowing
from talvora_lib.account import cipherette, guid, membrix

HOSTILE = [hostile(m) for m in ("__eq__", "__ne__", "__format__", "__str__", "__repr__", "__bool__",
                                "__getattr__", "__getitem__", "__setitem__", "__index__")]
HOSTILE += [hostile("__bool__", Interrupt), hostile("__format__", Interrupt), 10 ** 100, b"bytes", 3.5, object(),
            None, "\ud800", [1, [2]], {"k": "v"}]
IDS = [type(h).__name__ + str(i) for i, h in enumerate(HOSTILE)]


class Reply:
    def __init__(self, status=200, body=None):
        self.status_code = status
        self.body = body

    def json(self):
        return self.body

    def __format__(self, spec):
        return "<reply>"


class Discard:
    """A console that keeps nothing."""

    def write(self, text):
        return len(text)

    def flush(self):
        pass


@pytest.fixture
def quiet(monkeypatch):
    """Fakes that keep nothing, so memory held by a path is the module's."""
    state = types.SimpleNamespace(reply=Reply(200, {"success": True, "data": {}}))

    def post(url, json, allow_redirects):
        if isinstance(state.reply, type) and issubclass(state.reply, BaseException):
            raise state.reply(url)  # a fresh one: a raised instance keeps every traceback
        return state.reply

    monkeypatch.setattr(membrix, "requests", types.SimpleNamespace(post=post))
    monkeypatch.setattr(membrix, "logging", types.SimpleNamespace(warning=lambda text: None))
    monkeypatch.setattr(membrix, "getnode", lambda: 1)
    monkeypatch.setattr(sys, "stdout", Discard())
    window = types.SimpleNamespace(create_window=lambda *a, **k: None, start=lambda: None)
    monkeypatch.setattr(guid, "talvora_host", types.SimpleNamespace(guide_window=window))
    monkeypatch.setattr(guid, "webbrowser", types.SimpleNamespace(open=lambda url: True))
    state.monkeypatch = monkeypatch
    state.window = window
    return state


def _survives(call):
    try:
        call()
    except (Exception, Interrupt):
        pass


@pytest.mark.parametrize("value", HOSTILE, ids=IDS)
def test_hostile_arguments(quiet, value):
    for call in (
        lambda: membrix.get_membrix(value),
        lambda: membrix.get_membrix("a", value),
        lambda: membrix.get_membrix(account=value, remember=value),
        lambda: guid.fetch_guide(value),
        lambda: guid.show_guide_process(value),
        lambda: guid.show_guide_process("https://x", value, value),
        lambda: guid.show_guide(value, value, height=value),
        lambda: cipherette.encrypt(value),
        lambda: cipherette.decrypt(value),
    ):
        _survives(call)
    assert cipherette.decrypt(cipherette.encrypt("still works")) == "still works"


@pytest.mark.parametrize("value", HOSTILE, ids=IDS)
@pytest.mark.parametrize("where", ["status", "body", "flag", "record"])
def test_hostile_replies(quiet, value, where):
    quiet.reply = {
        "status": lambda: Reply(value, {"success": True, "data": {}}),
        "body": lambda: Reply(200, value),
        "flag": lambda: Reply(200, {"success": value, "data": {}}),
        "record": lambda: Reply(200, {"success": True, "data": value}),
    }[where]()
    _survives(lambda: membrix.get_membrix("alice"))


@pytest.mark.parametrize("value", HOSTILE, ids=IDS)
def test_hostile_fetch_results_and_cipher_results(quiet, monkeypatch, value):
    monkeypatch.setattr(guid, "requests", types.SimpleNamespace(get=lambda url: types.SimpleNamespace(text=value)))
    assert guid.fetch_guide("https://x") is value
    monkeypatch.setattr(guid, "requests", types.SimpleNamespace(get=lambda url: value))
    _survives(lambda: guid.fetch_guide("https://x"))
    monkeypatch.setattr(cipherette, "_cipher", types.SimpleNamespace(encrypt=lambda b: value, decrypt=lambda b: value))
    _survives(lambda: cipherette.encrypt("x"))
    _survives(lambda: cipherette.decrypt("x"))


def test_huge_argument_lists_are_refused():
    for call in (
        lambda: membrix.get_membrix(*range(100000)),
        lambda: guid.show_guide(**{f"k{i}": i for i in range(10000)}),
        lambda: cipherette.encrypt("a", **{f"k{i}": i for i in range(10000)}),
    ):
        with pytest.raises(TypeError):
            call()


# --- memory held by error paths ------------------------------------------------


def _raise(exc):
    raise exc


MEMBRIX = {
    "record": Reply(200, {"success": True, "data": {}}),
    "bad-status": Reply(404, {}),
    "not-granted": Reply(200, {"success": False}),
    "no-record": Reply(200, {"success": True, "data": None}),
    "request-fails": Boom,
    "request-interrupted": Interrupt,
    "no-status": types.SimpleNamespace(),
    "status-compare-raises": Reply(hostile("__ne__"), {}),
    "no-body-method": types.SimpleNamespace(status_code=200),
    "body-without-items": Reply(200, 5),
    "no-flag": Reply(200, {}),
    "no-record-key": Reply(200, {"success": True}),
    "record-refuses": Reply(200, {"success": True, "data": hostile("__setitem__")}),
}

GUID = {
    "fetch-fails": lambda q: (q.monkeypatch.setattr(guid, "requests", types.SimpleNamespace(
        get=lambda url: _raise(Boom(url)))), lambda: guid.fetch_guide("https://x")),
    "fetch-interrupted": lambda q: (q.monkeypatch.setattr(guid, "requests", types.SimpleNamespace(
        get=lambda url: _raise(Interrupt(url)))), lambda: guid.fetch_guide("https://x")),
    "no-attribute": lambda q: (q.monkeypatch.setattr(guid, "requests", types.SimpleNamespace(
        get=lambda url: object())), lambda: guid.fetch_guide("https://x")),
    "no-transform": lambda q: (None, lambda: guid.show_guide_process(None)),
    "window-fails": lambda q: (q.monkeypatch.setattr(q.window, "create_window", lambda *a, **k: _raise(Boom()))
                               , lambda: guid.show_guide_process("http://x", 1, height=2)),
    "browser-fails": lambda q: (q.monkeypatch.setattr(guid, "webbrowser", types.SimpleNamespace(
        open=lambda url: _raise(Boom(url)))), lambda: guid.show_guide("http://x")),
    "shown": lambda q: (None, lambda: (guid.show_guide_process("http://x"), guid.show_guide("http://x"))),
    "count-error": lambda q: (None, lambda: guid.show_guide("a", 1, 2, 3)),
    "unexpected-keyword": lambda q: (None, lambda: guid.fetch_guide("a", b=1)),
}

_TOKEN = cipherette.encrypt("x")
CIPHERETTE = {
    "round-trip": lambda: cipherette.decrypt(cipherette.encrypt("text ü")),
    "damaged": lambda: cipherette.decrypt(_TOKEN[:-2]),
    "not-a-token": lambda: cipherette.decrypt("nope"),
    "no-preparing-method": lambda: cipherette.encrypt(None),
    "not-encodable": lambda: cipherette.decrypt("\ud800"),
    "count-error": lambda: cipherette.encrypt(),
    "multiple-values": lambda: cipherette.decrypt("a", cipher_text="b"),
    "non-text-keyword": lambda: cipherette.encrypt("a", **{1: 2}),
}


def _flat(call, runs=5000):
    return blocks_kept(swallowing(call), runs=runs)


@pytest.mark.parametrize("name", list(MEMBRIX))
def test_membrix_paths_keep_no_memory(quiet, name):
    quiet.reply = MEMBRIX[name]
    grown = _flat(lambda: membrix.get_membrix("alice"))
    assert grown < 100, f"{grown} blocks kept"


@pytest.mark.parametrize("name", list(GUID))
def test_guid_paths_keep_no_memory(quiet, name):
    _, call = GUID[name](quiet)
    grown = _flat(call)
    assert grown < 100, f"{grown} blocks kept"


@pytest.mark.parametrize("name", list(CIPHERETTE))
def test_cipherette_paths_keep_no_memory(name):
    grown = _flat(CIPHERETTE[name], runs=3000)
    assert grown < 100, f"{grown} blocks kept"
