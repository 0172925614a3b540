# Shared by the scripts in tools/: finds CPython 3.10 and makes a virtual
# environment with the package built and installed into it, as a user would.
set -euo pipefail
# A failed step inside $(...) fails the script too.
shopt -s inherit_errexit

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# One short line on stderr for each step that takes a while.
progress() {
  echo "setup: $*" >&2
}

is_cpython310() {
  [[ $("$1" -c 'import sys; print(sys.implementation.name, *sys.version_info[:2])' 2>/dev/null) == "cpython 3 10" ]]
}

# A PYTHON310 that is set is the interpreter or an error: never passed over
# for another one.
find_python310() {
  local candidate
  if [[ -n ${PYTHON310:-} ]]; then
    candidate=$(command -v -- "$PYTHON310" || true)
    if [[ -z $candidate || ! -f $candidate || ! -x $candidate ]]; then
      echo "PYTHON310=$PYTHON310 names no executable file; set it to a CPython 3.10 interpreter or unset it" >&2
      exit 1
    fi
    if ! is_cpython310 "$candidate"; then
      echo "PYTHON310=$PYTHON310 is not a CPython 3.10 interpreter; set it to one or unset it" >&2
      exit 1
    fi
    echo "$candidate"
    return
  fi
  for candidate in "$HOME/.pyenv/versions/3.10.13/bin/python" "$(command -v python3.10 || true)"; do
    if [[ -n "$candidate" && -x "$candidate" ]] && is_cpython310 "$candidate"; then
      echo "$candidate"
      return
    fi
  done
  echo "CPython 3.10 not found (neither ~/.pyenv/versions/3.10.13/bin/python nor python3.10 on PATH);" \
    "set PYTHON310 to its interpreter" >&2
  exit 1
}

# make_venv <flavour: default|sanitize|example|bench> <requirements file or ""> [reuse]
# With reuse, a virtual environment made before is kept and only the package
# is built and installed again (its build folder is kept too): the quick loop
# while changing the C++.
make_venv() {
  local flavour=$1 requirements=$2 reuse=${3:-}
  local python venv
  python=$(find_python310)
  venv="$root/.venv-$flavour"
  if [[ -z $reuse || ! -x "$venv/bin/python" ]]; then
    progress "making the virtual environment ${venv#"$root/"} with $python"
    "$python" -m venv --clear "$venv" >&2
    "$venv/bin/python" -m pip install -q --disable-pip-version-check --upgrade pip==23.0.1 >&2
    if [[ -n "$requirements" ]]; then
      progress "installing the pinned requirements of ${requirements#"$root/"}"
      "$venv/bin/python" -m pip install -q --disable-pip-version-check -r "$requirements" >&2
    fi
  else
    progress "reusing the virtual environment ${venv#"$root/"}"
  fi
  local sanitize=OFF
  [[ $flavour == sanitize ]] && sanitize=ON
  local deps=()
  [[ -n $reuse ]] && deps=(--no-deps)
  progress "building the package (TALVORA_SANITIZE=$sanitize, in build/$flavour) and installing it"
  TALVORA_SANITIZE=$sanitize SKBUILD_BUILD_DIR="$root/build/$flavour" \
    "$venv/bin/python" -m pip install -q --disable-pip-version-check "${deps[@]}" "$root" >&2
  echo "$venv"
}

# Environment for running the sanitizer build inside an uninstrumented host.
sanitizer_env() {
  local asan ubsan
  asan=$(g++ -print-file-name=libasan.so)
  ubsan=$(g++ -print-file-name=libubsan.so)
  echo "LD_PRELOAD=$asan:$ubsan ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:suppressions=$root/tools/asan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
}
