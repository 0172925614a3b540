"""An example host: a dictation session through each transcriber, and a chat answer.

It supplies the host modules from tests/host (a stand-in recognizer that
turns each run of non-silent audio into a sentence), makes a short WAV file
of speech-like audio with pauses, feeds it in blocks through
stream_transcription, lets the trigger and close loops run, and prints the
sentence rows as get_sentences returns them. It then hands the transcript to
the chat responder, pointed through its settings at a local service that
answers like the chat service (tests/support), and prints the answer as it
streams in.

Then it starts a local dictation service (tests/support: TLS on 127.0.0.1,
with a certificate from an authority made for the run and trusted through the
websocket client's CA-bundle setting), streams blocks of audio through the
iFlytek transcriber and prints the merged sentences.

Each line names the module speaking. The services are on 127.0.0.1, so this
process adds 127.0.0.1 and localhost to its own no_proxy and NO_PROXY: the
user's proxy settings stay as they are for every other address, and no proxy
stands between the example and its services. It exits with 1 when a part did
not give its result.
"""

import argparse
import itertools
import math
import os
import sys
import tempfile
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "host"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))

import talvora_host.settings  # noqa: E402
from support.chat_service import ChatService, stream_reply  # noqa: E402
from talvora_lib.gpt import relaygate  # noqa: E402
from talvora_lib.voice_dictation import harkline  # noqa: E402
from talvora_lib.voice_dictation import susurra  # noqa: E402

RATE = 16000  # 16 kHz, mono, 16 bit: 32000 bytes a second


def reach_loopback_directly():
    """Both spellings, holding the same list: the websocket client reads only
    no_proxy, the HTTP client no_proxy before NO_PROXY."""
    kept = [os.environ.get(name, "") for name in ("no_proxy", "NO_PROXY")]
    hosts = [host for value in kept for host in value.split(",") if host.strip()]
    bypass = ",".join(dict.fromkeys(hosts + ["127.0.0.1", "localhost"]))
    os.environ["no_proxy"] = os.environ["NO_PROXY"] = bypass


def make_recording(path, pattern):
    """Writes tones and pauses: pattern holds (seconds, tone?) pairs."""
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        for seconds, tone in pattern:
            frames = bytearray()
            for n in range(int(seconds * RATE)):
                value = int(8000 * math.sin(2 * math.pi * 440 * n / RATE)) if tone else 0
                frames += value.to_bytes(2, "little", signed=True)
            out.writeframes(bytes(frames))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--short-pauses", action="store_true", help="shorter pauses, for a quicker run")
    args = parser.parse_args()
    reach_loopback_directly()

    transcript = harkline_session(args.short_pauses)
    results = {"harkline": bool(transcript), "relaygate": answer(transcript),
               "susurra": susurra_session(args.short_pauses)}
    failed = [part for part, gave in results.items() if not gave]
    if failed:
        print("example: these parts did not give their result:", ", ".join(failed), file=sys.stderr)
        sys.exit(1)


