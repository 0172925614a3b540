"""Hostile settings, clients and replies make the responder raise or answer
as specified, never crash; every error path, repeated many thousand times,
keeps no memory."""

import datetime as real_datetime
import types

import pytest

from support.fakes import Boom, FakeClock, Interrupt, hostile
from support.memory import blocks_kept, swallowing
from talvora_lib.gpt import relaygate

from support.relaygate_rig import R, RecordingClient, make_settings


class HostileMapping(dict):
    """A mapping whose lookup raises."""

    def get(self, key, fallback=None):
        raise Boom(key)


HOSTILE = [hostile(m) for m in ("__eq__", "__ne__", "__len__", "__format__", "__str__", "__bool__", "__index__",
                                "__gt__", "__le__", "__radd__", "__contains__", "__iter__", "__getitem__")]
HOSTILE += [hostile("__bool__", Interrupt), hostile("__format__", Interrupt), hostile("__len__", Interrupt),
            HostileMapping(), 10 ** 100, -(10 ** 100), b"bytes", 3.5, None, object(), [1, [2]], {"k": "v"}, "text"]
IDS = [type(h).__name__ if not isinstance(h, (int, float)) else repr(h)[:8] for h in HOSTILE]

WHERE = ["settings", "key_stem", "prompt", "second", "inner", "api_base", "lines", "line", "suffix", "model",
         "enabled", "max_tokens", "gpt4", "gpt4_suffix", "gpt4_window", "gpt4_limit", "index", "transcript",
         "use_gpt4", "client_base", "reply", "probe_content"]


class QuietSink:
    def info(self, *values):
        pass

    error = debug = warning = info


def settings_with(where, value):
    line = {"suffix": "one", "model": "model-one"}
    gpt4 = {"suffix": "four", "model": "gpt-4", "window_seconds": 60, "limit": 2}
    inner = {"api_base": "http://base/v1", "lines": [line], "enabled": True, "max_tokens": 8, "gpt4": gpt4}
    second = {"prompt": "p", "relaygate": inner}
    top = {"key_stem": "relay", "gpt": second}
    targets = {"key_stem": (top, "key_stem"), "prompt": (second, "prompt"), "second": (top, "gpt"),
               "inner": (second, "relaygate"), "api_base": (inner, "api_base"), "lines": (inner, "lines"),
               "enabled": (inner, "enabled"), "max_tokens": (inner, "max_tokens"), "gpt4": (inner, "gpt4"),
               "gpt4_suffix": (gpt4, "suffix"), "gpt4_window": (gpt4, "window_seconds"),
               "gpt4_limit": (gpt4, "limit"), "line": (inner["lines"], 0), "suffix": (line, "suffix"),
               "model": (line, "model")}
    if where == "settings":
        return value
    if where in targets:
        mapping, key = targets[where]
        mapping[key] = value
    return top


def attempt(call):
    try:
        return call()
    except (Exception, Interrupt):
        return None


@pytest.fixture
def fakes(monkeypatch):
    clock = FakeClock()
    monkeypatch.setattr(relaygate, "datetime", clock)
    post = types.SimpleNamespace(content={"choices": [1]})
    reply = types.SimpleNamespace(json=lambda: post.content)
    post.post = lambda **kwargs: reply
    monkeypatch.setattr(relaygate, "requests", post)
    client = RecordingClient(reply="answer")
    monkeypatch.setattr(relaygate, "openai", client)
    monkeypatch.setattr(relaygate, "get_logger", lambda name, label: QuietSink())
    return types.SimpleNamespace(clock=clock, post=post, client=client)


