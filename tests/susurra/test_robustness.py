"""Hostile values on every error path: reported or raised as specified,
and never a crash or a leak (allocated blocks stay flat over thousands of
calls)."""

import json
import threading

import pytest

from support.fakes import LoopEnded
from support.memory import assert_blocks_stay_flat
from support.susurra_rig import FakeQueue
from talvora_lib.voice_dictation import susurra


class NullSink:
    def info(self, *values):
        pass

    debug = warning = error = info


class NullTime:
    @staticmethod
    def sleep(seconds):
        pass


@pytest.fixture
def quiet(rig, monkeypatch):
    """A transcriber that keeps nothing of what it reports or waits."""
    t = rig.make()
    t.logger = NullSink()
    t.ws_lock = threading.Lock()
    monkeypatch.setattr(susurra, "time", NullTime)
    for name in ("close_ws", "start_new_ws", "send_audio_frame", "valify_ws"):
        setattr(t, name, lambda *a: None)
    return t


HOSTILE_REPLIES = [
    5, b"\xff", "not json", "[1]", "{}", '{"code": 0}', '{"data": []}', '{"data": {"result": {"ws": 5}}}',
    '{"data": {"result": {"ws": [{"cw": [{"w": 1}]}], "pgs": "apd"}, "status": 1}}',
    '{"data": {"result": {"ws": [], "pgs": "rpl", "rg": [1, 2, 3]}, "status": 1}}',
    '{"data": {"result": {"ws": [], "pgs": "rpl", "rg": 7}, "status": 1}}',
    '{"data": {"result": {"ws": [], "pgs": "rpl", "rg": ["a", 1]}, "status": 1}}',
    '{"data": {"result": {"ws": [], "pgs": "rpl", "rg": [-99999999, -99999998]}, "status": 1}}',
    '{"data": {"result": {"ws": [], "pgs": "rpl", "rg": [0, 1e400]}, "status": 1}}',
    '{"code": "x"}',
]


@pytest.mark.parametrize("message", HOSTILE_REPLIES)
def test_hostile_replies(quiet, message):
    t = quiet
    t.sentences = [None, "x"]
    assert_blocks_stay_flat(lambda: t.on_message(None, message))
    assert t.sentences == [None, "x"]


def test_huge_ranges_stay_cheap_and_bounded(quiet):
    t = quiet
    t.sentences = [None, "x", "y"]
    # A range far past the end only skips indices; the list keeps its length.
    t.on_message(None, json.dumps({"data": {"result": {"ws": [], "pgs": "rpl", "rg": [1, 200000]}, "status": 2}}))
    assert t.sentences == [None, None, None, "", None]


@pytest.mark.parametrize("result", [None, 5, (1,), ([1], True, 3), (5, True), ([1, 2], "no")])
def test_hostile_merges_in_get_sentences(quiet, result):
    t = quiet
    t.process_statements = lambda joined: result
    t.sentence_receiver = FakeQueue([])
    assert_blocks_stay_flat(t.get_sentences)


def test_a_failing_receiver(quiet):
    class Refusing:
        def put(self, pair):
            raise OSError("full")
    t = quiet
    t.process_statements = lambda joined: (["a", "b"], True)
    t.sentence_receiver = Refusing()
    assert_blocks_stay_flat(t.get_sentences)
    assert t.handed_indices == {}


class Stopping:
    def __ge__(self, other):
        raise StopIteration


@pytest.mark.parametrize("statements", [["a", 5], 5, iter(["a"]), [b"x", None], ["很好", None, [1]], [Stopping()]])
def test_hostile_statements(quiet, statements):
    assert_blocks_stay_flat(lambda: susurra._process_statements(statements))
    assert_blocks_stay_flat(lambda: quiet.process_statements(statements))


@pytest.mark.parametrize("text", [[1], ["\u4e00", None], [Stopping()], 5, "今天" * 100, ["今"] * 50])
def test_hostile_texts(text):
    assert_blocks_stay_flat(lambda: susurra.count_chinese_and_words(text))


class NoSlices:
    def __len__(self):
        return 10


@pytest.mark.parametrize("item", [5, NoSlices(), None])
def test_hostile_audio(rig, quiet, item, monkeypatch):
    t = quiet
    t.ws = rig.connection()

    def one_pass():
        t.audio_queue = FakeQueue([], [item])
        t.replay_buffer = []
        t._send_audio_loop_()
    assert_blocks_stay_flat(one_pass)

    class Dropping:
        def put(self, item):
            pass
    t.audio_queue = Dropping()
    assert_blocks_stay_flat(lambda: t.stream_transcription(item))


@pytest.mark.parametrize("chunk", ["text", 5, None])
def test_hostile_slices(rig, quiet, chunk):
    t = quiet
    del t.send_audio_frame
    t.ws = rig.connection(frame_state=0)
    assert_blocks_stay_flat(lambda: t.send_audio_frame(chunk))


def test_replay_of_hostile_items(rig, quiet):
    t = quiet
    del t.valify_ws

    def one_pass():
        t.ws = rig.connection(audio_count=60)
        t.replay_buffer = [NoSlices(), 5]
        t.valify_ws()
    assert_blocks_stay_flat(one_pass, times=2000)


@pytest.mark.parametrize("call", [
    lambda t: t.on_message(),
    lambda t: t.on_message(1, 2, 3),
    lambda t: t.get_sentences(x=1),
    lambda t: susurra.save_backup(None, 1),
    lambda t: susurra.XFStreamTranscriber(1, 2, 3),
    lambda t: t.close_ws(**{"ws": None, "other": 1}),
])
def test_argument_errors(quiet, call):
    assert_blocks_stay_flat(lambda: call(quiet))


class StoppedRunner:
    def is_alive(self):
        return False


class NoPolling:
    """No waits, but a pass of close_ws's wait for the connection ends its caller."""

    @staticmethod
    def sleep(seconds):
        if seconds == 0.1:
            raise LoopEnded(seconds)


def test_ending_connections_stays_flat(rig, quiet, monkeypatch):
    t = quiet
    del t.close_ws
    monkeypatch.setattr(susurra, "time", NoPolling)

    def close_a_stopped_client():
        # close_ws ends it through on_close: the slot cleared, the sentences moved.
        t.sentence_archive = [None]
        conn = t.ws = rig.connection()
        conn.runner = StoppedRunner()
        t.close_ws(conn)

    def end_a_replaced_connection():
        old = rig.connection()
        t.ws = rig.connection()
        t.on_error(old, "refused")
        t.on_close(old)

    for run in (close_a_stopped_client, end_a_replaced_connection):
        assert_blocks_stay_flat(run)
    assert t.ws is not None and t.sentence_archive == [None, None, None]
