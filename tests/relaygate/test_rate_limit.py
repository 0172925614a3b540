"""The GPT-4 sliding-window rate limit and the device address."""

import datetime as real_datetime
import types

import pytest

from talvora_lib.gpt import relaygate

from support.fakes import FakeClock
from support.relaygate_rig import R, entries, entry, make_settings

LIMIT = "RelaygateChatGPTResponder.gpt4_rate_limit"
CONSUL = "RelaygateChatGPTResponder.consul_gpt4_rate_limit"
MAC = "get_mac_address"


class CountingSpan:
    """Stands in for `timedelta`, counting its calls and checking its one keyword."""

    def __init__(self):
        self.calls = 0

    def __call__(self, *args, **kwargs):
        assert args == () and list(kwargs) == ["seconds"]
        self.calls += 1
        return real_datetime.timedelta(**kwargs)


@pytest.fixture
def clock(monkeypatch):
    clock = FakeClock()
    monkeypatch.setattr(relaygate, "datetime", clock)
    return clock


@pytest.fixture
def span(monkeypatch):
    span = CountingSpan()
    monkeypatch.setattr(relaygate, "timedelta", span)
    return span


def limited(limit=2, window=60):
    return R(make_settings(gpt4={"suffix": "four", "model": "gpt-4", "window_seconds": window, "limit": limit}))


def test_the_window_admits_up_to_the_limit_and_frees_expired_marks(clock, span):
    r = limited(limit=2, window=60)
    start = clock.current
    assert [r.gpt4_rate_limit(), r.gpt4_rate_limit(), r.gpt4_rate_limit()] == [True, True, False]
    assert r.gpt4_marks == [start, start]
    clock.advance(60)  # both marks now equal the fresh value minus the span: dropped
    assert r.consul_gpt4_rate_limit() is True and r.gpt4_marks == []
    assert r.gpt4_rate_limit() is True and r.gpt4_marks == [clock.current]


def test_a_mark_stays_only_while_strictly_greater(clock):
    r = limited(limit=1, window=10)
    r.gpt4_rate_limit()
    clock.advance(9.999)
    assert r.consul_gpt4_rate_limit() is False and len(r.gpt4_marks) == 1
    clock.advance(0.001)
    assert r.consul_gpt4_rate_limit() is True and r.gpt4_marks == []


@pytest.mark.parametrize("method", ["gpt4_rate_limit", "consul_gpt4_rate_limit"])
def test_each_stored_mark_gets_a_fresh_value_and_span(clock, span, method):
    r = limited(limit=10)
    r.gpt4_marks = [clock.current] * 5
    before = clock.calls
    admitted = getattr(r, method)()
    assert admitted is True
    assert span.calls == 5
    assert clock.calls - before == 5 + (method == "gpt4_rate_limit")
    assert len(r.gpt4_marks) == 5 + (method == "gpt4_rate_limit")


def test_consulting_records_nothing_and_a_true_answer_is_kept(clock):
    r = limited(limit=1)
    assert [r.consul_gpt4_rate_limit(), r.consul_gpt4_rate_limit()] == [True, True]
    assert r.gpt4_marks == []
    assert r.gpt4_rate_limit() is True
    assert r.consul_gpt4_rate_limit() is False


def test_each_call_replaces_the_marks_with_a_new_list(clock):
    r = limited(limit=0)
    old = r.gpt4_marks
    assert r.gpt4_rate_limit() is False
    assert r.gpt4_marks == [] and r.gpt4_marks is not old


@pytest.mark.parametrize("flag, answers_at_once", [(False, True), (0, True), (0.0, True), (None, False), ("", False)])
@pytest.mark.parametrize("method", ["gpt4_rate_limit", "consul_gpt4_rate_limit"])
def test_the_flag_is_compared_with_false_by_equality(clock, method, flag, answers_at_once):
    r = R({})  # no GPT-4 attributes at all
    r.gpt4_enabled = flag
    if answers_at_once:
        assert getattr(r, method)() is False
        assert not hasattr(r, "gpt4_marks")
    else:
        with pytest.raises(AttributeError) as info:
            getattr(r, method)()
        assert entries(info.value) == [entry(LIMIT if method == "gpt4_rate_limit" else CONSUL,
                                             153 if method == "gpt4_rate_limit" else 165)]


class BadFlag:
    def __eq__(self, other):
        raise ValueError("no equality")

    __hash__ = object.__hash__


class Uncomparable:
    def __gt__(self, other):
        raise TypeError("no order")


