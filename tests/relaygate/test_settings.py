"""The responder's construction from its settings mapping, the choice of a
service line, and the two constant answers."""

import types

import pytest

from talvora_lib.gpt import relaygate

from support.fakes import FakeClock
from support.relaygate_rig import R, entries, entry, make_settings, reports

INIT = "RelaygateChatGPTResponder.__init__"
CHANGE = "RelaygateChatGPTResponder.change_gpt_line"
GPT4_ATTRIBUTES = ["gpt4_suffix", "gpt4_model", "gpt4_window", "gpt4_limit", "gpt4_api_key", "gpt4_marks"]


def settings_of(r):
    return {name: getattr(r, name) for name in ("key_stem", "prompt", "api_base", "lines", "enabled", "retries",
                                                "max_tokens", "gpt4_enabled")}


def test_the_sink_is_made_with_a_name_and_a_dated_label(monkeypatch):
    made = []
    monkeypatch.setattr(relaygate, "datetime", FakeClock())
    monkeypatch.setattr(relaygate, "get_logger", lambda name, label: made.append((name, label)) or "sink")
    r = R({})
    assert made == [("relaygate", "relaygate_20260102_030405.log")]
    assert (r.logger, r.tag, r.history_size) == ("sink", "relaygate", 20)


@pytest.mark.parametrize("settings", [{}, {"gpt": {}}, {"gpt": {"relaygate": {}}}, {"gpt": {"relaygate": {"gpt4": None}}}],
                         ids=["empty", "empty-second", "empty-inner", "gpt4-none"])
def test_absent_settings_take_their_fallbacks(settings):
    r = R(settings)
    assert settings_of(r) == {"key_stem": "key_stem", "prompt": "", "api_base": "", "lines": "", "enabled": False,
                              "retries": 3, "max_tokens": 500, "gpt4_enabled": False}
    assert not any(hasattr(r, name) for name in GPT4_ATTRIBUTES + ["api_key", "model"])


def test_given_settings_are_kept_as_given():
    lines = [{"suffix": 1, "model": "m"}]
    r = R({"key_stem": "st", "gpt": {"prompt": ["p"], "relaygate": {
        "api_base": "http://b", "lines": lines, "enabled": "on", "retries": None, "max_tokens": 7}}})
    assert settings_of(r) == {"key_stem": "st", "prompt": ["p"], "api_base": "http://b", "lines": lines,
                              "enabled": "on", "retries": None, "max_tokens": 7, "gpt4_enabled": False}
    assert r.lines is lines


@pytest.mark.parametrize("gpt4, expected", [
    ({}, (None, None, 0, 0, "sk-relay-None")),
    ({"suffix": "four", "model": "gpt-4", "window_seconds": 60, "limit": 3}, ("four", "gpt-4", 60, 3, "sk-relay-four")),
    ({"suffix": 4}, (4, None, 0, 0, "sk-relay-4")),
])
def test_a_gpt4_section_sets_every_gpt4_attribute(gpt4, expected):
    r = R(make_settings(gpt4=gpt4))
    assert r.gpt4_enabled is True
    assert (r.gpt4_suffix, r.gpt4_model, r.gpt4_window, r.gpt4_limit, r.gpt4_api_key) == expected
    assert r.gpt4_marks == []
    assert R(make_settings(gpt4=gpt4)).gpt4_marks is not r.gpt4_marks


class NoLookup:
    """A value without the mapping lookup."""


@pytest.mark.parametrize("settings, line", [
    (NoLookup(), 19),
    ({"gpt": NoLookup()}, 20),
    ({"gpt": {"relaygate": NoLookup()}}, 23),
    ({"gpt": {"relaygate": {"gpt4": NoLookup()}}}, 33),
    ({"key_stem": 5, "gpt": {"relaygate": {"gpt4": {}}}}, 37),
])
def test_settings_of_the_wrong_shape_fail_at_their_line(settings, line):
    with pytest.raises((AttributeError, TypeError)) as info:
        R(settings)
    assert entries(info.value) == [entry(INIT, line)]


def test_a_failing_gpt4_section_leaves_the_flag_set():
    class Half(R):
        pass

    r = Half.__new__(Half)
    with pytest.raises(AttributeError):
        r.__init__({"gpt": {"relaygate": {"gpt4": NoLookup()}}})
    assert r.gpt4_enabled is True


def test_every_read_is_the_two_argument_lookup():
    class Recording(dict):
        reads = []

        def get(self, key, fallback):
            self.reads.append((key, type(fallback).__name__, fallback))
            return super().get(key, fallback)

    inner = Recording(gpt4=Recording())
    second = Recording(relaygate=inner)
    r = R(Recording(gpt=second))
    assert Recording.reads == [
        ("key_stem", "str", "key_stem"), ("gpt", "dict", {}), ("prompt", "str", ""),
        ("gpt", "dict", {}), ("relaygate", "dict", {}),
        ("api_base", "str", ""), ("lines", "str", ""), ("enabled", "bool", False), ("retries", "int", 3),
        ("max_tokens", "int", 500), ("gpt4", "NoneType", None),
        ("suffix", "NoneType", None), ("model", "NoneType", None), ("window_seconds", "int", 0), ("limit", "int", 0),
    ]
    assert r.gpt4_enabled is True


