"""check_internet_connection: the probe over the real HTTP client against
the local service, its three ways to decide, and its caught failures."""

import json
import sys
import types

import openai
import pytest

from support.chat_service import error_reply, json_reply, probe_reply
from talvora_host import alerts
from talvora_lib.gpt import relaygate

from support.fakes import Interrupt
from support.relaygate_rig import R, RecordingClient, entries, entry, make_settings, reports

PROBE = "RelaygateChatGPTResponder.check_internet_connection"
QUOTA = "You exceeded your current quota, please check your plan and billing details."
DEACTIVATED = "This key is associated with a deactivated account."


@pytest.fixture(autouse=True)
def banner(monkeypatch):
    shown = alerts.Banner()
    monkeypatch.setattr(alerts, "banner", shown)
    return shown


def responder(base):
    r = R(make_settings(base))
    r.change_gpt_line()
    return r


def test_a_successful_probe_sends_the_payloads_and_answers_true(service):
    service.replies.append(probe_reply())
    r = responder(service.base)
    assert r.check_internet_connection() is True
    [request] = service.requests
    assert (request.method, request.path) == ("POST", "/v1/chat/completions")
    assert request.headers["Content-Type"] == "application/json"
    assert request.headers["Authorization"] == "Bearer sk-relay-one"
    assert request.headers["X-Device-Id"] == relaygate.get_mac_address()
    payload = {"model": "model-one", "temperature": 0, "max_tokens": 5,
               "messages": [{"role": "user", "content": "ping"}]}
    assert request.body == json.dumps(payload).encode()
    assert (openai.api_base, openai.api_key) == (service.base, "sk-relay-one")
    url = service.base + "/chat/completions"
    assert reports(r)[1:] == [(f"probing {url}",), (f"probe reply: {json.loads(probe_reply().chunks[0])}",)]
    assert [lv for lv, _ in r.logger.entries[1:]] == ["info", "debug"]


@pytest.mark.parametrize("message, answer, shown", [
    (QUOTA, True, [("Service line", "The quota of this service line is used up.")]),
    (QUOTA + " " + DEACTIVATED, True, [("Service line", "The quota of this service line is used up.")]),
    (DEACTIVATED, False, [("deactivated account", DEACTIVATED)]),
    ("Incorrect API key provided", False, []),
], ids=["first-marker", "both-markers", "second-marker", "no-marker"])
def test_the_markers_of_an_error_reply_decide(service, banner, message, answer, shown):
    service.replies.append(error_reply(message, 401))
    r = responder(service.base)
    assert r.check_internet_connection() is answer
    assert banner.shown == shown
    assert reports(r, "error") == []


@pytest.mark.parametrize("content, answer", [
    ({"choices": {"a": 1}}, True), ({"choices": [1]}, True), ({"choices": "x"}, True), ({"choices": True}, True),
    ({}, False), ({"choices": []}, False), ({"choices": ""}, False), ({"choices": 0}, False),
    ({"choices": False}, False), ({"choices": None}, False),
    ({"error": {}, "choices": [1]}, True), ({"error": {"code": 1}, "choices": [1]}, True),
    ({"error": {"message": ["deactivated account"]}}, False),
    ({"error": {"message": {"You exceeded your current quota": 1}}}, True),
])
def test_without_a_marker_the_third_key_decides(service, banner, content, answer):
    service.replies.append(json_reply(content))
    assert responder(service.base).check_internet_connection() is answer


def test_an_unreachable_address_gives_false_with_one_error_report(service):
    port = service.address.rsplit(":", 1)[1]
    r = responder(service.address.replace(port, "9") + "/v1")
    assert r.check_internet_connection() is False
    assert [lv for lv, _ in r.logger.entries[1:]] == ["info", "error"]
    assert reports(r, "error")[0][0].startswith("relaygate probe failed: ")


class Reply:
    def __init__(self, content, calls):
        self.content, self.calls = content, calls

    def json(self):
        self.calls.append("json")
        if isinstance(self.content, BaseException):
            raise self.content
        return self.content


@pytest.fixture
def fake_post(monkeypatch):
    """Rebinds `requests` with a recording `post`: `post.kwargs` is what it was
    given, `post.content` what the reply's json() gives."""

    class Post:
        content = {"choices": [1]}
        calls = []
        given = []

        def __call__(self, *args, **kwargs):
            self.given.append((args, kwargs))
            if isinstance(self.content, type) and issubclass(self.content, BaseException):
                raise self.content("refused")
            return Reply(self.content, self.calls) if not callable(self.content) else self.content()

    post = Post()
    monkeypatch.setattr(relaygate, "requests", types.SimpleNamespace(post=post))
    return post


