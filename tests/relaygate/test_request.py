"""generate_response_from_transcript: the chat request over the real chat
client against the local service, the shared client settings, the GPT-4
switch-over and the mapping of errors to fixed texts."""

import openai
import pytest

from support.chat_service import error_reply, stream_reply
from talvora_lib.gpt import relaygate

from support.fakes import Interrupt
from support.relaygate_rig import R, RecordingClient, entries, entry, make_settings, reports

BUSY = "The service line is busy; please try again in a moment."
REFUSED = "The service line refused its key; please choose another line."
TOO_LONG = "The transcript is too long for one request; please shorten it."
NO_ANSWER = "No answer could be fetched; please check the connection and try again."
GENERATE = "RelaygateChatGPTResponder.generate_response_from_transcript"


def responder(base, **kw):
    r = R(make_settings(base, **kw))
    r.change_gpt_line()
    return r


def streamed_text(reply):
    return "".join(chunk["choices"][0]["delta"].get("content", "") for chunk in reply)


def test_a_streamed_answer_is_read_to_its_end_and_the_request_carries_what_it_must(service):
    service.replies.append(stream_reply(["Hel", "lo", " there."]))
    r = responder(service.base)
    reply = r.generate_response_from_transcript("what time is it")
    assert streamed_text(reply) == "Hello there."
    [request] = service.requests
    assert (request.method, request.path) == ("POST", "/v1/chat/completions")
    assert request.headers["Authorization"] == "Bearer sk-relay-one"
    assert request.json() == {
        "model": "model-one",
        "messages": [{"role": "user", "content": "Answer:\n\nwhat time is it"}],
        "temperature": 0.8,
        "stream": True,
        "max_tokens": 500,
    }
    assert (openai.api_base, openai.api_key) == (service.base, "sk-relay-one")
    assert reports(r) == [("service line chosen, model model-one",),
                          ("relaygate request: Answer:\n\nwhat time is it",)]
    assert [lv for lv, _ in r.logger.entries] == ["info", "info"]


def test_the_configured_request_number_and_second_line_reach_the_service(service):
    service.replies.append(stream_reply(["ok"]))
    r = R(make_settings(service.base, max_tokens=64))
    r.change_gpt_line(1)
    streamed_text(r.generate_response_from_transcript("t"))
    body = service.requests[0].json()
    assert (body["model"], body["max_tokens"]) == ("model-two", 64)
    assert service.requests[0].headers["Authorization"] == "Bearer sk-relay-two"


@pytest.mark.parametrize("enabled", [False, None, 0, "", "absent"])
def test_while_the_enabling_setting_is_off_nothing_happens(monkeypatch, enabled):
    settings = make_settings()
    if enabled == "absent":
        del settings["gpt"]["relaygate"]["enabled"]
    else:
        settings["gpt"]["relaygate"]["enabled"] = enabled
    client = RecordingClient(reply="reply")
    monkeypatch.setattr(relaygate, "openai", client)
    r = R(settings)  # no change_gpt_line: the line text need not exist
    assert r.generate_response_from_transcript("t", True) is None
    assert client.writes == [] and client.calls == []
    assert r.logger.entries == []


def test_without_a_chosen_line_the_request_fails_after_the_base_setting(monkeypatch):
    client = RecordingClient(api_base="elsewhere")
    monkeypatch.setattr(relaygate, "openai", client)
    r = R(make_settings("http://base/v1"))
    with pytest.raises(AttributeError) as info:
        r.generate_response_from_transcript("t")
    assert entries(info.value) == [entry(GENERATE, 101)]
    assert client.writes == [("api_base", "http://base/v1")]


def test_without_a_line_value_the_request_fails_at_its_line(monkeypatch):
    monkeypatch.setattr(relaygate, "openai", RecordingClient())
    r = responder("http://base/v1")
    del r.model
    with pytest.raises(AttributeError) as info:
        r.generate_response_from_transcript("t")
    assert entries(info.value) == [entry(GENERATE, 104)]


@pytest.mark.parametrize("base, key, writes", [
    ("http://base/v1", "sk-relay-one", []),
    ("http://base/v1", "sk-other", [("api_key", "sk-relay-one")]),
    ("http://old/v1", "sk-relay-one", [("api_base", "http://base/v1")]),
    (None, None, [("api_base", "http://base/v1"), ("api_key", "sk-relay-one")]),
])
def test_client_settings_are_written_only_when_they_differ(monkeypatch, base, key, writes):
    client = RecordingClient(base, key, reply="reply")
    monkeypatch.setattr(relaygate, "openai", client)
    r = responder("http://base/v1")
    assert r.generate_response_from_transcript("t") == "reply"
    assert client.writes == writes