def test_the_fallback_mappings_are_new_at_each_read():
    seen = []

    class Top(dict):
        def get(self, key, fallback):
            seen.append(fallback)
            return fallback

    R(Top())
    mappings = [f for f in seen if isinstance(f, dict)]
    assert len(mappings) == 2 and mappings[0] is not mappings[1]


@pytest.mark.parametrize("method, answer", [("is_delta_stream", True), ("is_stream", False)])
def test_the_constant_answers(method, answer):
    assert getattr(R({}), method)() is answer
    assert getattr(R, method)(None) is answer


# --- change_gpt_line ------------------------------------------------------------

def test_choosing_a_line_sets_its_text_and_value_and_reports_the_value():
    r = R(make_settings())
    assert r.change_gpt_line() is None
    assert (r.api_key, r.model) == ("sk-relay-one", "model-one")
    assert reports(r) == [("service line chosen, model model-one",)]
    r.change_gpt_line(1)
    assert (r.api_key, r.model) == ("sk-relay-two", "model-two")
    r.change_gpt_line(index=-2)
    assert (r.api_key, r.model) == ("sk-relay-one", "model-one")
    assert len(reports(r, "info")) == 3 and not any("sk-" in t for v in reports(r) for t in map(str, v))


@pytest.mark.parametrize("index", [2, 3, 10 ** 30])
def test_an_index_past_the_end_is_refused_once(index):
    r = R(make_settings())
    r.change_gpt_line(1)
    assert r.change_gpt_line(index) is None
    assert r.logger.entries[-1] == ("warning", ("service line index out of range: %s", index))
    assert (r.api_key, r.model) == ("sk-relay-two", "model-two")


@pytest.mark.parametrize("lines", [[], "", ()])
def test_an_empty_line_list_changes_nothing(lines):
    r = R(make_settings(lines=lines))
    assert r.change_gpt_line(5) is None
    assert r.logger.entries == [] and not hasattr(r, "api_key") and not hasattr(r, "model")


def test_an_entry_without_the_keys_gives_the_keys_own_texts():
    r = R(make_settings(lines=[{}]))
    r.change_gpt_line()
    assert (r.api_key, r.model) == ("sk-relay-suffix", "model")


def test_without_a_line_list_the_fallback_text_is_taken_like_a_list():
    r = R({"gpt": {"relaygate": {}}})
    assert r.change_gpt_line() is None  # the fallback text is empty
    r.lines = "ab"
    with pytest.raises(AttributeError) as info:
        r.change_gpt_line()
    assert entries(info.value) == [entry(CHANGE, 146)]


class Uncomparable:
    def __ge__(self, other):
        raise TypeError("no order")

    __le__ = __ge__


@pytest.mark.parametrize("lines, stem, index, error, line", [
    (5, "relay", 0, TypeError, 139),
    (None, "relay", 0, TypeError, 139),
    ([{}], "relay", "x", TypeError, 141),
    ([{}], "relay", Uncomparable(), TypeError, 141),
    ([{}], "relay", -2, IndexError, 144),
    ({"k": 1}, "relay", 0, KeyError, 144),
    ([{}], 5, 0, TypeError, 146),
    ([NoLookup()], "relay", 0, AttributeError, 146),
    ([types.SimpleNamespace(get=lambda k, f: 1 / 0 if k == "model" else "s")], "relay", 0, ZeroDivisionError, 147),
], ids=["no-length", "none", "text-index", "uncomparable", "below", "mapping", "stem", "entry", "value"])
def test_failures_leave_at_their_line_and_keep_what_was_chosen(lines, stem, index, error, line):
    r = R(make_settings(stem=stem))
    if stem == "relay":
        r.change_gpt_line()
    r.lines = lines
    with pytest.raises(error) as info:
        r.change_gpt_line(index)
    assert entries(info.value) == [entry(CHANGE, line)]
    if stem == "relay":
        expected_key = "sk-relay-s" if line == 147 else "sk-relay-one"
        assert (r.api_key, r.model) == (expected_key, "model-one")


@pytest.mark.parametrize("call, message", [
    (lambda: R(), "__init__() takes exactly 2 positional arguments (1 given)"),
    (lambda: R({}, {}), "__init__() takes exactly 2 positional arguments (3 given)"),
    (lambda: R({}).change_gpt_line(0, 1), "change_gpt_line() takes at most 2 positional arguments (3 given)"),
    (lambda: R.change_gpt_line(), "change_gpt_line() takes at least 1 positional argument (0 given)"),
    (lambda: R({}).change_gpt_line(line=1), "change_gpt_line() got an unexpected keyword argument 'line'"),
    (lambda: R({}).is_stream(1), "is_stream() takes exactly 1 positional argument (2 given)"),
    (lambda: R({}).generate_response_from_transcript(),
     "generate_response_from_transcript() takes at least 2 positional arguments (1 given)"),
    (lambda: R({}).check_internet_connection(self=1),
     "check_internet_connection() got multiple values for keyword argument 'self'"),
    (lambda: relaygate.get_mac_address(1), "get_mac_address() takes no arguments (1 given)"),
    (lambda: relaygate.get_mac_address(a=1), "get_mac_address() takes no keyword arguments"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message
