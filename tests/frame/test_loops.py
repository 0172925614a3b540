"""Long loops of the frame let other threads, signals and asynchronous
exceptions in as the eval loop does; its generator expressions refuse to be
advanced from inside their own step."""

import itertools

import pytest

from support.modules import FRAME_PROBE
from support.processes import run_python
from support.turns import Stop, generators_over, longest_pause
from talvora_lib import frame_probe as probe

E = FRAME_PROBE.entry

# Each makes its arguments first: only the call is timed.
LONG_LOOPS = {
    "for over an iterator": lambda: (probe.gather, range(10 ** 8), [], ()),
    "for over a list": lambda: (probe.gather, [0] * 10 ** 6, [], ("x",) * 100),
    "generator expression": lambda: (probe.kept, itertools.repeat("", 10 ** 8), bool),
}


@pytest.mark.parametrize("loop", sorted(LONG_LOOPS))
def test_other_threads_get_their_turns_during_a_long_loop(loop):
    function, *args = LONG_LOOPS[loop]()
    longest, outcome = longest_pause(lambda: function(*args))
    assert longest < 0.05
    assert outcome in (["done"], ["stopped"])


def test_an_asynchronous_exception_ends_the_loop_with_its_entries():
    entries = []

    def work():
        try:
            probe.kept(itertools.repeat("", 10 ** 9), bool)
        except Stop as e:
            entries.extend(FRAME_PROBE.entries(e))
            raise

    assert longest_pause(work, stop_after=0.05)[1] == ["stopped"]
    assert entries == [E("kept", 93), ("genexpr", FRAME_PROBE.file, 93)]


def test_sigint_during_a_long_loop_on_the_main_thread(tmp_path):
    result = run_python("""
        import os, signal, threading, time
        # A suite started in the background inherits SIGINT ignored.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        from support.modules import FRAME_PROBE
        from talvora_lib import frame_probe as probe

        target, sent = [], []
        def interrupt():
            while not target:  # the loop is under way
                pass
            sent.append(time.perf_counter())
            os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=interrupt, daemon=True).start()
        try:
            probe.gather(range(10 ** 8), target, {1000})
            report({"interrupted": False})
        except KeyboardInterrupt as e:
            report({"interrupted": True, "after": time.perf_counter() - sent[0],
                    "entries": FRAME_PROBE.entries(e)})
    """, tmp_path)
    assert result["interrupted"]
    assert result["after"] < 0.1
    assert [tuple(e) for e in result["entries"]] == [E("gather", 127)]


# --- re-entering a generator expression -------------------------------------------

def test_a_step_that_advances_its_own_generator_is_refused():
    words = ["a", "b", "c"]
    refused = []

    def convert(word):
        if word == "a":
            (g,) = generators_over(words)
            with pytest.raises(ValueError) as info:
                next(g)
            refused.append(str(info.value))
        return word

    assert probe.joined(words, convert) == "a|b|c"
    assert refused == ["generator already executing"]


def test_a_step_that_drains_its_own_generator_is_refused(tmp_path):
    # In a fresh interpreter: without the guard the outer step crashes.
    result = run_python("""
        from support.turns import generators_over
        from talvora_lib import frame_probe as probe

        words, refused = ["a", "b", "c"], []
        def convert(word):
            if word == "a":
                (g,) = generators_over(words)
                try:
                    list(g)
                except ValueError as e:
                    refused.append(str(e))
            return word
        report([probe.joined(words, convert), refused])
    """, tmp_path)
    assert result == ["a|b|c", ["generator already executing"]]
