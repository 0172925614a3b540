#!/usr/bin/env bash
# Builds the package into a fresh virtual environment and runs the example hosts.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

venv=$(make_venv example "$root/requirements-test.txt")
cd "$root"
"$venv/bin/python" examples/dictation.py "$@"
"$venv/bin/python" examples/account.py
