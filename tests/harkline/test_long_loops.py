"""The row-growing loop of update_sentences lets other threads in."""

from support.harkline_rig import entry, own_entries, quiet
from support.memory import assert_blocks_stay_flat
from support.turns import Stop, longest_pause


def test_other_threads_get_their_turns_while_rows_grow(rig):
    t = rig.make()
    caught = []

    def work():
        try:
            t.update_sentences(3_000_000, "far")
        except Stop as e:
            caught.append(own_entries(e))
            raise

    longest, outcome = longest_pause(work, stop_after=0.05)
    assert longest < 0.05
    assert outcome == ["stopped"]
    assert caught == [[entry("update_sentences", 251), entry("update_sentences", 253)]]


def test_growing_rows_keeps_no_memory(rig):
    t = quiet(rig, rig.make())

    def grow():
        t.sentences = []
        t.update_sentences(30, "x")

    assert_blocks_stay_flat(grow)
