"""Fresh interpreters for what a process can do only once (first import,
failing module body, other interpreters)."""

import json
import os
import subprocess
import sys
import textwrap

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST = os.path.join(TESTS, "host")

_RESULT = "@@result@@ "

# Put before every child's code: `report(value)` hands a JSON value back.
_PRELUDE = f"""
import json as _json, sys as _sys
def report(value):
    _sys.stdout.write({_RESULT!r} + _json.dumps(value) + "\\n")
    _sys.stdout.flush()
"""


def run_python(code, cwd, *, python=None, path_first=(), options=(), env=None):
    """Runs code in a new interpreter (by default this one's, so it sees the
    installed build) with the host stand-ins and tests/ on its path, and
    returns what the code passed to report(). cwd keeps the source folder
    off the child's path."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    full_env["PYTHONPATH"] = os.pathsep.join([*map(str, path_first), HOST, TESTS])
    full_env.pop("PYTHONWARNINGS", None)
    proc = subprocess.run(
        [python or sys.executable, *options, "-c", _PRELUDE + textwrap.dedent(code)],
        cwd=str(cwd), env=full_env, capture_output=True, text=True, timeout=300)
    lines = [line for line in proc.stdout.splitlines() if line.startswith(_RESULT)]
    assert proc.returncode == 0 and lines, (
        f"child failed (rc={proc.returncode})\nstdout:\n{proc.stdout}\nstderr:\n{proc.stderr}")
    return json.loads(lines[-1][len(_RESULT):])


def namespace_order(dotted_name, cwd):
    """The module's own names (no dunder names) in namespace order, read in a
    fresh interpreter: a test here that deletes and restores an attribute
    moves it to the end."""
    return run_python(f"import {dotted_name} as m\n"
                      "report([k for k in vars(m) if not k.startswith('__')])", cwd)
