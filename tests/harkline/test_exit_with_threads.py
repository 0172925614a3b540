"""A host process ends cleanly while daemon threads are inside module code.

At exit the interpreter ends every daemon thread that tries to take the
interpreter lock back; those threads unwind through our functions then, and
must neither touch an object nor stop the unwind. Each case runs as a script
many times over, the way a host's process would end."""

import os
import subprocess
import sys
import textwrap

import pytest

import talvora_lib
from support.processes import HOST, TESTS

# The silence resource is found from the working folder: the installed package's.
INSTALLED = os.path.dirname(os.path.dirname(os.path.abspath(talvora_lib.__file__)))

RUNS = 12

PRELUDE = """
import sys, threading, time
from talvora_lib.voice_dictation import harkline

class SlowFinalizer:
    # Runs at exit, after the daemon threads were told to end; it gives
    # them time to wake while the interpreter finalizes.
    def __del__(self):
        time.sleep(0.5)

def daemon(target, *args):
    t = threading.Thread(target=target, args=args, daemon=True)
    t.start()
    return t
"""

CASES = {
    # The transcriber's two worker loops wait on daemon threads.
    "transcriber loops, finalizer at exit": """
        t = harkline.TencentStreamTranscriber("app", "id", "key", "16k_zh", True)
        keep = SlowFinalizer()
        time.sleep(0.05)
    """,
    "fifty transcribers": """
        ts = [harkline.TencentStreamTranscriber("app", "id", "key", "16k_zh", True) for _ in range(50)]
        time.sleep(0.05)
    """,
    # stop() waits for the recognizer to go, holding the recognizer guard.
    "host thread waiting in stop()": """
        class Lingering:
            session = "session"
            def stop(self):
                pass
        t = harkline.TencentStreamTranscriber("app", "id", "key", "16k_zh", True)
        t.recognizer = Lingering()
        daemon(t.stop)
        keep = SlowFinalizer()
        time.sleep(0.2)
    """,
    # try_start() waits without limit for RUNNING.
    "host thread waiting in try_start()": """
        class NeverRunning:
            status = "idle"
        t = harkline.TencentStreamTranscriber("app", "id", "key", "16k_zh", True)
        t.recognizer = NeverRunning()
        daemon(t.try_start)
        keep = SlowFinalizer()
        time.sleep(0.2)
    """,
    # A host callback that blocks, called from inside a module function.
    "host callback called from exec_replace_words": """
        class SlowMapping:
            def items(self):
                while True:
                    time.sleep(0.01)
        for _ in range(4):
            daemon(harkline.exec_replace_words, "text", SlowMapping())
        keep = SlowFinalizer()
        time.sleep(0.2)
    """,
    # A loop of module code that never calls the host, growing rows; the
    # main thread gets its turns all the same and ends the process.
    "host thread growing rows in update_sentences": """
        t = harkline.TencentStreamTranscriber("app", "id", "key", "16k_zh", True)
        daemon(t.update_sentences, 10 ** 9, "far")
        while len(t.sentences) < 1000:
            pass
        keep = SlowFinalizer()
    """,
}


def _start(code):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([HOST, TESTS])
    return subprocess.Popen([sys.executable, "-c", PRELUDE + textwrap.dedent(code)], cwd=INSTALLED, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


@pytest.mark.parametrize("case", sorted(CASES))
def test_the_process_exits_cleanly(case):
    runs = [_start(CASES[case]) for _ in range(RUNS)]
    results = [(p.wait(timeout=120), p.communicate()[1]) for p in runs]
    failed = [(code, err) for code, err in results if code != 0 or err.strip()]
    assert not failed, f"{len(failed)} of {RUNS} runs failed; first: rc={failed[0][0]}\n{failed[0][1]}"
