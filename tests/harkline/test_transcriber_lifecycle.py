"""The recognizer's lifecycle: start, try_start and stop."""

import types

import pytest

from support.fakes import LoopEnded
from support.harkline_rig import FakeRecognizer, entry, own_entries, quiet
from support.memory import assert_blocks_stay_flat
from support.modules import tb_entries
from talvora_lib.voice_dictation import harkline

ENTER, EXIT = ("recognizer_lock", "enter"), ("recognizer_lock", "exit")
CONFIGURE = [("recognizer", name, 1)
             for name in ("set_filter_modal", "set_filter_punc", "set_need_vad", "set_convert_num_mode")]


# --- start -----------------------------------------------------------------

def test_start_builds_configures_and_starts_the_recognizer_without_a_guard(rig):
    t = rig.make()
    assert t.start() is None

    listener = rig.log[1][4]
    recognizer = rig.recognizers[0]
    assert rig.log == [
        ("Credential", "id-1", "key-1"),
        ("StreamRecognizer", "app-1", ("credential", "id-1", "key-1"), "16k_zh", listener),
        *CONFIGURE,
        ("info", "hot words: []"),
        ("recognizer", "start"),
        ("info", "recognizer started"),
    ]
    assert type(listener) is harkline.TencentSpeechRecognitionListener and listener.recognizer is t
    assert t.recognizer is recognizer
    assert all(type(e[2]) is int for e in CONFIGURE)


@pytest.mark.parametrize("hotwords, mapping, notice, text", [
    ([], {}, "hot words: []", None),
    (None, {}, "hot words: None", None),
    (["a"], {}, "hot words: ['a']", "a|10"),
    (["a", "b"], {"k": ["w"]}, "hot words: ['a', 'b']", "a|10,b|10"),
    ([1, 2.5, "c"], None, "hot words: [1, 2.5, 'c']", "1|10,2.5|10,c|10"),
    ("xy", {}, "hot words: xy", "x|10,y|10"),
])
def test_start_hands_a_pending_hot_word_list_over_before_starting(rig, hotwords, mapping, notice, text):
    t = rig.make()
    t.hotword_list, t.hotword_dict = hotwords, mapping
    t.start()
    tail = rig.log[2 + len(CONFIGURE):]
    if text is None:
        assert tail == [("info", notice), ("recognizer", "start"), ("info", "recognizer started")]
    else:
        assert tail == [
            ("info", notice),
            ("debug", f"hot word text: {text}, replacements: {mapping}"),
            ("recognizer", "set_hotword", text),
            ("recognizer", "start"),
            ("info", "recognizer started"),
        ]


def test_start_replaces_an_earlier_recognizer_without_touching_it(rig):
    t = rig.make()
    old = t.recognizer = FakeRecognizer(log=[])
    t.start()
    assert t.recognizer is rig.recognizers[0] is not old
    assert old.log == []


def _fail_credential(rig, t, exc):
    rig.credential_fail = exc


def _fail_factory(rig, t, exc):
    rig.factory_fail = exc


def _fail_member(name):
    return lambda rig, t, exc: rig.member_fail.__setitem__(name, exc)


def _unmeasurable_hotwords(rig, t, exc):
    t.hotword_list = 5


@pytest.mark.parametrize("breaks, made, last, text", [
    (_fail_credential, False, ("Credential", "id-1", "key-1"), "boom"),
    (_fail_factory, False, ("StreamRecognizer",), "boom"),
    (_fail_member("set_need_vad"), True, ("recognizer", "set_need_vad", 1), "boom"),
    (_fail_member("set_hotword"), True, ("recognizer", "set_hotword", "w|10"), "boom"),
    (_fail_member("start"), True, ("recognizer", "start"), "boom"),
    (_unmeasurable_hotwords, True, ("info", "hot words: 5"), "object of type 'int' has no len()"),
])
def test_a_failing_start_reports_and_keeps_what_it_made(rig, breaks, made, last, text):
    t = rig.make()
    t.hotword_list = ["w"]
    old = t.recognizer = object()
    breaks(rig, t, ValueError("boom"))
    assert t.start() is None
    assert rig.log[-1] == ("error", f"failed to start recognizer: {text}")
    assert rig.log[-2][:len(last)] == last
    assert (t.recognizer is not old) == made
    if made:
        assert t.recognizer is rig.recognizers[0]


