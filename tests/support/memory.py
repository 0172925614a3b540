"""How many memory blocks a call leaves behind when repeated."""

import gc
import sys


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
