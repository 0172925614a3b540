"""Responders on many threads share the chat client's module-level settings:
each request still goes to its own responder's base with its own line text,
and host code that runs inside a request never makes its thread wait for
itself."""

import sys
import threading

import pytest

from support.chat_service import ChatService, probe_reply, stream_reply
from support.processes import run_python

from support.relaygate_rig import R, entry, make_settings

THREADS = 16
ROUNDS = 30
GPT4 = {"suffix": "four", "model": "gpt-4", "window_seconds": 60, "limit": 10 ** 6}


@pytest.fixture
def tiny_switch_interval():
    before = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(before)


def answering(request):
    return stream_reply(["ok"]) if request.json().get("stream") else probe_reply()


def test_every_request_goes_to_its_own_base_with_its_own_line_text(tiny_switch_interval):
    with ChatService(default=answering) as first, ChatService(default=answering) as second:
        responders = []
        for service, stem in ((first, "first"), (second, "second")):
            r = R(make_settings(service.base, stem=stem, gpt4=dict(GPT4)))
            r.change_gpt_line()
            responders.append((r, service))
        errors = []

        def work(r, use_gpt4):
            try:
                for i in range(ROUNDS):
                    if i % 5 == 4:
                        r.check_internet_connection()
                    else:
                        list(r.generate_response_from_transcript("t", use_gpt4 and i % 2 == 0))
            except BaseException as e:  # noqa: B902 - reported below
                errors.append(e)

        threads = [threading.Thread(target=work, args=(*responders[n % 2][:1], n % 4 < 2)) for n in range(THREADS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        assert errors == []
        for r, service in responders:
            own = {f"Bearer {r.api_key}", f"Bearer {r.gpt4_api_key}"}
            crossed = [q.headers["Authorization"] for q in service.requests if q.headers["Authorization"] not in own]
            assert crossed == []
        assert len(first.requests) + len(second.requests) == THREADS * ROUNDS


NESTED_REFUSAL = ("a chat request or probe on another service line cannot start inside this thread's own chat "
                  "request (in host code that the chat client runs while it sends, such as a log handler): the "
                  "chat client's settings belong to that request until it has sent")

# The chat client logs from inside its create call; a host's log handler
# there makes a second call on the same thread. One child runs every case: a
# regression would hang it, and the watchdog then ends it.
NESTED_IN_A_REQUEST = """
import faulthandler, logging, threading
faulthandler.dump_traceback_later(60, exit=True)
from support.chat_service import ChatService, probe_reply, stream_reply
from support.modules import RELAYGATE
from support.relaygate_rig import R, make_settings

def answering(request):
    if request.json().get("stream"):
        return stream_reply([request.headers["Authorization"]])
    return probe_reply()

def text(reply):
    if isinstance(reply, bool):
        return reply
    return "".join(chunk["choices"][0]["delta"].get("content", "") for chunk in reply)

def run(base, line, call):
    with ChatService(default=answering) as first, ChatService(default=answering) as second:
        services = {"first": first, "second": second}
        outer = R(make_settings(first.base))
        outer.change_gpt_line()
        gpt4 = {"suffix": "four", "model": "gpt-4", "limit": 5, "window_seconds": 60}
        nested = R(make_settings(services[base].base, gpt4=gpt4))
        nested.change_gpt_line(line)
        outcome = []

        class Nesting(logging.Handler):
            def emit(self, record):
                if outcome or threading.current_thread() is not threading.main_thread():
                    return
                outcome.append("running")
                try:
                    outcome[:] = ["returned", text(eval(call, {"nested": nested}))]
                except RuntimeError as e:
                    outcome[:] = ["raised", str(e), RELAYGATE.entries(e)]

        handler = Nesting()
        logging.getLogger("openai").setLevel(logging.DEBUG)
        logging.getLogger("openai").addHandler(handler)
        try:
            result = text(outer.generate_response_from_transcript("t"))
        finally:
            logging.getLogger("openai").removeHandler(handler)
        sent = {name: [[q.headers["Authorization"], q.path] for q in s.requests] for name, s in services.items()}
        return [result, outcome, sent]

report({name: run(*case) for name, case in CASES.items()})
"""

ONE = ["Bearer sk-relay-one", "/v1/chat/completions"]
GENERATE = "RelaygateChatGPTResponder.generate_response_from_transcript"
PROBE = "RelaygateChatGPTResponder.check_internet_connection"


def refused(name, line):
    return ["raised", NESTED_REFUSAL, [list(entry(name, line))]]


# name: (the nested responder's base, its line, the nested call), what the
# call gives, and what each service received.
NESTED_CASES = {
    "request-other-line": (("first", 1, "nested.generate_response_from_transcript('n')"), refused(GENERATE, 102),
                           {"first": [ONE], "second": []}),
    "probe-other-line": (("first", 1, "nested.check_internet_connection()"), refused(PROBE, 50),
                         {"first": [ONE], "second": []}),
    "request-other-base": (("second", 0, "nested.generate_response_from_transcript('n')"), refused(GENERATE, 100),
                           {"first": [ONE], "second": []}),
    "gpt4-switch-over": (("first", 0, "nested.generate_response_from_transcript('n', True)"), refused(GENERATE, 108),
                         {"first": [ONE], "second": []}),
    "request-same-line": (("first", 0, "nested.generate_response_from_transcript('n')"),
                          ["returned", "Bearer sk-relay-one"], {"first": [ONE, ONE], "second": []}),
    "probe-same-line": (("first", 0, "nested.check_internet_connection()"), ["returned", True],
                        {"first": [ONE, ONE], "second": []}),
}


@pytest.fixture(scope="module")
def nested_outcomes(tmp_path_factory):
    cases = {name: case for name, (case, _, _) in NESTED_CASES.items()}
    loopback = {"NO_PROXY": "127.0.0.1,localhost", "no_proxy": "127.0.0.1,localhost"}
    return run_python(f"CASES = {cases!r}\n" + NESTED_IN_A_REQUEST, tmp_path_factory.mktemp("nested"), env=loopback)


@pytest.mark.parametrize("name", NESTED_CASES)
def test_a_call_from_host_code_inside_a_request_never_waits_for_its_own_thread(nested_outcomes, name):
    _, outcome, sent = NESTED_CASES[name]
    assert nested_outcomes[name] == ["Bearer sk-relay-one", outcome, sent]