@pytest.mark.parametrize("content, calls", [
    ({"error": {"message": QUOTA}}, 2), ({"error": {"message": DEACTIVATED}}, 2), ({"choices": [1]}, 3)])
def test_the_reply_method_is_called_anew_at_each_use(fake_post, content, calls):
    fake_post.content = content
    responder("http://base/v1").check_internet_connection()
    assert fake_post.calls == ["json"] * calls


def test_the_probe_sends_fixed_numbers_whatever_the_settings_say(fake_post):
    r = R(make_settings("http://base/v1", max_tokens=99))
    r.change_gpt_line()
    r.check_internet_connection()
    [(args, kwargs)] = fake_post.given
    assert args == () and list(kwargs) == ["url", "headers", "data", "timeout"]
    assert kwargs["timeout"] == 10 and kwargs["url"] == "http://base/v1/chat/completions"
    assert json.loads(kwargs["data"])["max_tokens"] == 5


@pytest.mark.parametrize("base, key, writes", [
    ("http://base/v1", "sk-relay-one", []),
    ("http://base/v1", "sk-relay-four", [("api_key", "sk-relay-one")]),
    ("other", None, [("api_base", "http://base/v1"), ("api_key", "sk-relay-one")]),
])
def test_client_settings_are_brought_into_line(monkeypatch, fake_post, base, key, writes):
    client = RecordingClient(base, key)
    monkeypatch.setattr(relaygate, "openai", client)
    assert responder("http://base/v1").check_internet_connection() is True
    assert client.writes == writes


def test_without_a_chosen_line_the_probe_fails_after_the_base_setting(monkeypatch, fake_post):
    client = RecordingClient()
    monkeypatch.setattr(relaygate, "openai", client)
    with pytest.raises(AttributeError) as info:
        R(make_settings("http://base/v1")).check_internet_connection()
    assert entries(info.value) == [entry(PROBE, 49)]
    assert client.writes == [("api_base", "http://base/v1")]
    assert fake_post.given == []


class Falsy:
    def __bool__(self):
        raise ValueError("no truth")


def _no_model(r):
    del r.model


@pytest.mark.parametrize("content, prepare, line", [
    (ConnectionError, None, 71),
    (lambda: object(), None, 77),
    ([1], None, 79),
    ({"error": "text"}, None, 79),
    ({"error": {"message": None}}, None, 80),
    ({"error": {"message": 5}}, None, 80),
    ({"choices": Falsy()}, None, 88),
    ({"choices": [1]}, _no_model, 59),
    ({"error": {"message": QUOTA}}, "banner", 81),
    ({"error": {"message": DEACTIVATED}}, "banner", 84),
    (ValueError("bad json"), None, 77),
], ids=["request", "no-reply-method", "list-content", "text-error", "none-field", "number-field", "truth",
        "no-line-value", "first-marker-op", "second-marker-op", "json-raises"])
def test_failures_inside_the_probe_give_false_and_one_report(monkeypatch, fake_post, content, prepare, line):
    fake_post.content = content
    r = responder("http://base/v1")
    if prepare == "banner":
        monkeypatch.setattr(alerts, "banner", types.SimpleNamespace(show=lambda a, b: 1 / 0))
    elif prepare:
        prepare(r)
    caught = []
    r.logger.error = lambda text: caught.append((text, sys.exc_info()[1]))
    assert r.check_internet_connection() is False
    [(text, exc)] = caught
    assert text.startswith("relaygate probe failed: ")
    assert entries(exc) == [entry(PROBE, line)]


def test_an_exception_outside_the_family_leaves_the_probe(fake_post):
    fake_post.content = Interrupt
    r = responder("http://base/v1")
    with pytest.raises(Interrupt) as info:
        r.check_internet_connection()
    assert entries(info.value) == [entry(PROBE, 71)]
    assert reports(r, "error") == []


def test_a_failing_error_report_leaves_the_probe(fake_post):
    fake_post.content = ConnectionError
    r = responder("http://base/v1")

    def error(text):
        raise LookupError("sink is gone")

    r.logger.error = error
    with pytest.raises(LookupError) as info:
        r.check_internet_connection()
    assert entries(info.value) == [entry(PROBE, 93)]
