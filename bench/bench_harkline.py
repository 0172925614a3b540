"""Times harkline's compiled functions against the same statements written as
plain Python (bench/plain_harkline.py) and prints the ratios.

    python bench/bench_harkline.py      (with the package installed, tests/host importable)
"""

import os
import sys
import timeit
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "host"))
sys.path.insert(0, HERE)

import plain_harkline  # noqa: E402
from talvora_lib.voice_dictation import harkline  # noqa: E402


class QuietSink:
    def info(self, *values):
        pass

    error = debug = info


class NoWait:
    @staticmethod
    def sleep(seconds):
        pass


class Recognizer:
    status = "running"

    def write(self, chunk):
        pass


def best(statement, number, repeat=5):
    return min(timeit.repeat(statement, number=number, repeat=repeat)) / number


def compare(label, compiled, plain, number):
    t_compiled = best(compiled, number)
    t_plain = best(plain, number)
    print(f"{label:<44} compiled {t_compiled * 1e6:9.2f} us   plain {t_plain * 1e6:9.2f} us"
          f"   plain/compiled {t_plain / t_compiled:5.2f}")


def compiled_transcriber():
    cls = harkline.TencentStreamTranscriber
    t = cls.__new__(cls)  # skip the constructor's threads; set the state the methods read
    t.logger = QuietSink()
    t.recognizer = Recognizer()
    t.recognizer_lock = __import__("threading").Lock()
    t.sentences = []
    t.sentences_lock = __import__("threading").Lock()
    t.index_offset = 0
    t.hotword_dict = {}
    t.trigger_time = t.close_time = None
    return t


def main():
    for module in (harkline, plain_harkline):
        module.time = NoWait
    harkline.RUNNING = "running"

    compare("get_resource_path('a/b.wav')", lambda: harkline.get_resource_path("a/b.wav"),
            lambda: plain_harkline.get_resource_path("a/b.wav"), 20000)

    mapping = {"Talvora": ["talvora", "tal vora"], "dictation": ["dictaion", ""], "OK": ["okay"]}
    text = "talvora does dictaion okay, tal vora says okay"
    compare("exec_replace_words(text, 3 keys)", lambda: harkline.exec_replace_words(text, mapping),
            lambda: plain_harkline.exec_replace_words(text, mapping), 5000)

    def rows(t):
        for i in range(10000):
            t.update_sentences(i, "sentence", True)
        t.get_sentences()

    compare("update_sentences x 10000 + get_sentences", lambda: rows(compiled_transcriber()),
            lambda: rows(plain_harkline.Transcriber(QuietSink(), Recognizer(), "running")), 3)

    audio = bytes(320000)  # 10 s of 16 kHz 16-bit mono: 100 slices of 3200
    ct = compiled_transcriber()
    pt = plain_harkline.Transcriber(QuietSink(), Recognizer(), "running")
    compare("_stream_transcription_(10 s block)", lambda: ct._stream_transcription_(audio, "mic", 1),
            lambda: pt._stream_transcription_(audio, "mic", 1), 300)


if __name__ == "__main__":
    main()
