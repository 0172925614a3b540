"""Times harkline's compiled functions against the same statements as plain Python
and Cython (bench/timing.py says how; bash bench/run.sh runs it)."""

import sys
import threading

from timing import QuietSink, Way, run_bench  # first: it puts the host's modules on the path
from talvora_lib.voice_dictation import harkline


class NoWait:
    @staticmethod
    def sleep(seconds):
        pass


class Recognizer:
    status = "running"

    def write(self, chunk):
        pass

    def on_sentence_begin(self, response):
        pass


def our_transcriber():
    cls = harkline.TencentStreamTranscriber
    t = cls.__new__(cls)  # skip the constructor's threads; set the state the methods read
    t.logger = QuietSink()
    t.recognizer = Recognizer()
    t.recognizer_lock = threading.Lock()
    t.sentences = []
    t.sentences_lock = threading.Lock()
    t.index_offset = 0
    t.hotword_dict = {}
    t.trigger_time = t.close_time = None
    return t


def anchor_transcriber(module):
    return module.Transcriber(QuietSink(), Recognizer(), "running")


def listener_of(name, module):
    if name == "ours":
        return module.TencentSpeechRecognitionListener(Recognizer())
    return module.Listener(Recognizer())


def outside_bundle():
    if hasattr(sys, "_MEIPASS"):
        del sys._MEIPASS


def inside_bundle():
    sys._MEIPASS = "/opt/bundle"


MAPPING = {"Talvora": ["talvora", "tal vora"], "dictation": ["dictaion", ""], "OK": ["okay"]}
TEXT = "talvora does dictaion okay, tal vora says okay"
AUDIO = bytes(320000)  # 10 s of 16 kHz 16-bit mono: 100 slices of 3200

ROWS = [
    ("no-op method call", lambda name, m: Way(
        "o.on_recognition_start(r)", {"o": listener_of(name, m), "r": None})),
    ("forwarding method", lambda name, m: Way(
        "o.on_sentence_begin(r)", {"o": listener_of(name, m), "r": {}})),
    ("get_resource_path, outside a bundle", lambda name, m: Way(
        "f('a/b.wav')", {"f": m.get_resource_path}, before=outside_bundle)),
    ("get_resource_path, inside a bundle", lambda name, m: Way(
        "f('a/b.wav')", {"f": m.get_resource_path}, before=inside_bundle)),
    ("exception leaving a function", lambda name, m: Way(
        "try:\n    f(3)\nexcept TypeError:\n    pass", {"f": m.get_resource_path}, before=outside_bundle)),
    ("exec_replace_words(text, 3 keys)", lambda name, m: Way(
        "f(t, d)", {"f": m.exec_replace_words, "t": TEXT, "d": MAPPING})),
    ("update_sentences x 1000 + get_sentences", lambda name, m: Way(
        "t = make()\nfor i in r:\n    t.update_sentences(i, 'sentence', True)\nt.get_sentences()",
        {"make": our_transcriber if name == "ours" else lambda: anchor_transcriber(m), "r": range(1000)})),
    ("_stream_transcription_(10 s block)", lambda name, m: Way(
        "t._stream_transcription_(a, 'mic', 1)",
        {"t": our_transcriber() if name == "ours" else anchor_transcriber(m), "a": AUDIO})),
]


def prepare(modules):
    for module in modules:
        module.time = NoWait
    harkline.RUNNING = "running"


def main():
    run_bench(__file__, __doc__, ROWS, harkline, prepare=prepare, after_row=outside_bundle)


if __name__ == "__main__":
    main()