@pytest.mark.parametrize("reply", [{"choices": []}, [1, 2], iter([1]), None, 5, "text"],
                         ids=["mapping", "list", "iterator", "none", "number", "text"])
def test_a_reply_of_any_kind_is_returned_unchanged(monkeypatch, reply):
    monkeypatch.setattr(relaygate, "openai", RecordingClient(reply=reply))
    r = responder("http://base/v1")
    assert r.generate_response_from_transcript("t") is reply


def test_the_message_builder_is_called_twice_with_the_same_arguments(monkeypatch):
    calls = []

    def build(transcript, instruction):
        calls.append((transcript, instruction))
        return f"message {len(calls)}"

    client = RecordingClient(reply="reply")
    monkeypatch.setattr(relaygate, "openai", client)
    monkeypatch.setattr(relaygate, "build_prompt", build)
    r = responder("http://base/v1", prompt={"a": "setting"})
    r.generate_response_from_transcript("said")
    assert calls == [("said", {"a": "setting"})] * 2
    assert reports(r, "info")[-1] == ("relaygate request: message 1",)
    [(args, kwargs, _, _)] = client.calls
    assert args == ()
    assert list(kwargs) == ["model", "messages", "temperature", "stream", "max_tokens"]
    assert kwargs["messages"] == [{"role": "user", "content": "message 2"}]
    assert kwargs["temperature"] == 0.8 and kwargs["stream"] is True


# --- the GPT-4 switch-over ------------------------------------------------------

GPT4 = {"suffix": "four", "model": "gpt-4", "window_seconds": 60, "limit": 1}


def test_the_switch_over_applies_to_one_request_only(service):
    for _ in range(3):
        service.replies.append(stream_reply(["ok"]))
    r = responder(service.base, gpt4=dict(GPT4))
    for use_gpt4 in (True, False, True):
        assert streamed_text(r.generate_response_from_transcript("t", use_gpt4)) == "ok"
    sent = [(q.headers["Authorization"], q.json()["model"]) for q in service.requests]
    # The third request finds the GPT-4 window full (limit 1): no switch-over.
    assert sent == [("Bearer sk-relay-four", "gpt-4"), ("Bearer sk-relay-one", "model-one"),
                    ("Bearer sk-relay-one", "model-one")]
    assert reports(r, "debug") == [("GPT-4 switch-over for this request",)]
    assert len(r.gpt4_marks) == 1


def test_the_switch_over_writes_the_line_setting_without_comparing(monkeypatch):
    client = RecordingClient("http://base/v1", "sk-relay-four", reply="reply")
    monkeypatch.setattr(relaygate, "openai", client)
    r = responder("http://base/v1", gpt4=dict(GPT4))
    r.generate_response_from_transcript("t", True)
    assert client.writes == [("api_key", "sk-relay-one"), ("api_key", "sk-relay-four")]
    assert client.calls[0][1]["model"] == "gpt-4"


@pytest.mark.parametrize("gpt4, use_gpt4, answer, consulted, switched", [
    (None, True, True, False, False),
    (GPT4, False, True, False, False),
    (GPT4, 0, True, False, False),
    (GPT4, True, False, True, False),
    (GPT4, True, 0, True, False),
    (GPT4, True, [1], True, True),
    (GPT4, "yes", True, True, True),
])
def test_the_switch_over_is_checked_in_order(monkeypatch, gpt4, use_gpt4, answer, consulted, switched):
    calls = []

    class Consulting(R):
        def gpt4_rate_limit(self):
            calls.append(self)
            return answer

    client = RecordingClient(reply="reply")
    monkeypatch.setattr(relaygate, "openai", client)
    r = Consulting(make_settings("http://base/v1", gpt4=dict(gpt4) if gpt4 else None))
    r.change_gpt_line()
    r.generate_response_from_transcript("t", use_gpt4)
    assert (len(calls) == 1, client.calls[0][1]["model"] == "gpt-4") == (consulted, switched)
    assert len(reports(r, "debug")) == int(switched)


