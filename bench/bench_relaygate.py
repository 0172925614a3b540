"""Times relaygate's compiled methods against the same statements written as
plain Python (bench/plain_relaygate.py) and prints the ratios.

    python bench/bench_relaygate.py      (with the package installed, tests/host importable)
"""

import datetime
import os
import sys
import timeit
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "host"))
sys.path.insert(0, HERE)

import plain_relaygate  # noqa: E402
from talvora_lib.gpt import relaygate  # noqa: E402

MODULES = (relaygate, plain_relaygate)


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


def compare(label, make_call, number, rounds=15):
    compiled, plain = (make_call(m) for m in MODULES)
    # Rounds alternate between the two, so that both see the same machine state.
    t_compiled = t_plain = float("inf")
    for _ in range(rounds):
        t_compiled = min(t_compiled, timeit.timeit(compiled, number=number) / number)
        t_plain = min(t_plain, timeit.timeit(plain, number=number) / number)
    print(f"{label:<52} compiled {t_compiled * 1e6:9.2f} us   plain {t_plain * 1e6:9.2f} us"
          f"   plain/compiled {t_plain / t_compiled:5.2f}")


def main():
    for module in MODULES:
        module.get_logger = lambda name, label: QuietSink()
        module.openai = client()

    def change(module):
        r = responder(module)
        return lambda: r.change_gpt_line(1)

    def rate_limit(module):
        r = responder(module)
        # Marks of this hour: all stay in the window, which is full, so none is admitted.
        r.gpt4_marks = [datetime.datetime.now()] * 1000
        return r.gpt4_rate_limit

    def generate(module):
        r = responder(module)
        return lambda: r.generate_response_from_transcript("what is on the agenda today")

    compare("change_gpt_line(1)", change, 20000)
    compare("gpt4_rate_limit() with 1000 stored marks", rate_limit, 100)
    compare("generate_response_from_transcript(text)", generate, 20000)


if __name__ == "__main__":
    main()
