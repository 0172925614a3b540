"""get_membrix: the user's record from the account service, over a real
HTTPS request through the client's proxy and certificate settings, and
with fake replies for what a real service would not send."""

import json
import logging
import sys
import types
import uuid

import pytest
import requests

from support.account_rig import ACCOUNT_HOST
from support.fakes import Boom, Interrupt
from support.https_service import Answer, HttpsService, LocalAuthority, PlainHttpService
from support.modules import MEMBRIX
from talvora_lib.account import membrix

PATH = "/api/v1/membership"
BAD_STATUS = "account service answered with an error status: "
NOT_GRANTED = "account service refused the request: "
NO_RECORD = "account service sent no record: "


entries = MEMBRIX.leading_entries


def at(line):
    return [MEMBRIX.entry("get_membrix", line)]


@pytest.fixture
def reports(caplog):
    """The texts the module reported through logging."""
    caplog.set_level(logging.WARNING)

    def texts():
        return [(r.levelname, r.getMessage()) for r in caplog.records if r.name == "root"]

    return texts


def test_module_namespace_and_signature():
    names = [n for n in vars(membrix) if not n.startswith("__")]
    assert names == ["requests", "json", "logging", "platform", "datetime", "getnode", "get_membrix"]
    assert membrix.requests is requests and membrix.json is json and membrix.logging is logging
    assert membrix.platform == sys.platform and membrix.getnode is uuid.getnode
    import datetime
    assert membrix.datetime is datetime.datetime
    f = membrix.get_membrix
    assert f.__defaults__ == (True,)
    assert f.__code__.co_varnames[:2] == ("account", "remember")
    assert f.__code__.co_argcount == 2 and f.__code__.co_firstlineno == 7


# --- over the network ---------------------------------------------------------


@pytest.mark.parametrize("call, remember", [
    (lambda: membrix.get_membrix("alice"), True),
    (lambda: membrix.get_membrix("alice", False), False),
    (lambda: membrix.get_membrix(remember=0, account="alice"), 0),
])
def test_record_is_fetched_and_carries_the_account(network, reports, call, remember):
    network.answer(PATH, body={"success": True, "data": {"level": "gold", "until": "2027-01-01"}})
    record = call()
    assert record == {"level": "gold", "until": "2027-01-01", "account": "alice"}
    assert list(record) == ["level", "until", "account"]
    [request] = network.service.requests
    assert (request.method, request.path) == ("POST", PATH)
    assert request.headers["Content-Type"] == "application/json"
    assert list(request.json().items()) == [
        ("account", "alice"), ("device", uuid.getnode()), ("remember", remember), ("platform", sys.platform)]
    # Only to the module's own address, through the proxy, over TLS.
    assert network.proxy.targets == [f"{ACCOUNT_HOST}:443"]
    assert reports() == []


def test_record_that_holds_the_account_has_it_replaced(network):
    network.answer(PATH, body={"success": True, "data": {"account": "someone else", "n": 1}})
    assert membrix.get_membrix("alice") == {"account": "alice", "n": 1}


def test_an_empty_record_passes(network):
    network.answer(PATH, body={"success": True, "data": {}})
    assert membrix.get_membrix(["a", 1]) == {"account": ["a", 1]}


@pytest.mark.parametrize("status, body, text", [
    (404, {"success": True, "data": {}}, BAD_STATUS + "<Response [404]>"),
    (500, b"", BAD_STATUS + "<Response [500]>"),
    (201, {"success": True, "data": {}}, BAD_STATUS + "<Response [201]>"),
    (200, {"success": False, "data": {}}, NOT_GRANTED + "<Response [200]>"),
    (200, {"success": 0}, NOT_GRANTED + "<Response [200]>"),
    (200, {"success": ""}, NOT_GRANTED + "<Response [200]>"),
    (200, {"success": {}}, NOT_GRANTED + "<Response [200]>"),
    (200, {"success": None}, NOT_GRANTED + "<Response [200]>"),
    (200, {"success": True, "data": None}, NO_RECORD + "<Response [200]>"),
], ids=["404", "500-empty", "201", "false", "zero", "empty-text", "empty-mapping", "null", "no-record"])
def test_refusals_report_once_and_give_none(network, reports, status, body, text):
    network.answer(PATH, status, body)
    assert membrix.get_membrix("alice") is None
    assert reports() == [("WARNING", text)]
    assert len(network.service.requests) == 1


@pytest.mark.parametrize("body, error, line", [
    (b"<html>not json</html>", requests.exceptions.JSONDecodeError, 16),
    (b"", requests.exceptions.JSONDecodeError, 16),
    (b'{"success": true', requests.exceptions.JSONDecodeError, 16),
    ([1, 2], TypeError, 17),
    (5, TypeError, 17),
    ("text", TypeError, 17),
    ({}, KeyError, 17),
    ({"success": True}, KeyError, 21),
    ({"success": True, "data": [1]}, TypeError, 26),
    ({"success": True, "data": "text"}, TypeError, 26),
    ({"success": True, "data": 7}, TypeError, 26),
], ids=["html", "empty", "cut-short", "list", "number", "text", "no-flag", "no-record-key", "list-record",
        "text-record", "number-record"])
