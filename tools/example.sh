#!/usr/bin/env bash
# Builds the package into a fresh virtual environment and runs the example hosts.
#   bash tools/example.sh                 fresh .venv-example, then examples/dictation.py
#                                         and examples/account.py
#   bash tools/example.sh --quick         keeps the .venv-example of an earlier run and
#                                         rebuilds only the package, as tools/test.sh --quick
#   bash tools/example.sh --short-pauses  shorter pauses in examples/dictation.py
# The two options go in either order.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

reuse=
dictation_options=()
for option in "$@"; do
  case $option in
    --quick) reuse=yes ;;
    --short-pauses) dictation_options+=(--short-pauses) ;;
    *) echo "tools/example.sh: unknown option $option (--quick, --short-pauses)" >&2; exit 2 ;;
  esac
done
venv=$(make_venv example "$root/requirements-test.txt" "$reuse")
cd "$root"
# Each example exits with 1 when one of its parts did not give its result.
"$venv/bin/python" examples/dictation.py "${dictation_options[@]}"
"$venv/bin/python" examples/account.py
echo "example: every part ran: harkline, relaygate, susurra (examples/dictation.py);" \
  "membrix, guid, cipherette (examples/account.py)"
