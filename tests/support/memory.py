"""How many memory blocks a call leaves behind when repeated."""

import gc
import sys

from support.fakes import Interrupt, LoopEnded


def blocks_kept(run, warm=300, runs=5000):
    """Allocated blocks gained over `runs` calls of run, after `warm` calls
    that fill the caches a first call may fill."""
    for _ in range(warm):
        run()
    gc.collect()
    before = sys.getallocatedblocks()
    for _ in range(runs):
        run()
    gc.collect()
    return sys.getallocatedblocks() - before


def swallowing(call, outside=Interrupt):
    """call as a function that drops whatever it raises of the common
    exception family, and `outside` (the failure from outside that family
    that the test provokes)."""

    def run():
        try:
            call()
        except (Exception, outside):
            pass

    return run


def assert_blocks_stay_flat(call, times=3000):
    """Runs call (expected to raise or not, as it likes) times times and
    checks that the interpreter's allocated blocks do not grow with it."""
    grown = blocks_kept(swallowing(call, LoopEnded), warm=200, runs=times)
    assert grown < times // 20, f"{grown} blocks more after {times} calls"