def test_a_failing_consulted_method_leaves_at_the_switch_over_line(monkeypatch):
    class Failing(R):
        def gpt4_rate_limit(self):
            raise ValueError("no")

    monkeypatch.setattr(relaygate, "openai", RecordingClient(reply="reply"))
    r = Failing(make_settings(gpt4=dict(GPT4)))
    r.change_gpt_line()
    with pytest.raises(ValueError) as info:
        r.generate_response_from_transcript("t", True)
    assert entries(info.value) == [entry(GENERATE, 106)]


# --- errors mapped to fixed texts -------------------------------------------------

@pytest.mark.parametrize("message, status, answer", [
    ("Rate limit reached for requests", 429, BUSY),
    ("Incorrect API key provided: sk-rel***one.", 401, REFUSED),
    ("You didn't provide an API key.", 401, REFUSED),
    ("You exceeded your current quota, please check your plan.", 429, None),
    ("This model's maximum context length is 4097 tokens.", 400, TOO_LONG),
    ("This key is associated with a deactivated account.", 401, None),
    ("Incorrect API key provided, and You exceeded your current quota", 401, REFUSED),
    ("deactivated account, maximum context length", 400, TOO_LONG),
    ("The server had an error while processing your request.", 500, NO_ANSWER),
], ids=["rate", "key", "no-key", "first-marker", "length", "second-marker", "order-key-first", "order-length-first",
        "none"])
def test_error_replies_of_the_service_map_to_texts(service, message, status, answer):
    service.replies.append(error_reply(message, status))
    r = responder(service.base)
    result = r.generate_response_from_transcript("t")
    assert result == [{"error": answer if answer is not None else message}]
    [failure] = reports(r, "error")
    assert failure[0].startswith("relaygate request failed: ") and message in failure[0]


def test_an_unreachable_service_gives_the_fallback_text(service):
    r = responder(service.address.replace(service.address.rsplit(":", 1)[1], "9") + "/v1")
    assert r.generate_response_from_transcript("t") == [{"error": NO_ANSWER}]
    assert len(reports(r, "error")) == 1


def test_each_error_result_is_new(monkeypatch):
    monkeypatch.setattr(relaygate, "openai", RecordingClient(reply=RuntimeError("x")))
    r = responder("http://base/v1")
    first, second = (r.generate_response_from_transcript("t") for _ in range(2))
    assert first == second == [{"error": NO_ANSWER}]
    assert first is not second and first[0] is not second[0]


def test_failures_of_the_message_builder_and_the_notice_are_caught(monkeypatch):
    def build(transcript, instruction):
        raise ValueError("maximum context length exceeded")

    client = RecordingClient(reply="reply")
    monkeypatch.setattr(relaygate, "openai", client)
    monkeypatch.setattr(relaygate, "build_prompt", build)
    r = responder("http://base/v1")
    assert r.generate_response_from_transcript("t") == [{"error": TOO_LONG}]
    assert client.calls == []
    failure = reports(r, "error")[0][0]
    assert failure == "relaygate request failed: maximum context length exceeded"


def test_the_caught_exception_carries_the_entry_of_its_statement(monkeypatch):
    seen = []
    monkeypatch.setattr(relaygate, "openai", RecordingClient(reply=RuntimeError("boom")))
    r = responder("http://base/v1")
    r.logger.error = lambda text: seen.append(__import__("sys").exc_info()[1])
    r.generate_response_from_transcript("t")
    assert entries(seen[0]) == [entry(GENERATE, 113)]


def test_an_exception_outside_the_family_passes(monkeypatch):
    monkeypatch.setattr(relaygate, "openai", RecordingClient(reply=Interrupt("stop")))
    r = responder("http://base/v1")
    with pytest.raises(Interrupt) as info:
        r.generate_response_from_transcript("t")
    assert entries(info.value) == [entry(GENERATE, 113)]
    assert reports(r, "error") == []


class Unprintable(Exception):
    def __str__(self):
        raise LookupError("no text")


@pytest.mark.parametrize("where", ["exception-text", "error-report"])
def test_a_failure_inside_the_handler_leaves_the_method(monkeypatch, where):
    monkeypatch.setattr(relaygate, "openai",
                        RecordingClient(reply=Unprintable() if where == "exception-text" else RuntimeError("x")))
    r = responder("http://base/v1")
    if where == "error-report":
        def error(text):
            raise LookupError("sink is gone")
        r.logger.error = error
    with pytest.raises(LookupError) as info:
        r.generate_response_from_transcript("t")
    assert entries(info.value) == [entry(GENERATE, 121)]
    assert isinstance(info.value.__context__, (Unprintable, RuntimeError))
