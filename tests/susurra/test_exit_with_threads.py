"""A host process ends cleanly while susurra's worker loops, started with
thread.start_new_thread, and a host thread waiting in start_new_ws are inside
module code. Each case runs as a script many times over."""

import os
import subprocess
import sys
import textwrap

import pytest

from support.processes import HOST, TESTS

RUNS = 12

PRELUDE = """
import sys, threading, time, types
from datetime import datetime, timedelta
from talvora_lib.voice_dictation import susurra

class SlowFinalizer:
    # Runs at exit, after the threads were told to end; it gives them time
    # to wake while the interpreter finalizes.
    def __del__(self):
        time.sleep(0.5)
"""

CASES = {
    "worker loops, finalizer at exit": """
        t = susurra.XFStreamTranscriber("app", "key", "secret", True)
        keep = SlowFinalizer()
        time.sleep(0.05)
    """,
    "twenty transcribers, one trigger acting": """
        ts = [susurra.XFStreamTranscriber("app", "key", "secret", True) for _ in range(20)]
        ts[0].trigger_time = datetime.now() - timedelta(seconds=10)
        keep = SlowFinalizer()
        time.sleep(0.3)
    """,
    "host thread waiting in start_new_ws": """
        class NeverOpens:
            def __init__(self, url, **callbacks):
                pass
            def run_forever(self, **options):
                pass
        susurra.websocket = types.SimpleNamespace(WebSocketApp=NeverOpens)
        t = susurra.XFStreamTranscriber("app", "key", "secret", True)
        threading.Thread(target=t.start_new_ws, daemon=True).start()
        keep = SlowFinalizer()
        time.sleep(0.3)
    """,
    # A loop of module code that never calls the host; the main thread gets
    # its turns all the same and ends the process.
    "host thread inside a long range walk": """
        import json
        t = susurra.XFStreamTranscriber("app", "key", "secret", True)
        t.sentences = ["s"] * 100
        message = json.dumps({"code": 0, "data": {"status": 1, "result": {
            "pgs": "rpl", "rg": [0, 10 ** 11], "ws": [{"cw": [{"w": "x"}]}]}}})
        threading.Thread(target=t.on_message, args=(None, message), daemon=True).start()
        while t.sentences[-1] is not None:
            pass
        keep = SlowFinalizer()
    """,
}


def _start(code, cwd):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([HOST, TESTS])
    return subprocess.Popen([sys.executable, "-c", PRELUDE + textwrap.dedent(code)], cwd=str(cwd), env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


@pytest.mark.parametrize("case", sorted(CASES))
def test_the_process_exits_cleanly(case, tmp_path):
    runs = [_start(CASES[case], tmp_path) for _ in range(RUNS)]
    results = [(p.wait(timeout=120), p.communicate()[1]) for p in runs]
    failed = [(code, err) for code, err in results if code != 0 or err.strip()]
    assert not failed, f"{len(failed)} of {RUNS} runs failed; first: rc={failed[0][0]}\n{failed[0][1]}"