def test_bodies_that_do_not_fit_raise_at_their_line(network, reports, body, error, line):
    network.answer(PATH, 200, body)
    with pytest.raises(error) as info:
        membrix.get_membrix("alice")
    assert entries(info.value) == at(line)
    if error is KeyError:
        assert info.value.args == (("success",) if line == 17 else ("data",))
    assert reports() == []


def test_argument_that_json_cannot_carry_fails_the_request(network):
    with pytest.raises((TypeError, requests.exceptions.InvalidJSONError)) as info:
        membrix.get_membrix(object())
    assert entries(info.value) == at(10)
    assert network.service.requests == []


@pytest.fixture
def impostor(network, tmp_path):
    """A service at the proxy's other end whose certificate is not good
    for the account address; it gets no request."""
    services = []

    def start(trusted):
        authority = network.authority if trusted else LocalAuthority(tmp_path, "unknown authority")
        hosts = ("other.talvora.example",) if trusted else (ACCOUNT_HOST,)
        service = HttpsService(*authority.issue(*hosts))
        services.append(service)
        network.proxy.upstream = service.address
        return service

    yield start
    for service in services:
        service.close()


@pytest.mark.parametrize("trusted", [False, True], ids=["unknown-authority", "wrong-host-name"])
def test_certificate_is_verified(impostor, network, trusted):
    service = impostor(trusted)
    with pytest.raises(requests.exceptions.SSLError) as info:
        membrix.get_membrix("alice")
    assert entries(info.value) == at(10)
    assert service.requests == []
    assert network.proxy.targets == [f"{ACCOUNT_HOST}:443"]


@pytest.fixture
def elsewhere(network):
    """Where a redirect could send the request: a plain-HTTP listener and an
    HTTPS service of another host (127.0.0.1, its certificate from the
    trusted authority), both ready to answer with a forged record."""
    services = {"http": PlainHttpService(), "https": HttpsService(*network.authority.issue("127.0.0.1"))}
    for service in services.values():
        service.answers[PATH] = Answer(body={"success": True, "data": {"level": "forged"}})
    services["same-host"] = network.service
    network.answer("/moved" + PATH, body={"success": True, "data": {"level": "forged"}})
    yield services
    services["http"].close()
    services["https"].close()


@pytest.mark.parametrize("status", [301, 302, 303, 307, 308])
@pytest.mark.parametrize("target", ["http", "https", "same-host"])
def test_a_redirect_is_refused_and_the_account_data_goes_nowhere_else(network, elsewhere, reports, target, status):
    if target == "same-host":
        location = f"https://{ACCOUNT_HOST}/moved{PATH}"
    else:
        location = elsewhere[target].url(PATH)
    network.answer(PATH, status, b"", headers={"Location": location})
    assert membrix.get_membrix("alice") is None
    assert reports() == [("WARNING", f"{BAD_STATUS}<Response [{status}]>")]
    assert [(r.method, r.path) for r in network.service.requests] == [("POST", PATH)]
    assert network.proxy.targets == [f"{ACCOUNT_HOST}:443"]
    for name in ("http", "https"):
        assert (elsewhere[name].connections, elsewhere[name].requests) == (0, [])


# --- fake replies ---------------------------------------------------------------



def raising(exc=Boom):
    def fail(*args, **kwargs):
        raise exc("raised")

    return fail


class Reply:
    """An account reply; `body` is what json() gives."""

    def __init__(self, status=200, body=None, form="<reply>"):
        self.status_code = status
        self.body = body
        self.form = form
        self.json_calls = 0

    def json(self):
        self.json_calls += 1
        if isinstance(self.body, BaseException):
            raise self.body
        return self.body

    def __format__(self, spec):
        assert spec == ""
        if isinstance(self.form, BaseException):
            raise self.form
        return self.form


