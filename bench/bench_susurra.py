"""Times susurra's compiled functions against the same statements as plain Python
and Cython (bench/timing.py says how; bash bench/run.sh runs it)."""

import functools
import random

from timing import QuietSink, Way, run_bench  # first: it puts the host's modules on the path
from talvora_lib.voice_dictation import susurra


class Receiver:
    def put(self, pair):
        pass


@functools.lru_cache(maxsize=None)
def data():
    """The rows' inputs, the same in every process (a fixed seed)."""
    rng = random.Random(7)
    chinese = [chr(c) for c in range(0x4e00, 0x4e00 + 3000)]
    other = list("abcdefg ，。！？,.!?0123456789")
    text = "".join(rng.choice(chinese) if rng.random() < 0.7 else rng.choice(other) for _ in range(1_000_000))

    pieces = []
    for _ in range(100_000):
        if rng.random() < 0.1:
            pieces.append(None)
        else:
            pieces.append("".join(rng.choice(chinese + other) for _ in range(rng.randint(1, 4))))

    recognized = []
    for _ in range(10_000):
        recognized += ["".join(rng.choice(chinese) for _ in range(6)), "，" + rng.choice(chinese) * 3, None]
    archive, current = [None] + recognized[:len(recognized) // 2], [None] + recognized[len(recognized) // 2:]
    return text, pieces, archive, current


def transcriber(name, module):
    """A transcriber holding the state get_sentences reads."""
    _, _, archive, current = data()
    if name != "ours":
        return module.Transcriber(QuietSink(), archive, current, Receiver())
    cls = module.XFStreamTranscriber
    t = cls.__new__(cls)  # skip the constructor's threads; set the state get_sentences reads
    t.logger = QuietSink()
    t.sentence_archive = archive
    t.sentences = current
    t.sentence_receiver = Receiver()
    t.handed_indices = {}
    return t


def replying(name, module):
    """A transcriber with sentences of its own, which on_message changes."""
    t = transcriber(name, module)
    t.sentences = list(t.sentences)
    return t


REPLACING = '{"code": 0, "data": {"status": 1, "result": {"pgs": "rpl", "rg": [0, 9999], "ws": [{"cw": [{"w": "x"}]}]}}}'

ROWS = [
    ("count_chinese_and_words(1 000 000 chars)", lambda name, m: Way(
        "f(t)", {"f": m.count_chinese_and_words, "t": data()[0]})),
    ("_process_statements(100 000 pieces)", lambda name, m: Way(
        "f(p)", {"f": m._process_statements, "p": data()[1]})),
    ("get_sentences(10 000 recognized sentences)", lambda name, m: Way(
        "t.get_sentences()", {"t": transcriber(name, m)})),
    ("on_message(a reply replacing 10 000 sentences)", lambda name, m: Way(
        "t.on_message(None, r)", {"t": replying(name, m), "r": REPLACING})),
]


def main():
    run_bench(__file__, __doc__, ROWS, susurra)


if __name__ == "__main__":
    main()