@pytest.mark.parametrize("value", HOSTILE, ids=IDS)
@pytest.mark.parametrize("where", WHERE)
def test_hostile_values_raise_or_answer_never_crash(fakes, where, value):
    r = attempt(lambda: R(settings_with(where, value)))
    if where == "client_base":
        object.__setattr__(fakes.client, "api_base", value)
        object.__setattr__(fakes.client, "api_key", value)
    if where == "reply":
        object.__setattr__(fakes.client, "reply", value)
    if where == "probe_content":
        fakes.post.content = value
    if r is not None:
        index = value if where == "index" else 0
        transcript = value if where == "transcript" else "t"
        use_gpt4 = value if where == "use_gpt4" else True
        attempt(lambda: r.change_gpt_line(index))
        for _ in range(3):
            attempt(lambda: r.generate_response_from_transcript(transcript, use_gpt4))
            attempt(r.check_internet_connection)
            attempt(r.gpt4_rate_limit)
            attempt(r.consul_gpt4_rate_limit)
            fakes.clock.advance(30)
    object.__setattr__(fakes.client, "api_base", None)
    object.__setattr__(fakes.client, "api_key", None)
    fakes.post.content = {"choices": [1]}
    fresh = R(make_settings())
    fresh.change_gpt_line()
    assert fresh.check_internet_connection() in (True, False)
    assert relaygate.get_mac_address().count(":") == 5


@pytest.mark.parametrize("value", HOSTILE, ids=IDS)
def test_hostile_marks_and_addresses(fakes, monkeypatch, value):
    r = R(make_settings(gpt4={"limit": 3, "window_seconds": 5}))
    r.gpt4_marks = [fakes.clock.current, value]
    attempt(r.gpt4_rate_limit)
    attempt(r.consul_gpt4_rate_limit)
    r.gpt4_marks = value
    attempt(r.gpt4_rate_limit)
    monkeypatch.setattr(relaygate, "uuid", types.SimpleNamespace(getnode=lambda: 1,
                                                                 UUID=lambda **kw: types.SimpleNamespace(hex=value)))
    attempt(relaygate.get_mac_address)
    monkeypatch.setattr(relaygate, "uuid", types.SimpleNamespace(getnode=lambda: value, UUID=lambda **kw: value))
    attempt(relaygate.get_mac_address)


class Unprintable(Exception):
    def __str__(self):
        raise Boom("no text")


class Groups:
    """An address text whose slices are not texts."""

    def __getitem__(self, key):
        return self if key == slice(-12, None) else 5


def _responder(**kw):
    r = R(make_settings(**kw))
    r.logger = QuietSink()
    r.change_gpt_line()
    return r