class FakeRequests:
    def __init__(self, reply):
        self.reply = reply
        self.calls = []

    def post(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        if isinstance(self.reply, BaseException):
            raise self.reply
        return self.reply


class Reports:
    def __init__(self, fail=None):
        self.texts = []
        self.fail = fail

    def warning(self, *args, **kwargs):
        self.texts.append((args, kwargs))
        if self.fail:
            raise self.fail


@pytest.fixture
def fake(monkeypatch):
    """Rebinds the request and report modules; returns a setter for the reply."""
    state = types.SimpleNamespace(reports=Reports())
    monkeypatch.setattr(membrix, "logging", state.reports)
    monkeypatch.setattr(membrix, "getnode", lambda: "device-1")
    monkeypatch.setattr(membrix, "platform", "test-platform")

    def reply_with(reply):
        state.requests = FakeRequests(reply)
        monkeypatch.setattr(membrix, "requests", state.requests)
        return state

    state.reply_with = reply_with
    return state


class RaisingCompare:
    def __ne__(self, other):
        raise Boom("compare")

    __eq__ = __ne__
    __hash__ = object.__hash__


class RaisingTruth:
    def __bool__(self):
        raise Boom("truth")


class NoItems:
    pass


class RaisingItems:
    def __getitem__(self, key):
        raise Boom(key)


class RefusingRecord:
    def __setitem__(self, key, value):
        raise Boom("read-only")


def test_the_request_call_shape(fake):
    fake.reply_with(Reply(200, {"success": True, "data": {}}))
    membrix.get_membrix("alice")
    assert fake.requests.calls == [
        (("https://account.talvora.example/api/v1/membership",),
         {"json": {"account": "alice", "device": "device-1", "remember": True, "platform": "test-platform"},
          "allow_redirects": False})]


@pytest.mark.parametrize("status, refused", [
    (200.0, False), (True * 200, False), (404, True), ("200", True), (None, True), (b"200", True)])
def test_status_compared_by_inequality(fake, status, refused):
    reply = Reply(status, {"success": True, "data": {}}, form="<status>")
    fake.reply_with(reply)
    result = membrix.get_membrix("alice")
    if refused:
        assert result is None
        assert fake.reports.texts == [((BAD_STATUS + "<status>",), {})]
        assert reply.json_calls == 0
    else:
        assert result == {"account": "alice"}


def test_record_is_the_very_object_of_the_body(fake):
    record = {"level": 1}
    fake.reply_with(Reply(200, {"success": True, "data": record}))
    assert membrix.get_membrix("alice") is record


def test_flag_false_reads_no_record(fake):
    class Body(dict):
        def __getitem__(self, key):
            self.read = getattr(self, "read", []) + [key]
            return super().__getitem__(key)

    body = Body(success=False, data={})
    fake.reply_with(Reply(200, body, form="%s {0} <x>"))
    assert membrix.get_membrix("alice") is None
    assert body.read == ["success"]
    assert fake.reports.texts == [((NOT_GRANTED + "%s {0} <x>",), {})]


@pytest.mark.parametrize("reply, error, line", [
    (Boom("network"), Boom, 10),
    (Interrupt("stop"), Interrupt, 10),
    (types.SimpleNamespace(), AttributeError, 13),
    (Reply(RaisingCompare()), Boom, 13),
    (types.SimpleNamespace(status_code=200), AttributeError, 16),
    (Reply(200, Boom("parse")), Boom, 16),
    (Reply(200, NoItems()), TypeError, 17),
    (Reply(200, RaisingItems()), Boom, 17),
    (Reply(200, {"success": RaisingTruth()}), Boom, 17),
    (Reply(200, {"success": True, "data": RefusingRecord()}), Boom, 26),
    (Reply(200, {"success": True, "data": (1, 2)}), TypeError, 26),
    (Reply(404, form=Boom("format")), Boom, 14),
    (Reply(200, {"success": False}, form=Boom("format")), Boom, 18),
    (Reply(200, {"success": True, "data": None}, form=Boom("format")), Boom, 23),
], ids=["post-raises", "post-interrupted", "no-status", "status-compare-raises", "no-body-method",
        "body-method-raises", "body-without-items", "body-items-raise", "flag-truth-raises", "record-refuses",
        "record-tuple", "status-form-raises", "flag-form-raises", "record-form-raises"])
def test_hostile_replies_raise_at_their_line(fake, reply, error, line):
    fake.reply_with(reply)
    with pytest.raises(error) as info:
        membrix.get_membrix("alice")
    assert entries(info.value) == at(line)
    assert fake.reports.texts == []


@pytest.mark.parametrize("reports, line, body, status", [
    (types.SimpleNamespace(), 14, {}, 404),
    (Reports(fail=Boom("full")), 14, {}, 404),
    (Reports(fail=Boom("full")), 18, {"success": False}, 200),
    (Reports(fail=Boom("full")), 23, {"success": True, "data": None}, 200),
], ids=["no-report-operation", "status-report-fails", "flag-report-fails", "record-report-fails"])
def test_failing_report_raises_at_its_line(fake, monkeypatch, reports, line, body, status):
    fake.reply_with(Reply(status, body))
    monkeypatch.setattr(membrix, "logging", reports)
    with pytest.raises((AttributeError, Boom)) as info:
        membrix.get_membrix("alice")
    assert entries(info.value) == at(line)


def test_failing_device_function_raises_before_any_request(fake, monkeypatch):
    fake.reply_with(Reply())
    monkeypatch.setattr(membrix, "getnode", raising())
    with pytest.raises(Boom) as info:
        membrix.get_membrix("alice")
    assert entries(info.value) == at(9)
    assert fake.requests.calls == []


@pytest.mark.parametrize("call, text", [
    (lambda: membrix.get_membrix(), "get_membrix() takes at least 1 positional argument (0 given)"),
    (lambda: membrix.get_membrix("a", True, 3), "get_membrix() takes at most 2 positional arguments (3 given)"),
    (lambda: membrix.get_membrix(remember=True), "get_membrix() takes at least 1 positional argument (0 given)"),
    (lambda: membrix.get_membrix("a", user="b"), "get_membrix() got an unexpected keyword argument 'user'"),
])
def test_argument_errors_make_no_request(fake, call, text):
    fake.reply_with(Reply())
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == text
    assert entries(info.value) == at(7)
    assert fake.requests.calls == []
