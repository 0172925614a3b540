"""Times relaygate's compiled methods against the same statements as plain Python
and Cython (bench/timing.py says how; bash bench/run.sh runs it)."""

import datetime
import types

from timing import QuietSink, Way, run_bench  # first: it puts the host's modules on the path
from talvora_lib.gpt import relaygate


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
    run_bench(__file__, __doc__, ROWS, relaygate, prepare=prepare)


if __name__ == "__main__":
    main()
