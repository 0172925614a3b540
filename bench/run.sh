#!/usr/bin/env bash
# Makes the bench environment (.venv-bench: the package as a user builds it,
# and Cython), compiles bench/plain_harkline.py with Cython under the name
# cython_harkline, and runs bench/bench_harkline.py with it.
#   bash bench/run.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"

venv=$(make_venv bench "$root/bench/requirements.txt")
out="$root/build/bench-cython"
mkdir -p "$out"
cp "$root/bench/plain_harkline.py" "$out/cython_harkline.py"
(cd "$out" && "$venv/bin/cythonize" -3 -i -q cython_harkline.py >&2)
cd "$root"
PYTHONPATH="$out" "$venv/bin/python" bench/bench_harkline.py "$@"
