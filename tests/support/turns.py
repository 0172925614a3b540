"""Whether module code running long lets the rest of the host in: the
longest time one thread goes without a turn while another runs a loop, and
the generator expressions a step can reach from inside."""

import ctypes
import gc
import threading
import time


class Stop(BaseException):
    """Ends a loop from outside; no handler of the Exception family takes it."""


def longest_pause(work, stop_after=0.2):
    """Runs work() on a thread of its own while this thread counts its own
    turns, and returns the longest time in seconds this thread went without
    one (from before the thread starts until it ends) and how work ended:
    "done", or "stopped" when it still ran after stop_after seconds and an
    asynchronous Stop ended it. The collector stays off meanwhile: its
    pauses are the host's, whatever code runs."""
    outcome = []
    inside = [False]

    # The worker gives up the lock only where a pending Stop is raised at
    # once, so one sent while inside is set lands in the try.
    def run():
        try:
            inside[0] = True
            work()
            inside[0] = False
            outcome.append("done")
        except Stop:
            inside[0] = False
            outcome.append("stopped")

    worker = threading.Thread(target=run, daemon=True)
    gc.collect()
    gc.disable()
    try:
        longest = 0.0
        begin = last = time.perf_counter()
        worker.start()
        sent = False
        while worker.is_alive():
            now = time.perf_counter()
            longest = max(longest, now - last)
            last = now
            if not sent and inside[0] and now - begin > stop_after:
                ctypes.pythonapi.PyThreadState_SetAsyncExc(ctypes.c_ulong(worker.ident), ctypes.py_object(Stop))
                sent = True
        worker.join()
    finally:
        gc.enable()
    return longest, outcome


def generators_over(source):
    """The frame's generator expressions that walk source through its iterator."""
    def walks(g):
        return any(r is source or any(s is source for s in gc.get_referents(r)) for r in gc.get_referents(g))

    return [o for o in gc.get_objects()
            if type(o).__module__ == "talvora_lib" and type(o).__name__ == "genexpr" and walks(o)]
