"""The line text is the service credential: it goes to the configured base
address only, and never into a report, a log, a shown message, an error
result or an exception text of the module, even when the service echoes it."""

import logging
import traceback

import pytest

from support.chat_service import ChatService, error_reply, json_reply, redirect_reply, stream_reply
from talvora_host import alerts

from support.relaygate_rig import R, make_settings

KEY = "sk-relay-one"
GPT4_KEY = "sk-relay-four"


@pytest.fixture
def other():
    """A second service, on another port: where a redirect points."""
    with ChatService(default=stream_reply(["elsewhere"])) as s:
        yield s


@pytest.fixture(autouse=True)
def everything_logged(caplog):
    caplog.set_level(logging.DEBUG)
    return caplog


@pytest.fixture
def banner(monkeypatch):
    shown = alerts.Banner()
    monkeypatch.setattr(alerts, "banner", shown)
    return shown


def responder(base, gpt4=None):
    r = R(make_settings(base, gpt4=gpt4))
    r.change_gpt_line()
    return r


def assert_nowhere(key, *places):
    for place in places:
        assert key not in repr(place)


def own_logs(caplog):
    """Log records other than the chat client's own record of a service's
    error message, which repeats whatever the service wrote."""
    return [r.getMessage() for r in caplog.records if r.name != "openai" or "error received" not in r.getMessage()]


def echo_error(template, status=401):
    """An error reply whose message carries the credential the request used."""
    return lambda request: error_reply(template.format(key=request.headers["Authorization"][len("Bearer "):]), status)


@pytest.mark.parametrize("template", [
    "Incorrect API key provided: {key}.",
    "You exceeded your current quota for {key}.",
    "{key} belongs to a deactivated account.",
    "Unknown key {key}.",
], ids=["key-needle", "first-marker", "second-marker", "no-needle"])
def test_an_echoed_key_is_masked_in_reports_results_and_logs(service, everything_logged, capsys, template):
    service.replies.append(echo_error(template))
    r = responder(service.base)
    result = r.generate_response_from_transcript("t")
    assert service.requests[0].headers["Authorization"] == f"Bearer {KEY}"
    assert "***" in r.logger.entries[-1][1][0]
    captured = capsys.readouterr()
    assert_nowhere(KEY, r.logger.entries, result, own_logs(everything_logged), captured.out, captured.err)


def test_an_echoed_gpt4_key_is_masked_too(service, everything_logged):
    service.replies.append(echo_error("You exceeded your current quota for {key}.", 429))
    r = responder(service.base, gpt4={"suffix": "four", "model": "gpt-4", "window_seconds": 60, "limit": 1})
    result = r.generate_response_from_transcript("t", True)
    assert service.requests[0].headers["Authorization"] == f"Bearer {GPT4_KEY}"
    assert result == [{"error": "You exceeded your current quota for ***."}]
    assert_nowhere(GPT4_KEY, r.logger.entries, own_logs(everything_logged))


@pytest.mark.parametrize("reply", [
    lambda request: json_reply({"choices": [request.headers["Authorization"]]}),
    echo_error("Your key {key} is on a deactivated account."),
    echo_error("Key {key}: You exceeded your current quota"),
], ids=["reply", "second-marker", "first-marker"])
def test_the_probe_masks_an_echoed_key(service, banner, everything_logged, reply):
    service.replies.append(reply)
    r = responder(service.base)
    r.check_internet_connection()
    assert service.requests[0].headers["Authorization"] == f"Bearer {KEY}"
    assert_nowhere(KEY, r.logger.entries, banner.shown, everything_logged.text)


def test_a_failing_probe_masks_the_key_in_its_report(monkeypatch):
    import types

    from talvora_lib.gpt import relaygate

    def post(**kwargs):
        raise ConnectionError(f"refused {kwargs['headers']}")

    monkeypatch.setattr(relaygate, "requests", types.SimpleNamespace(post=post))
    r = responder("http://base/v1")
    assert r.check_internet_connection() is False
    assert "Bearer ***" in r.logger.entries[-1][1][0]
    assert_nowhere(KEY, r.logger.entries)


@pytest.mark.parametrize("stem", ["relay\n", "relay\r", "re'lay\n"], ids=["newline", "return", "quote"])
def test_a_key_that_no_header_may_carry_is_masked_in_the_clients_errors(service, everything_logged, stem):
    r = R(make_settings(service.base, stem=stem))
    r.change_gpt_line()
    key = r.api_key
    assert r.check_internet_connection() is False
    result = r.generate_response_from_transcript("t")
    assert result == [{"error": "No answer could be fetched; please check the connection and try again."}]
    escaped = repr(key)[1:-1]
    failures = [values[0] for level, values in r.logger.entries if level == "error"]
    assert len(failures) == 2 and any("***" in f for f in failures)
    texts = [str(v) for _, values in r.logger.entries for v in values] + own_logs(everything_logged)
    assert any("***" in t for t in texts)
    assert not any(key in t or escaped in t for t in texts)
    assert service.requests == []


@pytest.mark.parametrize("status", [307, 302])
def test_a_redirect_to_another_address_does_not_carry_the_key(service, other, status):
    service.replies.append(redirect_reply(other.base + "/chat/completions", status))
    service.replies.append(redirect_reply(other.base + "/chat/completions", status))
    r = responder(service.base)
    r.generate_response_from_transcript("t")
    r.check_internet_connection()
    assert [q.headers["Authorization"] for q in service.requests] == [f"Bearer {KEY}"] * 2
    assert len(other.requests) == 2
    assert_nowhere(KEY, [(q.path, q.headers, q.body) for q in other.requests])


def test_the_key_goes_to_the_configured_base_address_only_and_into_no_log(service, everything_logged, capsys):
    service.replies.extend([stream_reply(["a"]), json_reply({"choices": [1]}), error_reply("Rate limit reached", 429),
                            error_reply("deactivated account", 401)])
    r = responder(service.base)
    list(r.generate_response_from_transcript("t"))
    r.check_internet_connection()
    r.generate_response_from_transcript("t")
    r.check_internet_connection()
    assert [q.path for q in service.requests] == ["/v1/chat/completions"] * 4
    assert all(KEY not in q.path and KEY.encode() not in q.body for q in service.requests)
    captured = capsys.readouterr()
    assert everything_logged.records
    assert_nowhere(KEY, r.logger.entries, everything_logged.text, captured.out, captured.err)


@pytest.mark.parametrize("call", [
    lambda r: setattr(r, "model", None) or delattr(r, "model") or r.generate_response_from_transcript("t"),
    lambda r: setattr(r, "lines", [5]) or r.change_gpt_line(),
    lambda r: setattr(r, "lines", [{}]) or setattr(r, "key_stem", 5) or r.change_gpt_line(),
    lambda r: r.change_gpt_line(KEY),
    lambda r: r.check_internet_connection(KEY),
], ids=["no-model", "bad-entry", "bad-stem", "text-index", "extra-argument"])
def test_exceptions_of_the_module_do_not_carry_the_key(call):
    r = responder("http://127.0.0.1:9/v1")
    with pytest.raises(Exception) as info:
        call(r)
    text = "".join(traceback.format_exception(info.type, info.value, info.tb))
    assert_nowhere(KEY, text, r.logger.entries)
