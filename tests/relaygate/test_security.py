"""The line text is the service credential: it goes to the configured base
address only, and never into a report, a log, a shown message, an error
result or an exception text of the module, even when the service echoes it."""

import json
import logging
import threading
import traceback
from urllib.parse import quote, quote_plus

import pytest

from support.chat_service import ChatService, Reply, error_reply, json_reply, redirect_reply, stream_reply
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


def redirect_with_key(request):
    """A redirect to a closed port whose address carries the key (as a query,
    percent-encoded each way a URL does): the connection error names it."""
    key = request.headers["Authorization"][len("Bearer "):]
    query = f"a={quote(key)}&b={quote(key, safe='')}&c={quote_plus(key)}"
    return redirect_reply(f"http://127.0.0.1:9/v1/chat/completions?{query}")


# --- escaped forms of an echoed key ----------------------------------------------

# Stems that make the line text take other forms when printed, serialized or
# put in a URL: quotes of either kind, a backslash, letters outside ASCII
# (Latin-1 ones still fit a header, so the service sees and echoes them),
# newlines (no header may carry one: the client's own error quotes the
# header), a space, and the characters a URL encodes or keeps ("/", "+", "%").
ESCAPING_STEMS = ["re'lay", 're"lay', "re'l\"ay", "re\\lay", "r\u00e9lay", "r\u00e9'l\\a\"y", "re\nlay",
                  "r\u00e9'l\"a\ny", "r\u00e9 lay", "re/l+a%y"]
ESCAPING_IDS = ["quote", "double-quote", "both-quotes", "backslash", "non-ascii", "all", "newline",
                "newline-all", "space", "url-marks"]


def readable_forms(key):
    """Every form in which the key can be read back out of a text: itself,
    printed inside a text with either quote, JSON with and without ASCII
    escapes (without the surrounding quotes), and percent-encoded as a URL
    has it (quote keeping "/" and keeping nothing, quote_plus)."""
    forms = {key, repr(key)[1:-1], repr('"' + key + "'")[2:-3], json.dumps(key)[1:-1],
             json.dumps(key, ensure_ascii=False)[1:-1], quote(key), quote(key, safe=""), quote_plus(key)}
    if '"' not in key:
        forms.add(repr("'" + key)[2:-1])
    return forms


def shows_any(forms, text):
    return any(form in text for form in forms)


def echo_everywhere(request, ensure_ascii):
    """A deactivated-account error whose message quotes the key raw, printed,
    as JSON and in a URL, and whose body repeats it in another field."""
    key = request.headers["Authorization"][len("Bearer "):]
    quoted = json.dumps({"key": key}) + " " + json.dumps({"key": key}, ensure_ascii=False)
    url = f"/v1?a={quote(key)}&b={quote(key, safe='')}&c={quote_plus(key)}"
    message = f"Key {key} is on a deactivated account; sent {quoted} to {url}; printed {[key, chr(34)]!r} {key!r}"
    body = {"error": {"message": message, "type": "invalid_request_error", "param": key, "code": None}}
    return Reply(401, {"Content-Type": "application/json"}, [json.dumps(body, ensure_ascii=ensure_ascii).encode()])


def echo_in_text(request):
    """A gateway's plain-text error that repeats the key raw, printed, as JSON and in a URL."""
    key = request.headers["Authorization"][len("Bearer "):]
    text = f"bad gateway for {key} {key!r} {json.dumps(key)} /v1?a={quote(key)}&b={quote(key, safe='')}"
    return Reply(502, {"Content-Type": "text/plain; charset=utf-8"}, [text.encode()])


def escaping_responder(base, stem):
    r = R(make_settings(base, stem=stem))
    r.change_gpt_line()
    return r


@pytest.mark.parametrize("ensure_ascii", [True, False], ids=["ascii-body", "utf8-body"])
@pytest.mark.parametrize("stem", ESCAPING_STEMS, ids=ESCAPING_IDS)
def test_no_escaped_form_of_an_echoed_key_gets_out(service, banner, everything_logged, capsys, stem, ensure_ascii):
    service.default = lambda request: echo_everywhere(request, ensure_ascii)
    r = escaping_responder(service.base, stem)
    forms = readable_forms(r.api_key)
    result = r.generate_response_from_transcript("t")
    assert r.check_internet_connection() is False
    if "\n" not in stem:
        assert [q.headers["Authorization"] for q in service.requests] == [f"Bearer {r.api_key}"] * 2
    texts = [str(v) for _, values in r.logger.entries for v in values]
    assert any("***" in t for t in texts)
    captured = capsys.readouterr()
    for place in texts + own_logs(everything_logged) + [repr(result), repr(banner.shown), captured.out, captured.err]:
        assert not shows_any(forms, place), place


@pytest.mark.parametrize("stem", ESCAPING_STEMS, ids=ESCAPING_IDS)
def test_no_form_of_the_key_in_a_redirect_address_gets_out(service, everything_logged, stem):
    service.default = redirect_with_key
    r = escaping_responder(service.base, stem)
    forms = readable_forms(r.api_key)
    result = r.generate_response_from_transcript("t")
    assert r.check_internet_connection() is False
    failures = [values[0] for level, values in r.logger.entries if level == "error"]
    assert len(failures) == 2
    if "\n" not in stem:
        assert all("***" in f for f in failures)
    for place in failures + own_logs(everything_logged) + [repr(result)]:
        assert not shows_any(forms, place), place