def _scenarios(fakes, monkeypatch):
    def with_reply(reply, use_gpt4=False, **kw):
        r = _responder(**kw)

        def create(**kwargs):
            if isinstance(reply, BaseException):
                # A new exception each time: a raised one keeps its traceback.
                raise type(reply)(*reply.args)
            return reply

        # A client that keeps nothing, unlike the recording one.
        client = types.SimpleNamespace(api_base=None, api_key=None, ChatCompletion=types.SimpleNamespace(create=create))

        def run():
            relaygate.openai = client
            return r.generate_response_from_transcript("t", use_gpt4)
        return run

    def probe(content):
        r = _responder()

        def run():
            fakes.post.content = content
            return r.check_internet_connection()
        return run

    marks = _responder(gpt4={"limit": 3, "window_seconds": 5})

    def rate_cycle():
        marks.gpt4_rate_limit()
        marks.consul_gpt4_rate_limit()
        fakes.clock.advance(2)

    bad_marks = _responder(gpt4={"limit": 3, "window_seconds": 5})

    def uncomparable():
        bad_marks.gpt4_marks = [fakes.clock.current, object()]
        bad_marks.gpt4_rate_limit()

    no_line = R(make_settings())
    no_line.logger = QuietSink()
    refused = _responder()
    broken_entry = _responder()
    broken_entry.lines = [object()]
    gpt4 = {"suffix": "four", "model": "gpt-4", "window_seconds": 1, "limit": 1000000}

    def mac(hex_value):
        module = types.SimpleNamespace(getnode=lambda: 1, UUID=lambda **kw: types.SimpleNamespace(hex=hex_value))

        def run():
            relaygate.uuid = module
            return relaygate.get_mac_address()
        return run

    return {
        "init-no-lookup": lambda: R(object()),
        "init-gpt4-no-lookup": lambda: R({"gpt": {"relaygate": {"gpt4": 5}}}),
        "init-stem-not-text": lambda: R({"key_stem": 5, "gpt": {"relaygate": {"gpt4": {}}}}),
        "init-fallbacks": lambda: R({}),
        "change-refused": lambda: refused.change_gpt_line(7),
        "change-index-error": lambda: refused.change_gpt_line(-9),
        "change-entry-no-lookup": lambda: broken_entry.change_gpt_line(),
        "change-uncomparable-index": lambda: refused.change_gpt_line("x"),
        "generate-no-line": lambda: no_line.generate_response_from_transcript("t"),
        "generate-needle": with_reply(RuntimeError("Rate limit reached")),
        "generate-marker-text": with_reply(RuntimeError("You exceeded your current quota")),
        "generate-fallback": with_reply(RuntimeError("other")),
        "generate-unprintable": with_reply(Unprintable()),
        "generate-outside-family": with_reply(Interrupt()),
        "generate-switch-over": with_reply("answer", True, gpt4=gpt4),
        "probe-request-fails": probe(None),
        "probe-marker": probe({"error": {"message": "deactivated account"}}),
        "probe-third-key": probe({"choices": []}),
        "probe-no-line": lambda: no_line.check_internet_connection(),
        "rate-limit-cycle": rate_cycle,
        "rate-limit-uncomparable": uncomparable,
        "mac-unsliceable": mac(5),
        "mac-join-fails": mac(Groups()),
        "count-error": lambda: R.change_gpt_line(),
        "unexpected-keyword": lambda: refused.change_gpt_line(line=1),
        "no-params-keyword": lambda: relaygate.get_mac_address(a=1),
    }


SCENARIO_NAMES = [
    "init-no-lookup",
    "init-gpt4-no-lookup",
    "init-stem-not-text",
    "init-fallbacks",
    "change-refused",
    "change-index-error",
    "change-entry-no-lookup",
    "change-uncomparable-index",
    "generate-no-line",
    "generate-needle",
    "generate-marker-text",
    "generate-fallback",
    "generate-unprintable",
    "generate-outside-family",
    "generate-switch-over",
    "probe-request-fails",
    "probe-marker",
    "probe-third-key",
    "probe-no-line",
    "rate-limit-cycle",
    "rate-limit-uncomparable",
    "mac-unsliceable",
    "mac-join-fails",
    "count-error",
    "unexpected-keyword",
    "no-params-keyword",
]


@pytest.mark.parametrize("name", SCENARIO_NAMES)
def test_error_paths_keep_no_memory(fakes, monkeypatch, name):
    monkeypatch.setattr(relaygate, "uuid", relaygate.uuid)  # restored after the scenarios rebind it
    monkeypatch.setattr(relaygate, "host_alerts",
                        types.SimpleNamespace(banner=types.SimpleNamespace(show=lambda title, text: None)))
    scenario = _scenarios(fakes, monkeypatch)[name]
    if name == "probe-request-fails":
        fakes.post.post = lambda **kwargs: (_ for _ in ()).throw(ConnectionError("refused"))

    grown = blocks_kept(swallowing(scenario))
    assert grown < 100, f"{grown} blocks kept after 5000 runs"


def test_real_clock_marks_stay_bounded_by_the_limit(monkeypatch):
    monkeypatch.setattr(relaygate, "datetime", real_datetime.datetime)
    r = R(make_settings(gpt4={"limit": 3, "window_seconds": 3600}))
    answers = [r.gpt4_rate_limit() for _ in range(10)]
    assert answers == [True] * 3 + [False] * 7 and len(r.gpt4_marks) == 3