def test_start_lets_a_base_exception_through(rig):
    t = rig.make()
    rig.member_fail["set_filter_punc"] = KeyboardInterrupt()
    with pytest.raises(KeyboardInterrupt) as caught:
        t.start()
    assert own_entries(caught.value) == [entry("start", 110)]
    assert not [e for e in rig.log if e[0] == "error"]


def test_a_failing_error_report_leaves_start_with_the_first_failure_as_context(rig):
    t = rig.make()
    rig.factory_fail = ValueError("boom")
    rig.sink.fail["error"] = RuntimeError
    with pytest.raises(RuntimeError) as caught:
        t.start()
    assert own_entries(caught.value) == [entry("start", 124)]
    assert isinstance(caught.value.__context__, ValueError)
    assert own_entries(caught.value.__context__) == [entry("start", 103)]


# --- try_start ---------------------------------------------------------------

def test_try_start_with_a_running_recognizer_returns_at_once(rig):
    t = rig.make()
    t.recognizer = rig.recognizer()
    rig.replace_method(t, "start")
    assert t.try_start() is None
    assert rig.log == [ENTER, EXIT]


@pytest.mark.parametrize("before, becomes, waits", [
    ("none", "running after 3 waits", 3),
    ("idle", "running after 3 waits", 3),
    ("idle", "running at once", 0),
    ("none", "none", 0),
    ("idle", "cleared after 2 waits", 2),
    ("idle", "running after 500 waits", 500),
])
def test_try_start_starts_and_waits_for_the_running_state(rig, before, becomes, waits):
    t = rig.make()
    if before == "idle":
        t.recognizer = rig.recognizer(status="idle")
    made = rig.recognizer(status="idle")

    def start():
        if becomes != "none":
            t.recognizer = made
        if becomes == "running at once":
            made.status = harkline.RUNNING

    def on_wait(count, seconds):
        if becomes.startswith("running after") and count == waits:
            made.status = harkline.RUNNING
        if becomes.startswith("cleared") and count == waits:
            t.recognizer = None

    rig.replace_method(t, "start", start)
    rig.time.on_wait = on_wait
    assert t.try_start() is None
    assert rig.log == [ENTER, ("info", "recognizer not running, starting it"), ("start", (), {}),
                       *[("sleep", 0.01)] * waits, ("info", "recognizer running"), EXIT]


def test_try_start_holds_the_guard_through_an_escaping_failure(rig):
    t = rig.make()

    class Unequal:
        def __eq__(self, other):
            raise ValueError("cannot compare")

    t.recognizer = rig.recognizer(status=Unequal())
    with pytest.raises(ValueError) as caught:
        t.try_start()
    assert tb_entries(caught.value)[:2] == [entry("try_start", 90), entry("try_start", 91)]
    assert rig.log == [ENTER, EXIT]
    assert rig.threading.locks[0].exits == [(ValueError, caught.value)]


def test_try_start_returns_when_the_guard_swallows_a_failure(rig):
    t = rig.make()
    rig.threading.locks[0].swallow = True
    rig.replace_method(t, "start", lambda: (_ for _ in ()).throw(ValueError("no start")))
    assert t.try_start() is None
    assert rig.log == [ENTER, ("info", "recognizer not running, starting it"), ("start", (), {}), EXIT]


# --- stop ----------------------------------------------------------------------

@pytest.mark.parametrize("recognizer", ["none", "no session"])
def test_stop_without_a_session_only_reports(rig, recognizer):
    t = rig.make()
    if recognizer == "no session":
        t.recognizer = rig.recognizer(session=None)
    assert t.stop() is None
    assert rig.log == [ENTER, ("info", "no recognizer to stop"), EXIT]


