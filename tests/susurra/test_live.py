"""End to end over loopback: a transcriber with its real threads, the real
websocket client and a local dictation service behind TLS."""

import queue
import ssl
import time

import pytest

import talvora_host.dictation as dictation
import talvora_host.log as log
from support.dictation_service import DictationService
from support.https_service import LocalAuthority
from support.susurra_rig import entry, own_entries
from talvora_lib.voice_dictation import susurra

APP_ID, API_KEY, API_SECRET = "app-live", "key-live", "secret-live"
NUMBERS = "一二三四五六七八九十"
ITEM = 64000          # two seconds of 16 kHz 16-bit audio per block
UTTERANCES = 15       # each spoken over two blocks


def text_of(u):
    number = NUMBERS[u - 1] if u <= 10 else "十" + NUMBERS[u - 11]
    # Two sentences begin with the mark that ends the one before.
    return ("。" if u in (5, 10) else "") + f"这是第{number}句话"


TEXTS = {u: text_of(u) for u in range(1, UTTERANCES + 1)}


def blocks():
    """Block 2u-1 is silence and the start of utterance u, block 2u its end
    and silence."""
    for u in range(1, UTTERANCES + 1):
        yield bytes(16000) + bytes([u]) * 48000
        yield bytes([u]) * 48000 + bytes(16000)


class ScaledTime:
    """Real waits, shortened: the frame waits to a tenth, the waits of 1 and
    2 seconds to a third of a second and more, long enough for the final
    reply to arrive before the close."""

    @staticmethod
    def sleep(seconds):
        time.sleep(seconds * 0.1 if seconds < 1 else seconds * 0.3)


class Stop:
    """Ends a transcriber's two loops: the audio loop compares it with the
    marker, the trigger subtracts it; both raise SystemExit, which a thread
    started with `thread.start_new_thread` ends on quietly."""

    def __eq__(self, other):
        raise SystemExit

    def __rsub__(self, other):
        raise SystemExit

    __hash__ = object.__hash__


def stop(t):
    t.trigger_time = Stop()
    t.audio_queue.put(Stop())


@pytest.fixture
def authority(tmp_path):
    return LocalAuthority(tmp_path, "dictation test authority")


@pytest.fixture
def live(monkeypatch, authority):
    """The module's own facilities, but shortened waits, a shorter pause
    and the service address pointed at a local service whose authority the
    client trusts through its standard setting."""
    monkeypatch.setattr(susurra, "time", ScaledTime)
    monkeypatch.setattr(susurra, "SENTENCE_PAUSE", 1.3)
    monkeypatch.setenv("WEBSOCKET_CLIENT_CA_BUNDLE", authority.bundle)
    services = []

    def start(cert_and_key, **options):
        service = DictationService(*cert_and_key, api_key=API_KEY, api_secret=API_SECRET, app_id=APP_ID,
                                   texts=TEXTS, **options)
        services.append(service)
        monkeypatch.setattr(dictation, "SERVICE_URL", service.url)
        return service

    transcribers = []

    def make():
        t = susurra.XFStreamTranscriber(APP_ID, API_KEY, API_SECRET, True)
        transcribers.append(t)
        return t

    yield start, make
    for t in transcribers:
        stop(t)
    for service in services:
        service.stop()


def expected_sentences(utterances=range(1, UTTERANCES + 1)):
    texts = [TEXTS[u] for u in utterances]
    for i, text in enumerate(texts):
        if text.startswith("。"):
            texts[i - 1] += "。"
            texts[i] = text[1:]
    return [[text, i] for i, text in enumerate(texts)]


