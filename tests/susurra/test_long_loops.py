"""susurra's long loops let other threads and signals in; the generator of
count_chinese_and_words refuses to be advanced from inside its own step."""

import json

import pytest

from support.memory import assert_blocks_stay_flat
from support.processes import run_python
from support.susurra_rig import entry, own_entries
from support.turns import Stop, generators_over, longest_pause
from talvora_lib.voice_dictation import susurra


class Text(str):
    """Not exactly a text: counted through the generator expression."""


def replacing(first, last):
    return json.dumps({"code": 0, "data": {"status": 1, "result": {
        "pgs": "rpl", "rg": [first, last], "ws": [{"cw": [{"w": "x"}]}]}}})


def range_walk(rig):
    t = rig.make()
    message = replacing(1, 20_000_000)
    return lambda: t.on_message(None, message)


def statements(rig):
    pieces = ["今天", "天气", None] * 1_000_000
    return lambda: susurra._process_statements(pieces)


def generator_count(rig):
    text = Text("今a" * 5_000_000)
    return lambda: susurra.count_chinese_and_words(text)


def index_loop(rig):
    t = rig.make()
    result = (["今天天气"] * 1_000_000, True)
    rig.replace_method(t, "process_statements", lambda joined: result)
    return lambda: t.get_sentences()


LONG_LOOPS = {f.__name__: f for f in (range_walk, statements, generator_count, index_loop)}


@pytest.mark.parametrize("loop", sorted(LONG_LOOPS))
def test_other_threads_get_their_turns(rig, loop):
    work = LONG_LOOPS[loop](rig)  # its values are made before the timing
    longest, outcome = longest_pause(work)
    assert longest < 0.05
    assert outcome in (["done"], ["stopped"])


def test_an_asynchronous_exception_leaves_the_range_walk_at_its_line(rig):
    t = rig.make()
    t.sentences = ["s"] * 10
    message = replacing(0, 10 ** 10)
    caught = []

    def work():
        try:
            t.on_message(None, message)
        except Stop as e:
            caught.append(own_entries(e))
            raise

    assert longest_pause(work, stop_after=0.05)[1] == ["stopped"]
    assert caught == [[entry("on_message", 128)]]
    assert t.sentences == [None] * 10


def test_sigint_during_the_range_walk_on_the_main_thread(tmp_path):
    result = run_python("""
        import json, os, signal, threading, time
        # A suite started in the background inherits SIGINT ignored.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        from support.susurra_rig import own_entries
        from talvora_lib.voice_dictation import susurra

        class Sink:
            def info(self, *values):
                pass
        t = susurra.XFStreamTranscriber.__new__(susurra.XFStreamTranscriber)
        t.logger = Sink()
        t.sentences = ["s"] * 1000
        message = json.dumps({"code": 0, "data": {"status": 1, "result": {
            "pgs": "rpl", "rg": [0, 20_000_000], "ws": [{"cw": [{"w": "x"}]}]}}})
        sent = []
        def interrupt():
            while t.sentences[-1] is not None:  # the walk is under way
                pass
            sent.append(time.perf_counter())
            os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=interrupt, daemon=True).start()
        try:
            t.on_message(None, message)
            report({"interrupted": False})
        except KeyboardInterrupt as e:
            report({"interrupted": True, "after": time.perf_counter() - sent[0], "entries": own_entries(e)})
    """, tmp_path)
    assert result["interrupted"]
    assert result["after"] < 0.1
    assert [tuple(e) for e in result["entries"]] == [entry("on_message", 128)]


class NullSink:
    def info(self, *values):
        pass

    debug = error = warning = info


def test_the_changed_loops_keep_no_memory(rig):
    t = rig.make()
    t.logger = NullSink()
    message = replacing(0, 40)

    def reply():
        t.sentences = ["s"] * 20
        t.on_message(None, message)

    assert_blocks_stay_flat(reply)
    t.process_statements = lambda joined: (["a", "b", "c"], True)
    assert_blocks_stay_flat(t.get_sentences)
    assert_blocks_stay_flat(lambda: susurra._process_statements(["今天", "，。天气", None] * 5))
    assert_blocks_stay_flat(lambda: susurra.count_chinese_and_words(Text("今天a")))
    assert_blocks_stay_flat(lambda: susurra.count_chinese_and_words("今天a" * 30_000))


# --- re-entering the generator of count_chinese_and_words ------------------------

class Reaching:
    """An element whose comparison with the lower bound reaches the generator
    walking items and advances it once."""

    def __init__(self, items, refused):
        self.items, self.refused = items, refused

    def __ge__(self, bound):
        (g,) = generators_over(self.items)
        try:
            next(g)
        except ValueError as e:
            self.refused.append(str(e))
        return True

    def __le__(self, bound):
        return True


def test_a_single_reentrant_advance_is_refused_and_the_count_stays():
    items, refused = [], []
    items.extend([Reaching(items, refused), "今", "今"])
    assert susurra.count_chinese_and_words(items) == 3
    assert refused == ["generator already executing"]


def test_a_reentrant_drain_is_refused(tmp_path):
    # In a fresh interpreter: without the guard the outer step crashes.
    result = run_python("""
        import gc
        from support.turns import generators_over
        from talvora_lib.voice_dictation import susurra

        class Draining:
            def __ge__(self, bound):
                (g,) = generators_over(items)
                try:
                    list(g)
                except ValueError as e:
                    refused.append(str(e))
                return True
            def __le__(self, bound):
                return True

        refused = []
        items = [Draining(), "今", "a", "今"]
        report([susurra.count_chinese_and_words(items), refused])
    """, tmp_path)
    assert result == [3, ["generator already executing"]]
