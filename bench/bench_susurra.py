"""Times susurra's compiled functions against the same statements written as
plain Python (bench/plain_susurra.py), and against that file compiled by
Cython when such a build is importable (as `plain_susurra_cython`), run
interleaved, best of several, and prints the ratios.

    python bench/bench_susurra.py      (with the package installed, tests/host importable)
"""

import importlib
import os
import random
import sys
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "host"))
sys.path.insert(0, HERE)

import plain_susurra  # noqa: E402
from talvora_lib.voice_dictation import susurra  # noqa: E402

try:
    cython_susurra = importlib.import_module("plain_susurra_cython")
except ImportError:
    cython_susurra = None


class QuietSink:
    def info(self, *values):
        pass

    error = debug = warning = info


class Receiver:
    def put(self, pair):
        pass


def best_of(statements, number, repeat=7):
    """Each statement timed in turn, round after round, so that they share
    the machine's state; the best round of each."""
    best = [float("inf")] * len(statements)
    for _ in range(repeat):
        for i, statement in enumerate(statements):
            best[i] = min(best[i], timeit.timeit(statement, number=number) / number)
    return best


def compare(label, compiled, plain, cython, number):
    rows = [compiled, plain] + ([cython] if cython is not None else [])
    times = best_of(rows, number)
    line = (f"{label:<44} compiled {times[0] * 1e3:9.3f} ms   plain {times[1] * 1e3:9.3f} ms"
            f"   plain/compiled {times[1] / times[0]:6.1f}")
    if cython is not None:
        line += f"   cython {times[2] * 1e3:9.3f} ms   cython/compiled {times[2] / times[0]:5.2f}"
    print(line)


def compiled_transcriber(archive, sentences):
    cls = susurra.XFStreamTranscriber
    t = cls.__new__(cls)  # skip the constructor's threads; set the state get_sentences reads
    t.logger = QuietSink()
    t.sentence_archive = archive
    t.sentences = sentences
    t.sentence_receiver = Receiver()
    t.handed_indices = {}
    return t


def main():
    rng = random.Random(7)
    chinese = [chr(c) for c in range(0x4e00, 0x4e00 + 3000)]
    other = list("abcdefg ，。！？,.!?0123456789")
    text = "".join(rng.choice(chinese) if rng.random() < 0.7 else rng.choice(other) for _ in range(1_000_000))
    variants = [(m, m.count_chinese_and_words) for m in (susurra, plain_susurra, cython_susurra) if m]
    compare("count_chinese_and_words(1 000 000 chars)", *(lambda f=f: f(text) for _, f in variants[:2]),
            (lambda f=variants[2][1]: f(text)) if cython_susurra else None, 5)

    pieces = []
    for _ in range(100_000):
        if rng.random() < 0.1:
            pieces.append(None)
        else:
            pieces.append("".join(rng.choice(chinese + other) for _ in range(rng.randint(1, 4))))
    compare("_process_statements(100 000 pieces)", lambda: susurra._process_statements(pieces),
            lambda: plain_susurra._process_statements(pieces),
            (lambda: cython_susurra._process_statements(pieces)) if cython_susurra else None, 5)

    recognized = []
    for _ in range(10_000):
        recognized += ["".join(rng.choice(chinese) for _ in range(6)), "，" + rng.choice(chinese) * 3, None]
    archive, current = [None] + recognized[:len(recognized) // 2], [None] + recognized[len(recognized) // 2:]

    def plain_transcriber(module):
        t = module.Transcriber(QuietSink(), archive, current, Receiver())
        return t

    ct, pt = compiled_transcriber(archive, current), plain_transcriber(plain_susurra)
    yt = plain_transcriber(cython_susurra) if cython_susurra else None
    compare("get_sentences(10 000 recognized sentences)", ct.get_sentences, pt.get_sentences,
            yt.get_sentences if yt else None, 5)


if __name__ == "__main__":
    main()