def test_a_dictation_streams_switches_connection_with_replay_and_reads_back(live, authority):
    start, make = live
    service = start(authority.issue("127.0.0.1"))
    t = make()
    t.sentence_receiver = receiver = queue.Queue()
    items = list(blocks())
    for item in items:
        t.stream_transcription(item)

    polled = []
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        polled.append(t.get_sentences())
        if len(service.sessions) == 2 and service.wait_closed(2, timeout=0) and t.ws is None \
                and t.audio_queue.empty():
            break
        time.sleep(0.05)
    sentences = t.get_sentences()

    # Nothing lost, nothing doubled: each utterance once, in order, with the
    # marks moved onto the sentence they end.
    assert sentences == expected_sentences()
    handed = []
    while not receiver.empty():
        handed.append(receiver.get())
    assert sorted(handed) == [(i, i) for i in range(UTTERANCES)] and len(set(handed)) == len(handed)
    assert all(p is not None for p in polled)

    # Two connections, both signed and checked frame by frame by the service:
    # the first heard blocks 1 to 27 (53 counted by then: 54.0); the second
    # the replayed block 27, then 28 to 30.
    assert service.refused == []
    assert [s.problems for s in service.sessions] == [[], []]
    first, second = service.sessions
    assert bytes(first.audio) == b"".join(items[:27])
    assert bytes(second.audio) == b"".join(items[26:])
    assert [f["data"]["status"] for f in first.frames] == [0] + [1] * (27 * 13 - 1) + [2]
    assert [f["data"]["status"] for f in second.frames] == [0] + [1] * (4 * 13 - 1) + [2]
    assert {len(a) for a in (f["data"]["audio"] for f in first.frames[:-1])} == {6828, 3416}  # base64 of 5120, 2560
    kinds = [r["data"]["result"]["pgs"] for s in service.sessions for r in s.replies if r["code"] == 0]
    assert "rpl" in kinds and "apd" in kinds
    reports = t.logger.entries
    assert [v[0] for lv, v in reports if lv in ("warning", "error")] == []
    assert [v[0] for lv, v in reports if lv == "debug"].count(
        "replayed the buffered audio on the new connection") == 1
    assert [v[0] for lv, v in reports if lv == "info"].count("the service answered with an error: ") == 2
    assert t.sentence_archive[-1] is None and t.sentences == [None]


def wait_until(condition, timeout=60):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)
    return True


def test_a_replacement_the_service_refuses_fails_one_pass_and_the_next_connection_works(live, authority):
    start, make = live
    service = start(authority.issue("127.0.0.1"), busy_attempts={2})
    t = make()
    items = list(blocks())
    for item in items[:28]:
        t.stream_transcription(item)

    # Block 28 finds 53 counted and asks for a new connection, which the
    # service refuses: that pass fails, its connection's handlers clear the
    # slot, and the loop waits for the next block.
    def failed_and_cleared():
        return log.MessageSink.texts(t.logger).count("connection closed") == 2 and t.ws is None \
            and t.audio_queue.empty()
    assert wait_until(failed_and_cleared), "the audio loop stopped at the refused connection"
    for item in items[28:]:
        t.stream_transcription(item)
    assert wait_until(lambda: len(service.sessions) == 2 and service.wait_closed(2, timeout=0) and t.ws is None
                      and t.audio_queue.empty())

    # Reported once by the audio loop and once by on_error, in either order.
    failures = [v for lv, v in t.logger.entries if lv == "warning"]
    [(_, error)] = [v for v in failures if v[0] == "sending audio failed: "]
    [(refusal,)] = [v for v in failures if v[0] != "sending audio failed: "]
    assert len(failures) == 2 and type(error) is ConnectionError
    assert str(error) == "the connection closed before it opened"
    assert own_entries(error) == [entry("send_audio_loop", 160), entry("_send_audio_loop_", 171),
                                  entry("valify_ws", 55), entry("valify_ws", 56), entry("start_new_ws", 74)]
    assert refusal.startswith("connection failed: ") and "503" in refusal
    assert [reason for _, reason in service.refused] == ["busy"]

    # The refused pass drops block 28 and no replay follows (the slot was
    # empty): the first connection heard blocks 1 to 27, the next one 29
    # and 30, whose utterance is read back.
    assert [s.problems for s in service.sessions] == [[], []]
    first, second = service.sessions
    assert bytes(first.audio) == b"".join(items[:27])
    assert bytes(second.audio) == b"".join(items[28:])
    assert t.get_sentences() == expected_sentences([*range(1, 14), 15])


@pytest.mark.parametrize("server", ["other authority", "other address"])
def test_a_service_whose_certificate_is_not_trusted_is_refused(live, authority, tmp_path, server):
    start, make = live
    if server == "other authority":
        stranger = LocalAuthority(tmp_path, "stranger")
        service = start(stranger.issue("127.0.0.1"))
    else:
        service = start(authority.issue("127.0.0.2"))
    t = make()
    # The connection fails while start_new_ws waits: on_error clears the slot
    # and the wait ends on it; nothing was sent to the service.
    with pytest.raises(AttributeError) as info:
        t.start_new_ws()
    assert own_entries(info.value) == [entry("start_new_ws", 74)]
    deadline = time.monotonic() + 10
    while "connection closed" not in log.MessageSink.texts(t.logger) and time.monotonic() < deadline:
        time.sleep(0.02)
    failures = [v[0] for lv, v in t.logger.entries if lv == "warning"]
    assert len(failures) == 1 and failures[0].startswith("connection failed: ")
    assert "CERTIFICATE_VERIFY_FAILED" in failures[0]
    assert service.sessions == [] and t.ws is None
    assert t.sentence_archive == [None, None, None]


