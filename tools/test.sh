#!/usr/bin/env bash
# Builds the package into a fresh virtual environment and runs the tests.
#   bash tools/test.sh              default build
#   bash tools/test.sh --sanitize   the same suite against an ASan + UBSan build
#   bash tools/test.sh --quick ...  keeps the virtual environment of an earlier run and
#                                   rebuilds only the package (--quick and --sanitize in
#                                   either order)
# Arguments after these go to pytest: bash tools/test.sh --quick tests/frame -x
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

flavour=default
reuse=
while [[ ${1:-} == --quick || ${1:-} == --sanitize ]]; do
  case $1 in
    --quick) reuse=yes ;;
    --sanitize) flavour=sanitize ;;
  esac
  shift
done
# The frame's tests run against a test-only module built into this venv's copy.
venv=$(TALVORA_TEST_MODULES=ON make_venv "$flavour" "$root/requirements-test.txt" "$reuse")
cd "$root"
if [[ $flavour == sanitize ]]; then
  env $(sanitizer_env) TALVORA_SANITIZED=1 "$venv/bin/pytest" "$@"
else
  "$venv/bin/pytest" "$@"
fi