def test_failures_leave_at_their_lines_and_a_failed_pass_keeps_the_marks(clock, monkeypatch):
    r = limited(limit=5)
    r.gpt4_rate_limit()
    kept = r.gpt4_marks
    kept.append(Uncomparable())
    for method, line in (("gpt4_rate_limit", 153), ("consul_gpt4_rate_limit", 165)):
        with pytest.raises(TypeError) as info:
            getattr(r, method)()
        assert entries(info.value) == [entry(LIMIT if line == 153 else CONSUL, line)]
        assert r.gpt4_marks is kept
    r.gpt4_marks = []
    r.gpt4_limit = "many"
    for method, line in (("gpt4_rate_limit", 156), ("consul_gpt4_rate_limit", 168)):
        with pytest.raises(TypeError) as info:
            getattr(r, method)()
        assert entries(info.value) == [entry(LIMIT if line == 156 else CONSUL, line)]
    r.gpt4_enabled = BadFlag()
    with pytest.raises(ValueError) as info:
        r.gpt4_rate_limit()
    assert entries(info.value) == [entry(LIMIT, 151)]


def test_a_failing_append_leaves_the_pruned_list_stored(clock):
    class NoAppend(list):
        def append(self, value):
            raise RuntimeError("full")

    class Responder(R):
        @property
        def gpt4_marks(self):
            return NoAppend(self.__dict__["marks"])

        @gpt4_marks.setter
        def gpt4_marks(self, value):
            self.__dict__["marks"] = value

    r = Responder(make_settings(gpt4={"limit": 3, "window_seconds": 5}))
    r.__dict__["marks"] = [clock.current - real_datetime.timedelta(seconds=9)]
    with pytest.raises(RuntimeError) as info:
        r.gpt4_rate_limit()
    assert entries(info.value) == [entry(LIMIT, 157)]
    stored = r.__dict__["marks"]
    assert type(stored) is list and stored == []


# --- get_mac_address --------------------------------------------------------

class Address:
    def __init__(self, hex_text):
        self.hex = hex_text


def fake_uuid(hex_text, log=None):
    log = log if log is not None else []

    def getnode():
        log.append("getnode")
        return 0x1234

    def factory(**kwargs):
        log.append(("UUID", kwargs))
        return Address(hex_text)

    return types.SimpleNamespace(getnode=getnode, UUID=factory), log


@pytest.mark.parametrize("hex_text, expected", [
    ("abcdefghijkl", "ab:cd:ef:gh:ij:kl"),
    ("0000abcdefghijkl", "ab:cd:ef:gh:ij:kl"),
    ("abcdefgh", "ab:cd:ef:gh::"),
    ("", ":::::"),
])
def test_the_device_address_is_six_groups_of_the_last_twelve(monkeypatch, hex_text, expected):
    module, log = fake_uuid(hex_text)
    monkeypatch.setattr(relaygate, "uuid", module)
    assert relaygate.get_mac_address() == expected
    assert log == ["getnode", ("UUID", {"int": 0x1234})]


def test_the_real_device_address():
    import uuid
    node = f"{uuid.getnode():012x}"
    assert relaygate.get_mac_address() == ":".join(node[i:i + 2] for i in range(0, 12, 2))


@pytest.mark.parametrize("hex_text, message, line", [
    (5, "'int' object is unsliceable", 175),
    (None, "'NoneType' object is unsliceable", 175),
    ([1, 2, 3], None, 176),
    (b"abcdefghijkl", None, 176),
])
def test_an_address_that_cannot_be_cut_fails_at_its_line(monkeypatch, hex_text, message, line):
    module, _ = fake_uuid(hex_text)
    monkeypatch.setattr(relaygate, "uuid", module)
    with pytest.raises(TypeError) as info:
        relaygate.get_mac_address()
    if message:
        assert str(info.value) == message
    assert entries(info.value) == [entry(MAC, line)]


def test_arguments_are_refused_before_the_address_module_is_called(monkeypatch):
    module, log = fake_uuid("abcdefghijkl")
    monkeypatch.setattr(relaygate, "uuid", module)
    with pytest.raises(TypeError) as info:
        relaygate.get_mac_address(1)
    assert log == [] and entries(info.value) == []


def test_a_rebound_mark_source_or_span_maker_is_used_from_the_next_call_on(monkeypatch):
    r = limited(limit=5)
    r.gpt4_marks = [real_datetime.datetime.now()] * 3
    assert r.gpt4_rate_limit() is True  # the module's own datetime and timedelta
    clock, span = FakeClock(), CountingSpan()
    monkeypatch.setattr(relaygate, "datetime", clock)
    r.gpt4_marks = [clock.current] * 2
    assert r.consul_gpt4_rate_limit() is True and clock.calls == 2
    monkeypatch.setattr(relaygate, "timedelta", span)
    r.consul_gpt4_rate_limit()
    assert (clock.calls, span.calls) == (4, 2)
    monkeypatch.delattr(relaygate, "timedelta")
    with pytest.raises(NameError) as info:
        r.consul_gpt4_rate_limit()
    assert str(info.value) == "name 'timedelta' is not defined"
    assert entries(info.value) == [entry(CONSUL, 165)]