MARKER = "<end of utterance>"


def closed_notices(t):
    return log.MessageSink.texts(t.logger).count("connection closed")


def test_a_client_that_leaves_its_loop_without_reporting_counts_as_closed(live, authority):
    start, make = live
    service = start(authority.issue("127.0.0.1"))
    t = make()
    items = list(blocks())
    # The client's thread is held inside its read of the final reply until
    # close() has landed; it then leaves its loop without calling on_error or
    # on_close, as it does when close() comes while it reads a message.
    real_on_message = t.on_message
    held = []

    def on_message(ws, message):
        if '"status": 2' in message and not held:
            held.append((ws, wait_until(lambda: ws.sock is None, timeout=10)))
        real_on_message(ws, message)
    t.on_message = on_message

    for item in items[:2]:
        t.stream_transcription(item)
    t.audio_queue.put(MARKER)
    assert wait_until(lambda: closed_notices(t) == 1 and t.ws is None, timeout=10), "close_ws still waits"
    [(first, closed_meanwhile)] = held
    assert closed_meanwhile and not first.runner.is_alive() and first.keep_running is False
    assert first.is_open is False and first.has_ended is True
    assert t.sentences == [None] and t.sentence_archive[-1] is None

    # The audio loop goes on: the next utterance goes to a new connection.
    for item in items[2:4]:
        t.stream_transcription(item)
    t.audio_queue.put(MARKER)
    assert wait_until(lambda: closed_notices(t) == 2 and t.ws is None and service.wait_closed(2, timeout=0),
                      timeout=10)
    assert [s.problems for s in service.sessions] == [[], []]
    assert [bytes(s.audio) for s in service.sessions] == [b"".join(items[:2]), b"".join(items[2:4])]
    assert t.get_sentences() == expected_sentences([1, 2])
    assert [v for lv, v in t.logger.entries if lv in ("warning", "error")] == []


def test_a_refused_reconnect_costs_only_its_own_block(live, authority):
    start, make = live
    service = start(authority.issue("127.0.0.1"), busy_attempts={2})
    t = make()
    items = list(blocks())
    # The client calls on_close for the refused connection only once the
    # next block has made a new connection and it is open.
    real_on_open, real_on_close = t.on_open, t.on_close
    opened, waited = [], []

    def on_open(ws):
        opened.append(ws)
        real_on_open(ws)

    def on_close(ws):
        if all(ws is not o for o in opened):
            waited.append(wait_until(lambda: t.ws is not None and t.ws is not ws and t.ws.is_open, timeout=10))
        real_on_close(ws)
    t.on_open, t.on_close = on_open, on_close

    # Utterance 1, then the end of the utterance closes the first connection;
    # block 3 asks for a new one, which the service refuses; block 4 makes
    # the next one, which hears blocks 4 to 6 and is closed at the end.
    for item in items[:2]:
        t.stream_transcription(item)
    t.audio_queue.put(MARKER)
    for item in items[2:6]:
        t.stream_transcription(item)
    t.audio_queue.put(MARKER)

    assert wait_until(lambda: closed_notices(t) == 3 and t.ws is None and t.audio_queue.empty(), timeout=15)
    assert waited == [True]
    assert service.wait_closed(2, timeout=5) and len(service.sessions) == 2
    assert [reason for _, reason in service.refused] == ["busy"]
    assert [s.problems for s in service.sessions] == [[], []]
    first, second = service.sessions
    assert bytes(first.audio) == b"".join(items[:2])
    assert bytes(second.audio) == b"".join(items[3:6]) and second.finished
    failures = [v for lv, v in t.logger.entries if lv == "warning"]
    [(_, error)] = [v for v in failures if v[0] == "sending audio failed: "]
    [(refusal,)] = [v for v in failures if v[0] != "sending audio failed: "]
    assert len(failures) == 2 and str(error) == "the connection closed before it opened" and "503" in refusal
    assert t.get_sentences() == expected_sentences([1, 2, 3])
