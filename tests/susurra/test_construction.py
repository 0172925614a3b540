"""XFStreamTranscriber's construction: its instance state, the parameter
object, the logger and the two loops started with `thread.start_new_thread`."""

import pytest

from support.fakes import failing
from support.susurra_rig import Rig, entry, own_entries
from talvora_lib.voice_dictation import susurra

STATE = ["app_id", "api_key", "api_secret", "enabled", "params", "url", "ws", "ws_lock", "audio_queue",
         "replay_buffer", "sentence_receiver", "handed_indices", "sentences", "sentence_archive",
         "slice_size", "trigger_time", "logger"]


@pytest.mark.parametrize("enabled", [True, False])
def test_constructor_builds_exactly_the_instance_state(rig, enabled):
    t = susurra.XFStreamTranscriber(Rig.APP_ID, Rig.API_KEY, Rig.API_SECRET, enabled)
    assert list(vars(t)) == STATE
    assert (t.app_id, t.api_key, t.api_secret, t.enabled) == (Rig.APP_ID, Rig.API_KEY, Rig.API_SECRET, enabled)
    assert t.params.kwargs == {"app_id": Rig.APP_ID, "api_key": Rig.API_KEY, "api_secret": Rig.API_SECRET}
    assert t.url == "wss://dictation.test/v2/iat?signed"
    assert t.ws is None and t.sentence_receiver is None and t.trigger_time is None
    assert t.ws_lock is rig.threading.locks[0]
    assert t.audio_queue is rig.queue.queues[0]
    assert t.replay_buffer == [] and t.handed_indices == {}
    assert t.sentences == [None] and t.sentence_archive == [None] and t.sentences is not t.sentence_archive
    assert t.slice_size == 5120
    stamp = rig.clock.value(1).strftime("%Y%m%d_%H%M%S")
    assert (t.logger.name, t.logger.label) == ("susurra", f"iflytek_asr_{stamp}.log")
    # The calls in their order: no positional value reaches the parameter
    # factory; the two loops are handed on bound, with no arguments, and no
    # notice is sent.
    assert rig.log == [
        ("DictationParams", (), t.params.kwargs), ("signed_url",),
        ("get_logger", "susurra", t.logger.label),
        ("start_new_thread", "send_audio_loop", ()), ("start_new_thread", "send_trigger", ()),
    ]
    handed = [f for f, _ in rig.thread.calls]
    assert [f.__self__ for f in handed] == [t, t]
    assert [f.__func__ for f in handed] == [susurra.XFStreamTranscriber.send_audio_loop,
                                            susurra.XFStreamTranscriber.send_trigger]
    assert t.logger.entries == []


def test_keywords_are_stored_under_the_parameter_names(rig):
    t = susurra.XFStreamTranscriber(enabled=0, api_secret="s", api_key="k", app_id="a")
    assert (t.app_id, t.api_key, t.api_secret, t.enabled) == ("a", "k", "s", 0)


def test_two_instances_share_nothing(rig):
    a, b = rig.make(), rig.make()
    for name in ("replay_buffer", "sentences", "sentence_archive", "handed_indices", "ws_lock", "audio_queue",
                 "logger", "params"):
        assert getattr(a, name) is not getattr(b, name), name


@pytest.mark.parametrize("args, kwargs, text", [
    (("a", "b", "c"), {}, "__init__() takes exactly 5 positional arguments (4 given)"),
    (("a", "b", "c", True, 1), {}, "__init__() takes exactly 5 positional arguments (6 given)"),
    (("a", "b", "c", True), {"app_id": "x"}, "__init__() got multiple values for keyword argument 'app_id'"),
    (("a",), {"api_secret": "x"}, "__init__() takes exactly 5 positional arguments (2 given)"),
    (("a", "b", "c", True), {"secret": 1}, "__init__() got an unexpected keyword argument 'secret'"),
])
def test_argument_convention(rig, args, kwargs, text):
    with pytest.raises(TypeError) as info:
        susurra.XFStreamTranscriber(*args, **kwargs)
    assert str(info.value) == text
    assert own_entries(info.value) == [entry("__init__", 19)]
    assert rig.log == []


class Broken:
    def __init__(self, log):
        self.log = log


@pytest.mark.parametrize("break_it, line, present", [
    (lambda rig, m: m.setattr(susurra, "DictationParams", failing(ValueError("no params"))), 24, 4),
    (lambda rig, m: m.setattr(susurra, "DictationParams", lambda **kw: Broken(rig.log)), 25, 5),
    (lambda rig, m: m.delattr(susurra, "threading"), 27, 7),
    (lambda rig, m: m.setattr(rig.queue, "Queue", failing(OSError("queue"))), 29, 8),
    (lambda rig, m: m.setattr(rig.clock, "fail", RuntimeError("clock")), 39, 16),
    (lambda rig, m: m.setattr(susurra, "get_logger", failing(KeyError("sink"))), 41, 16),
    (lambda rig, m: m.setattr(rig.thread, "fail_at", 1), 43, 17),
    (lambda rig, m: m.setattr(rig.thread, "fail_at", 2), 44, 17),
])
def test_a_failing_step_leaves_with_its_line_and_keeps_what_was_stored(rig, monkeypatch, break_it, line, present):
    break_it(rig, monkeypatch)
    t = susurra.XFStreamTranscriber.__new__(susurra.XFStreamTranscriber)
    with pytest.raises(Exception) as info:
        t.__init__("a", "b", "c", True)
    assert own_entries(info.value) == [entry("__init__", line)]
    assert list(vars(t)) == STATE[:present]
    if line == 44:
        assert [f.__name__ for f, _ in rig.thread.calls] == ["send_audio_loop", "send_trigger"]