def harkline_session(short_pauses):
    """Streams the recording through the Tencent transcriber and prints its
    rows; answers the transcript, empty when no row holds a text."""
    # The transcriber's trigger loop acts after 2 * SENTENCE_PAUSE + 0.2 s.
    talvora_host.settings.SENTENCE_PAUSE = 0.2 if short_pauses else 0.8
    # generate_silence finds its resource below the installed package's parent.
    site = os.path.dirname(os.path.dirname(os.path.dirname(harkline.__file__)))
    sys._MEIPASS = site

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "dictation.wav")
        make_recording(path, [(1.0, True), (0.4, False), (0.6, True), (0.4, False), (1.2, True), (0.4, False)])
        transcriber = harkline.TencentStreamTranscriber("demo-app", "demo-id", "demo-key", "16k_en", True)
        transcriber.set_hotword_list(["talvora", "harkline"], {"Talvora": ["talvora"]})
        with wave.open(path, "rb") as recording:
            block = 3200 * 4  # 0.4 s a block, as a microphone callback might deliver
            number = 0
            while True:
                audio = recording.readframes(block // 2)
                if not audio:
                    break
                transcriber.stream_transcription(audio, "microphone", number)
                number += 1
                time.sleep(0.05 if short_pauses else 0.4)
        # Let the trigger loop hand over its silence after the pause.
        time.sleep(talvora_host.settings.SENTENCE_PAUSE * 2 + 0.2 + 0.5)
        for row in transcriber.get_sentences():
            print("harkline: row", row)
        transcriber.stop()
        rows = transcriber.get_sentences()
        print("harkline: rows after stop:", len(rows), "index offset:", transcriber.index_offset)
        return " ".join(row[0] for row in rows if row[0])


def answer(transcript):
    """Asks the chat responder for an answer from a local chat service and
    prints it as it streams in; an error result is shown as a host shows it,
    by its text. Answers whether an answer came."""
    pieces = ["You ", "dictated ", "three ", "sentences; ", "the longest ", "was the last."]
    with ChatService() as service:
        service.replies.append(stream_reply(pieces))
        settings = {"key_stem": "demo", "gpt": {"prompt": "Summarise this dictation in one line.", "relaygate": {
            "api_base": service.base, "enabled": True, "max_tokens": 60,
            "lines": [{"suffix": "line-1", "model": "relay-model"}]}}}
        responder = relaygate.RelaygateChatGPTResponder(settings)
        responder.change_gpt_line(0)
        print("relaygate: transcript:", transcript)
        reply = responder.generate_response_from_transcript(transcript)
        # After an error the reply is [{"error": text}]; otherwise the chunks
        # of the streamed answer.
        first = next(iter(reply), {})
        if "error" in first:
            print("relaygate: no answer:", first["error"])
            return False
        print("relaygate: answer: ", end="", flush=True)
        text = ""
        for chunk in itertools.chain([first], reply):
            piece = chunk["choices"][0]["delta"].get("content", "")
            text += piece
            print(piece, end="", flush=True)
        print()
        return bool(text)


def susurra_session(short_pauses):
    """Streams three utterances to a local dictation service and prints what
    get_sentences makes of the replies; answers whether every utterance came
    back as a finished sentence."""
    import queue

    import talvora_host.dictation
    from support.dictation_service import DictationService
    from support.https_service import LocalAuthority

    texts = {1: "今天天气很好", 2: "，我们去公园散步", 3: "明天见"}
    with tempfile.TemporaryDirectory() as tmp:
        authority = LocalAuthority(tmp, "dictation example authority")
        os.environ["WEBSOCKET_CLIENT_CA_BUNDLE"] = authority.bundle
        service = DictationService(*authority.issue("127.0.0.1"), api_key="demo-key", api_secret="demo-secret",
                                   app_id="demo-app", texts=texts)
        talvora_host.dictation.SERVICE_URL = service.url
        # The trigger ends an utterance after SENTENCE_PAUSE + 0.2 s of no audio.
        susurra.SENTENCE_PAUSE = 0.2 if short_pauses else 0.8
        transcriber = susurra.XFStreamTranscriber("demo-app", "demo-key", "demo-secret", True)
        transcriber.sentence_receiver = finished = queue.Queue()
        # Bytes of each half utterance: over a second of speech in all, so the
        # service answers a partial text first and then replaces it.
        speech = 19200 if short_pauses else 25600
        for u in texts:
            transcriber.stream_transcription(bytes(6400) + bytes([u]) * speech)
            transcriber.stream_transcription(bytes([u]) * speech + bytes(6400))
        deadline = time.monotonic() + 30
        while not service.wait_closed(1, timeout=0.1) and time.monotonic() < deadline:
            pass
        sentences = transcriber.get_sentences()
        for sentence in sentences:
            print("susurra: sentence", sentence)
        handed = sorted(finished.get() for _ in range(finished.qsize()))
        print("susurra: finished sentences:", handed)
        service.stop()
        return len(sentences) == len(texts) and len(handed) == len(texts)


if __name__ == "__main__":
    main()
