"""Whether repeating a call makes the interpreter's allocated blocks grow."""

import gc
import sys

from support.fakes import LoopEnded


def assert_blocks_stay_flat(call, times=3000):
    """Runs call (expected to raise or not, as it likes) times times and
    checks that the interpreter's allocated blocks do not grow with it."""

    def run(n):
        for _ in range(n):
            try:
                call()
            except (Exception, LoopEnded):
                pass

    run(200)  # code records, interned texts and caches settle first
    gc.collect()
    before = sys.getallocatedblocks()
    run(times)
    gc.collect()
    grown = sys.getallocatedblocks() - before
    assert grown < times // 20, f"{grown} blocks more after {times} calls"
