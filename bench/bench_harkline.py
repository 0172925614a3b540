"""Times harkline's compiled functions ("ours") against the same statements as
plain Python (bench/plain_harkline.py) and as that file compiled by Cython,
and prints each row's ratios anchor time / our time (above 1: ours is faster).

    bash bench/run.sh                   makes the bench environment and runs this
    python bench/bench_harkline.py      with the package installed; the Cython
                                        build as cython_harkline on sys.path

The three ways of a row are timed in turn within each round, so a slow
moment of the machine falls on all three alike; each way keeps its best round
over all rounds of several fresh processes.
"""

import argparse
import json
import os
import subprocess
import sys
import threading
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "host"))
sys.path.insert(0, HERE)

import plain_harkline  # noqa: E402
from talvora_lib.voice_dictation import harkline  # noqa: E402

try:
    import cython_harkline  # noqa: E402
except ImportError:
    cython_harkline = None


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


class Way:
    """One way of running a row: a timeit statement and the names it reads."""

    def __init__(self, statement, names, setup="pass", before=None):
        self.timer = timeit.Timer(statement, setup=setup, globals=names)
        self.before = before or (lambda: None)

    def run(self, number):
        self.before()
        return self.timer.timeit(number) / number


def ways_of_row(row):
    """The row's ways: ours, plain, cython (when built)."""
    modules = [("ours", harkline), ("plain", plain_harkline)]
    if cython_harkline is not None:
        modules.append(("cython", cython_harkline))
    return [(name, row(name, module)) for name, module in modules]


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


def calibrate(way, budget):
    """How many runs of the way take about budget seconds."""
    number = 1
    while True:
        took = way.run(number) * number
        if took >= budget / 10 or number >= 10**7:
            return max(1, int(number * budget / max(took, 1e-9)))
        number *= 10


def measure(label, row, options):
    """The best time of each way of one row, in seconds."""
    ways = ways_of_row(row)
    number = calibrate(ways[0][1], options.budget)
    best = {name: float("inf") for name, _ in ways}
    for _ in range(options.rounds):
        for name, way in ways:
            best[name] = min(best[name], way.run(number))
    outside_bundle()
    return best


def measure_in_processes(options):
    """Each row's best times over several fresh processes: a process's memory
    layout (hash seeds, the runtime's lookup caches) shifts a row by a few
    per cent, the same for all processes' ways alike."""
    command = [sys.executable, os.path.abspath(__file__), "--child", "--rounds", str(options.rounds),
               "--budget", str(options.budget)] + (["--only", options.only] if options.only else [])
    best = {}
    for _ in range(options.processes):
        out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        for label, times in json.loads(out).items():
            row = best.setdefault(label, {})
            for name, t in times.items():
                row[name] = min(row.get(name, float("inf")), t)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=25)
    parser.add_argument("--budget", type=float, default=0.02, help="seconds per way and round")
    parser.add_argument("--only", help="rows whose label contains this text")
    parser.add_argument("--processes", type=int, default=3, help="fresh processes to take each best from")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()

    for module in (harkline, plain_harkline, cython_harkline):
        if module is not None:
            module.time = NoWait
    harkline.RUNNING = "running"
    rows = [(label, row) for label, row in ROWS if not options.only or options.only in label]
    if options.child:
        print(json.dumps({label: measure(label, row, options) for label, row in rows}))
        return
    if cython_harkline is None:
        print("cython_harkline is not built (bash bench/run.sh builds it): two ways only\n")

    results = measure_in_processes(options)
    header = f"{'row':<42}{'ours us':>10}{'plain us':>10}{'cython us':>10}{'plain/ours':>12}{'cython/ours':>12}"
    print(header)
    print("-" * len(header))
    for label, _ in rows:
        best = results[label]
        cells = [f"{best.get(name, float('nan')) * 1e6:10.3f}" for name in ("ours", "plain", "cython")]
        ratios = [f"{best[name] / best['ours']:12.2f}" if name in best else f"{'-':>12}" for name in ("plain", "cython")]
        print(f"{label:<42}{''.join(cells)}{''.join(ratios)}", flush=True)


if __name__ == "__main__":
    main()
