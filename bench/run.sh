#!/usr/bin/env bash
# Makes the bench environment (.venv-bench: the package as a user builds it,
# and Cython), compiles each bench/plain_<module>.py with Cython under the
# name cython_<module>, and runs each bench/bench_<module>.py with it; the
# options (--rounds, --budget, --only, --processes) go to every bench.
#   bash bench/run.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"

modules=(harkline susurra relaygate)
venv=$(make_venv bench "$root/bench/requirements.txt")
out="$root/build/bench-cython"
mkdir -p "$out"
# The compiler's output goes to a log, so that the tables stand alone.
log="$out/cythonize.log"
: >"$log"
echo "bench: compiling the Cython builds; the compiler's output is in ${log#"$root/"}" >&2
for module in "${modules[@]}"; do
  cp "$root/bench/plain_$module.py" "$out/cython_$module.py"
  if ! (cd "$out" && "$venv/bin/cythonize" -3 -i -q "cython_$module.py") >>"$log" 2>&1; then
    echo "bench: compiling cython_$module failed; see ${log#"$root/"}" >&2
    exit 1
  fi
done
cd "$root"
for module in "${modules[@]}"; do
  echo "== $module"
  PYTHONPATH="$out" "$venv/bin/python" "bench/bench_$module.py" "$@"
  echo
done