@pytest.mark.parametrize("cleared_at, waits, gives_up", [
    (0, 0, False), (1, 1, False), (2, 2, False), (29, 29, False), (30, 30, True), (None, 30, True),
])
def test_stop_waits_at_most_thirty_tenths_for_the_end_events(rig, cleared_at, waits, gives_up):
    t = rig.make()
    recognizer = t.recognizer = rig.recognizer()
    if cleared_at == 0:
        recognizer.hooks["stop"] = lambda: setattr(t, "recognizer", None)

    def on_wait(count, seconds):
        if count == cleared_at:
            t.recognizer = None
        # Dropped by an end event, the recognizer never comes back.
        assert t.recognizer in (None, recognizer)

    rig.time.on_wait = on_wait
    assert t.stop() is None
    last = "recognizer did not stop in time, dropped it" if gives_up else "recognizer stopped"
    assert rig.log == [ENTER, ("recognizer", "stop"), ("info", "recognizer stopping"),
                       *[("sleep", 0.1)] * waits, ("info", last), EXIT]
    assert all(type(w) is float for w in rig.time.waits)
    assert t.recognizer is None


def test_stop_gives_up_after_thirty_waits_in_double_precision(rig):
    # Thirty additions of 0.1 to 0 exceed 3.0; in exact decimals they would not.
    total = 0.0
    for _ in range(30):
        total += 0.1
    assert total > 3.0
    t = rig.make()
    t.recognizer = rig.recognizer()
    t.stop()
    assert rig.time.waits == [0.1] * 30


class _NoSession:
    status = harkline.RUNNING


@pytest.mark.parametrize("recognizer, text", [
    (_NoSession(), "'_NoSession' object has no attribute 'session'"),
    ("failing stop", "refused"),
])
def test_a_failing_stop_reports_and_keeps_the_recognizer(rig, recognizer, text):
    t = rig.make()
    if recognizer == "failing stop":
        recognizer = rig.recognizer()
        recognizer.fail["stop"] = OSError("refused")
    t.recognizer = recognizer
    assert t.stop() is None
    assert rig.log[-2:] == [("error", f"failed to stop recognizer: {text}"), EXIT]
    assert t.recognizer is recognizer


def test_a_base_exception_in_the_wait_leaves_stop_through_the_guard(rig):
    t = rig.make()
    t.recognizer = rig.recognizer()
    rig.time.limit = 4
    with pytest.raises(LoopEnded) as caught:
        t.stop()
    assert own_entries(caught.value) == [entry("stop", 127), entry("stop", 140)]
    assert rig.log[-2:] == [("sleep", 0.1), EXIT]
    assert rig.threading.locks[0].exits[0][0] is LoopEnded


@pytest.mark.parametrize("path", ["failing factory", "failing member", "stop without session", "unequal state"])
def test_error_paths_keep_no_memory(rig, path):
    t = quiet(rig, rig.make())
    rig.monkeypatch.setattr(harkline, "Credential", lambda *a: None)
    calls = {"failing factory": t.start, "failing member": t.start, "stop without session": t.stop,
             "unequal state": t.try_start}
    if path == "failing factory":
        rig.monkeypatch.setattr(harkline, "StreamRecognizer", lambda *a: _raise(ValueError("no recognizer")))
    elif path == "failing member":
        rig.monkeypatch.setattr(harkline, "StreamRecognizer", lambda *a: types.SimpleNamespace())
    elif path == "stop without session":
        t.recognizer = types.SimpleNamespace()
    else:
        t.recognizer = types.SimpleNamespace(status=_Unequal())
    assert_blocks_stay_flat(calls[path])


class _Unequal:
    def __eq__(self, other):
        raise ValueError("cannot compare")


def _raise(exc):
    raise exc


# --- operands are evaluated left to right --------------------------------------

@pytest.mark.parametrize("missing, text", [
    (("secret_id", "secret_key"), "'TencentStreamTranscriber' object has no attribute 'secret_id'"),
    (("appid", "engine_model_type"), "'TencentStreamTranscriber' object has no attribute 'appid'"),
])
def test_start_reads_the_recognizer_values_in_order(rig, missing, text):
    t = rig.make()
    for name in missing:
        delattr(t, name)
    t.start()
    assert rig.log[-1] == ("error", f"failed to start recognizer: {text}")


def test_try_start_reads_the_state_before_RUNNING(rig):
    t = rig.make()
    t.recognizer = types.SimpleNamespace()
    rig.monkeypatch.delattr(harkline, "RUNNING")
    with pytest.raises(AttributeError) as caught:
        t.try_start()
    assert str(caught.value) == "'types.SimpleNamespace' object has no attribute 'status'"
