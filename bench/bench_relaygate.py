"""Times relaygate's compiled methods ("ours") against the same statements as
plain Python (bench/plain_relaygate.py) and as that file compiled by Cython,
and prints each row's ratios anchor time / our time (above 1: ours is faster).

    bash bench/run.sh                   makes the bench environment and runs this
    python bench/bench_relaygate.py     with the package installed; the Cython
                                        build as cython_relaygate on sys.path

The three ways of a row are timed in turn within each round, best of all
rounds of several fresh processes (bench/timing.py).
"""

import datetime
import os
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "host"))
sys.path.insert(0, HERE)

import plain_relaygate  # noqa: E402
from timing import Way, run_bench  # noqa: E402
from talvora_lib.gpt import relaygate  # noqa: E402

try:
    import cython_relaygate  # noqa: E402
except ImportError:
    cython_relaygate = None


class QuietSink:
    def info(self, *values):
        pass

    error = debug = warning = info


def client():
    """The chat client, answering at once; its settings already in line."""
    reply = iter(())
    return types.SimpleNamespace(api_base="http://relay.local/v1", api_key="sk-relay-one",
                                 ChatCompletion=types.SimpleNamespace(create=lambda **kwargs: reply))


SETTINGS = {"key_stem": "relay", "gpt": {"prompt": "Answer briefly.", "relaygate": {
    "api_base": "http://relay.local/v1", "enabled": True, "max_tokens": 200,
    "lines": [{"suffix": "one", "model": "model-one"}, {"suffix": "two", "model": "model-two"}],
    "gpt4": {"suffix": "four", "model": "gpt-4", "window_seconds": 3600, "limit": 1000}}}}


def responder(module):
    r = module.RelaygateChatGPTResponder(SETTINGS)
    r.logger = QuietSink()
    r.change_gpt_line()
    return r


def full_window(module):
    r = responder(module)
    # Marks of this hour: all stay in the window, which is full, so none is admitted.
    r.gpt4_marks = [datetime.datetime.now()] * 1000
    return r


ROWS = [
    ("change_gpt_line(1)", lambda name, m: Way(
        "r.change_gpt_line(1)", {"r": responder(m)})),
    ("gpt4_rate_limit() with 1000 stored marks", lambda name, m: Way(
        "r.gpt4_rate_limit()", {"r": full_window(m)})),
    ("generate_response_from_transcript(text)", lambda name, m: Way(
        "r.generate_response_from_transcript(t)", {"r": responder(m), "t": "what is on the agenda today"})),
]


def prepare(modules):
    for module in modules:
        module.get_logger = lambda name, label: QuietSink()
        module.openai = client()


def main():
    run_bench(os.path.abspath(__file__), __doc__, ROWS,
              [("ours", relaygate), ("plain", plain_relaygate), ("cython", cython_relaygate)],
              "cython_relaygate", prepare=prepare)


if __name__ == "__main__":
    main()
