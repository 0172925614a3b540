"""What the benches share. Each bench/bench_<module>.py times a module's
compiled functions ("ours") against the same statements as plain Python
(bench/plain_<module>.py) and as that file compiled by Cython (cython_<module>,
on sys.path when built):

    bash bench/run.sh                   makes the bench environment and runs every bench
    python bench/bench_<module>.py      with the package installed: ours and plain Python,
                                        and Cython when cython_<module> is on sys.path

Each row is run the three ways, timed in turn within each round, so that a
slow moment of the machine falls on all of them alike; each way keeps its best
round over all rounds of several fresh processes. Prints each row's times and
the ratios anchor time / our time (above 1: ours is faster).
"""

import argparse
import importlib
import json
import os
import subprocess
import sys
import timeit

# The modules and their plain copies import the host's modules: the tests'
# stand-ins. A bench imports this before the module it times.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "host"))

WAYS = ("ours", "plain", "cython")


class QuietSink:
    """A logger that keeps nothing."""

    def info(self, *values):
        pass

    error = debug = warning = info


def ways_of(ours):
    """(way name, module) of each way: the compiled module, its plain copy,
    and the Cython build of that copy (None when not built)."""
    name = ours.__name__.rpartition(".")[2]
    try:
        cython = importlib.import_module(f"cython_{name}")
    except ImportError:
        cython = None
    return [("ours", ours), ("plain", importlib.import_module(f"plain_{name}")), ("cython", cython)]


class Way:
    """One way of running a row: a timeit statement and the names it reads."""

    def __init__(self, statement, names, setup="pass", before=None):
        self.timer = timeit.Timer(statement, setup=setup, globals=names)
        self.before = before or (lambda: None)

    def run(self, number):
        self.before()
        return self.timer.timeit(number) / number


def calibrate(way, budget):
    """How many runs of the way take about budget seconds."""
    number = 1
    while True:
        took = way.run(number) * number
        if took >= budget / 10 or number >= 10**7:
            return max(1, int(number * budget / max(took, 1e-9)))
        number *= 10


def measure(row, modules, options, after_row):
    """The best time of each way of one row, in seconds. The run count comes
    from the slowest way, so that no way's round runs far over the budget."""
    ways = [(name, row(name, module)) for name, module in modules]
    slowest = max((way for _, way in ways), key=lambda way: way.run(1))
    number = calibrate(slowest, options.budget)
    best = {name: float("inf") for name, _ in ways}
    for _ in range(options.rounds):
        for name, way in ways:
            best[name] = min(best[name], way.run(number))
    after_row()
    return best


def measure_in_processes(script, options):
    """Each row's best times over several fresh processes: a process's memory
    layout (hash seeds, the runtime's lookup caches) shifts a row by a few
    per cent, the same for all processes' ways alike."""
    command = [sys.executable, script, "--child", "--rounds", str(options.rounds),
               "--budget", str(options.budget)] + (["--only", options.only] if options.only else [])
    best = {}
    for _ in range(options.processes):
        out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        for label, times in json.loads(out).items():
            row = best.setdefault(label, {})
            for name, t in times.items():
                row[name] = min(row.get(name, float("inf")), t)
    return best


def print_table(rows, results):
    width = max(len(label) for label, _ in rows) + 2
    header = (f"{'row':<{width}}{'ours us':>12}{'plain us':>12}{'cython us':>12}"
              f"{'plain/ours':>12}{'cython/ours':>12}")
    print(header)
    print("-" * len(header))
    for label, _ in rows:
        best = results[label]
        cells = [f"{best.get(name, float('nan')) * 1e6:12.3f}" for name in WAYS]
        ratios = [f"{best[name] / best['ours']:12.2f}" if name in best else f"{'-':>12}" for name in WAYS[1:]]
        print(f"{label:<{width}}{''.join(cells)}{''.join(ratios)}", flush=True)


def run_bench(script, doc, rows, ours, prepare=lambda modules: None, after_row=lambda: None):
    """A bench's command line: rows are (label, row) with row(way name, module)
    giving a Way; ours is the compiled module (its other ways: ways_of)."""
    script = os.path.abspath(script)
    modules = ways_of(ours)
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=25)
    parser.add_argument("--budget", type=float, default=0.02, help="seconds per way and round")
    parser.add_argument("--only", help="rows whose label contains this text")
    parser.add_argument("--processes", type=int, default=3, help="fresh processes to take each best from")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()

    present = [(name, module) for name, module in modules if module is not None]
    prepare([module for _, module in present])
    rows = [(label, row) for label, row in rows if not options.only or options.only in label]
    if not rows:
        return
    if options.child:
        print(json.dumps({label: measure(row, present, options, after_row) for label, row in rows}))
        return
    if len(present) < len(modules):
        print(f"cython_{ours.__name__.rpartition('.')[2]} is not built (bash bench/run.sh builds it): two ways only\n")
    print_table(rows, measure_in_processes(script, options))
