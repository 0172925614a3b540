"""Responders on many threads share the chat client's module-level settings:
each request still goes to its own responder's base with its own line text."""

import sys
import threading

import pytest

from support.chat_service import ChatService, probe_reply, stream_reply

from support.relaygate_rig import R, make_settings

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
