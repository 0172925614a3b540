"""A whole dictation on real threads: the stand-in recognizer delivers its
events on its own thread while audio comes from a second thread, a third
reads the rows, both loops run, and the host stops the recognizer while the
close loop is running too."""

import datetime
import threading
import time

import pytest

from support.fakes import LoopEnded
from talvora_host.audio import AudioClip
from talvora_lib.voice_dictation import harkline

# Every wait and every span of the module, scaled down so that the test
# runs in well under a second.
SCALE = 0.02
DEADLINE = 5.0


class ScaledTime:
    """Stands in for `time`; once `ended` is set, the next sleep ends the
    loop that makes it."""

    def __init__(self):
        self.ended = threading.Event()

    def sleep(self, seconds):
        if self.ended.is_set():
            raise LoopEnded()
        time.sleep(seconds * SCALE)


class LoopRunner:
    """Stands in for `threading`: real daemon threads, ending quietly when the
    test ends their loops."""

    Lock = staticmethod(threading.Lock)

    def __init__(self, failures):
        self.threads = []
        self.failures = failures

    def Thread(self, *, target, daemon):
        def run():
            try:
                target()
            except LoopEnded:
                pass
            except BaseException as exc:  # noqa: B902 - reported to the test
                self.failures.append(exc)

        thread = threading.Thread(target=run, daemon=daemon, name=target.__name__)
        self.threads.append(thread)
        return thread


class Receiver:
    def __init__(self):
        self.positions = []
        self.lock = threading.Lock()

    def put(self, position):
        with self.lock:
            self.positions.append(position)


def sentence_block():
    """Speech for two slices, then a slice of silence: one sentence."""
    return AudioClip(b"\x01" * 6400 + bytes(3200), 1, 2, 16000)


def wait_until(condition, what):
    deadline = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > deadline:
            pytest.fail(f"timed out waiting for {what}")
        time.sleep(0.002)


def in_thread(name, failures, work):
    def run():
        try:
            work()
        except BaseException as exc:  # noqa: B902 - reported to the test
            failures.append(exc)

    thread = threading.Thread(target=run, name=name, daemon=True)
    thread.start()
    return thread


def test_a_dictation_of_two_recognitions_loses_no_sentence(monkeypatch):
    failures = []
    waits = ScaledTime()
    runner = LoopRunner(failures)
    monkeypatch.setattr(harkline, "time", waits)
    monkeypatch.setattr(harkline, "threading", runner)
    monkeypatch.setattr(harkline, "timedelta", lambda seconds: datetime.timedelta(seconds=seconds * SCALE))
    monkeypatch.setattr(harkline, "SENTENCE_PAUSE", 0.8)
    monkeypatch.setattr(harkline, "generate_silence", lambda: AudioClip(bytes(16000), 1, 2, 16000))

    t = harkline.TencentStreamTranscriber("app", "sid", "skey", "16k_zh", True)
    receiver = t.sentence_receiver = Receiver()
    assert [th.name for th in runner.threads] == ["send_trigger", "actively_close"]
    assert all(th.daemon and th.is_alive() for th in runner.threads)

    reading = threading.Event()
    snapshots = []

    def read():
        while not reading.is_set():
            rows = t.get_sentences()
            assert all(len(row) == 3 and row[1] in (None, i) for i, row in enumerate(rows))
            snapshots.append(len(rows))

    def feed(count):
        def work():
            for sequence in range(count):
                t.stream_transcription(sentence_block(), "mic", sequence)
        return work

    reader = in_thread("reader", failures, read)

    # First recognition: three sentences, then the close loop stops it.
    feeder = in_thread("audio", failures, feed(3))
    feeder.join(DEADLINE)
    assert not feeder.is_alive()
    first = t.recognizer
    wait_until(lambda: t.recognizer is None and t.index_offset == 3, "the close loop to end the first recognition")
    assert first.status == "stopped"

    # Second recognition, started by new audio and stopped by the host
    # while the close loop is still watching.
    feeder = in_thread("audio", failures, feed(2))
    feeder.join(DEADLINE)
    assert not feeder.is_alive()
    second = t.recognizer
    assert second is not None and second is not first
    t.stop()
    wait_until(lambda: t.index_offset == 5, "the second recognition to complete")
    second.join(DEADLINE)

    reading.set()
    reader.join(DEADLINE)
    waits.ended.set()
    for thread in runner.threads:
        thread.join(DEADLINE)
    assert not any(th.is_alive() for th in [reader, *runner.threads])
    assert failures == []

    texts = [f"sentence {n} (0.2 s of speech)" for n in (1, 2, 3, 1, 2)]
    assert t.get_sentences() == [[text, position, True] for position, text in enumerate(texts)]
    assert receiver.positions == [0, 1, 2, 3, 4]
    # Every speech slice reached its recognizer once; the rest is silence
    # (of the blocks, and of the trigger audio when the trigger loop acted).
    assert [len([s for s in r.received if any(s)]) for r in (first, second)] == [6, 4]
    assert all(len(s) <= harkline.AUDIO_SLICE_SIZE for r in (first, second) for s in r.received)
    assert t.logger.texts("error") == []
    assert snapshots and snapshots == sorted(snapshots)
