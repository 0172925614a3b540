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
"""

import argparse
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
    parser.add_argument("--quick", action="store_true", help="short pauses, for CI")
    args = parser.parse_args()

    # The transcriber's trigger loop acts after 2 * SENTENCE_PAUSE + 0.2 s.
    talvora_host.settings.SENTENCE_PAUSE = 0.2 if args.quick else 0.8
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
                time.sleep(0.05 if args.quick else 0.4)
        # Let the trigger loop hand over its silence after the pause.
        time.sleep(talvora_host.settings.SENTENCE_PAUSE * 2 + 0.2 + 0.5)
        for row in transcriber.get_sentences():
            print(row)
        transcriber.stop()
        print("rows after stop:", len(transcriber.get_sentences()), "index offset:", transcriber.index_offset)
        transcript = " ".join(row[0] for row in transcriber.get_sentences() if row[0])
    answer(transcript)
    susurra_session(args.quick)


def answer(transcript):
    """Asks the chat responder for an answer from a local chat service and
    prints it as it streams in."""
    os.environ.setdefault("NO_PROXY", "127.0.0.1")
    pieces = ["You ", "dictated ", "three ", "sentences; ", "the longest ", "was the last."]
    with ChatService() as service:
        service.replies.append(stream_reply(pieces))
        settings = {"key_stem": "demo", "gpt": {"prompt": "Summarise this dictation in one line.", "relaygate": {
            "api_base": service.base, "enabled": True, "max_tokens": 60,
            "lines": [{"suffix": "line-1", "model": "relay-model"}]}}}
        responder = relaygate.RelaygateChatGPTResponder(settings)
        responder.change_gpt_line(0)
        print("transcript:", transcript)
        print("answer: ", end="", flush=True)
        for chunk in responder.generate_response_from_transcript(transcript):
            print(chunk["choices"][0]["delta"].get("content", ""), end="", flush=True)
        print()


def susurra_session(quick):
    """Streams three utterances to a local dictation service and prints what
    get_sentences makes of the replies."""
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
        susurra.SENTENCE_PAUSE = 0.2 if quick else 0.8
        transcriber = susurra.XFStreamTranscriber("demo-app", "demo-key", "demo-secret", True)
        transcriber.sentence_receiver = finished = queue.Queue()
        # Bytes of each half utterance: over a second of speech in all, so the
        # service answers a partial text first and then replaces it.
        speech = 19200 if quick else 25600
        for u in texts:
            transcriber.stream_transcription(bytes(6400) + bytes([u]) * speech)
            transcriber.stream_transcription(bytes([u]) * speech + bytes(6400))
        deadline = time.monotonic() + 30
        while not service.wait_closed(1, timeout=0.1) and time.monotonic() < deadline:
            pass
        for sentence in transcriber.get_sentences():
            print(sentence)
        print("finished sentences:", sorted(finished.get() for _ in range(finished.qsize())))
        service.stop()


if __name__ == "__main__":
    main()