@pytest.mark.parametrize("nested, shown", [
    (["deactivated account", "{key}"], ["deactivated account", "***"]),
    ({"deactivated account": "{key}", "{key}": ["{key}!", 5]}, {"deactivated account": "***", "***": ["***!", 5]}),
    (["deactivated account", [{"note": "for {key}"}, None, 1.5, True]],
     ["deactivated account", [{"note": "for ***"}, None, 1.5, True]]),
], ids=["list", "mapping", "nested"])
def test_a_banner_field_that_is_not_a_text_is_masked_through_its_items(service, banner, nested, shown):
    key = "sk-re'l\"ay-one"

    def fill(value):
        if isinstance(value, str):
            return value.replace("{key}", key)
        if isinstance(value, list):
            return [fill(v) for v in value]
        if isinstance(value, dict):
            return {fill(k): fill(v) for k, v in value.items()}
        return value

    service.replies.append(json_reply({"error": {"message": fill(nested)}}))
    r = escaping_responder(service.base, "re'l\"ay")
    assert r.check_internet_connection() is False
    assert banner.shown == [("deactivated account", shown)]


def chain_of(exc):
    """The exception and every exception its context and cause lead to."""
    seen, todo = [], [exc]
    while todo:
        e = todo.pop()
        if e is None or any(e is s for s in seen):
            continue
        seen.append(e)
        todo += [e.__context__, e.__cause__]
    return seen


@pytest.mark.parametrize("raised", [LookupError("sink is gone"), KeyboardInterrupt()], ids=["raises", "interrupt"])
@pytest.mark.parametrize("call, reply", [
    # The chat client fails on the JSON error; the probe's reply is no JSON at all.
    (lambda r: r.generate_response_from_transcript("t"), lambda request: echo_everywhere(request, True)),
    (lambda r: r.check_internet_connection(), echo_in_text),
], ids=["request", "probe"])
@pytest.mark.parametrize("stem", ["re'l\"ay", "r\u00e9\\lay", "re\nlay"], ids=["quotes", "escapes", "newline"])
def test_an_exception_of_the_error_report_carries_no_form_of_the_key(service, stem, call, reply, raised):
    service.default = reply
    r = escaping_responder(service.base, stem)
    forms = readable_forms(r.api_key)

    def error(text):
        raise raised

    r.logger.error = error
    with pytest.raises(type(raised)) as info:
        call(r)
    assert info.value is raised
    printed = "".join(traceback.format_exception(info.type, info.value, info.tb))
    assert not shows_any(forms, printed), printed
    for e in chain_of(info.value):
        for place in [str(e), repr(e), repr(e.args), repr(vars(e))]:
            assert not shows_any(forms, place), place


# --- a line chosen while a request waits for its reply -----------------------------

def held_until_line_changes(r, reply):
    """The reply, given only once another thread has moved the responder to
    its second line while the request that asked for it waits."""
    arrived, changed = threading.Event(), threading.Event()

    def change():
        assert arrived.wait(10)
        r.change_gpt_line(1)
        changed.set()

    def held(request):
        arrived.set()
        assert changed.wait(10)
        return reply(request)

    changer = threading.Thread(target=change, daemon=True)
    changer.start()
    return held, changer


def generate(r):
    return r.generate_response_from_transcript("t")


def probe(r):
    return r.check_internet_connection()


@pytest.mark.parametrize("call, reply", [
    (generate, echo_error("You exceeded your current quota for {key}.", 429)),
    (generate, echo_error("{key} belongs to a deactivated account.")),
    (generate, redirect_with_key),
    (probe, lambda request: json_reply({"choices": [request.headers["Authorization"]]})),
    (probe, echo_error("Key {key} is on a deactivated account.")),
    (probe, redirect_with_key),
], ids=["request-first-marker", "request-second-marker", "request-redirect", "probe-reply", "probe-banner",
        "probe-redirect"])
def test_reports_mask_the_key_the_request_sent_after_another_line_is_chosen(service, banner, call, reply):
    r = responder(service.base)
    held, changer = held_until_line_changes(r, reply)
    service.replies.append(held)
    result = call(r)
    changer.join(10)
    assert service.requests[0].headers["Authorization"] == f"Bearer {KEY}"
    assert r.api_key == "sk-relay-two"
    places = [r.logger.entries, result, banner.shown]
    assert "***" in repr(places)
    assert_nowhere(KEY, *places)


@pytest.mark.parametrize("call, reply", [
    (generate, lambda request: echo_everywhere(request, True)),
    (probe, echo_in_text),
], ids=["request", "probe"])
def test_an_exception_of_the_error_report_shows_no_key_sent_before_another_line_is_chosen(service, call, reply):
    r = responder(service.base)
    held, changer = held_until_line_changes(r, reply)
    service.replies.append(held)
    raised = LookupError("sink is gone")

    def error(text):
        raise raised

    r.logger.error = error
    with pytest.raises(LookupError) as info:
        call(r)
    changer.join(10)
    assert r.api_key == "sk-relay-two"
    printed = "".join(traceback.format_exception(info.type, info.value, info.tb))
    assert_nowhere(KEY, printed)
    for e in chain_of(info.value):
        assert_nowhere(KEY, str(e), repr(e), repr(e.args), repr(vars(e)))
