#!/usr/bin/env bash
# Builds the six modules for Windows x64 with Debian's MinGW-w64 cross
# compiler (posix thread model), from the same CMakeLists.txt, with warnings
# as errors and -Wshadow; then checks what a Windows CPython 3.10 needs of
# each module. It compiles against the CPython 3.10 headers with our
# configuration header for Windows x64 (cmake/windows-x64/pyconfig.h) in
# place of this machine's, and links against an import library of what
# python310.dll exports, made from the definitions tools/runtime_exports.py
# reads off those headers: a symbol the runtime does not export fails the
# link. Nothing is run: there is no Windows here.
#   bash tools/cross-windows.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

target=x86_64-w64-mingw32
modules=(harkline susurra relaygate membrix guid cipherette)
python=$(find_python310)
headers=$("$python" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')
out="$root/build/cross-windows"
runtime="$out/python310"
include="$runtime/include/python3.10"

# The headers as a Windows build sees them: the same files, our
# configuration header. Python.h includes it by a quoted name, found beside
# Python.h first, so the set is copied rather than searched in order.
rm -rf "$out"
mkdir -p "$runtime/include"
cp -R "$headers" "$include"
cp "$root/cmake/windows-x64/pyconfig.h" "$include/pyconfig.h"
"$python" "$root/tools/runtime_exports.py" "$target-gcc-posix" "$include" "$runtime/python310.def" \
  "$root/talvora_lib"
"$target-dlltool" --input-def "$runtime/python310.def" --dllname python310.dll \
  --output-lib "$runtime/libpython310.dll.a"

cmake -S "$root" -B "$out/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE="$python" -DPython_INCLUDE_DIR="$include" \
  -DPython_LIBRARY="$runtime/libpython310.dll.a" >/dev/null
cmake --build "$out/build" --parallel "$(nproc)" >/dev/null

# Each module: a name Windows CPython 3.10 loads (its extension suffixes are
# .cp310-win_amd64.pyd and .pyd), PyInit_<name> its only export, and only
# the runtime, KERNEL32 and the C runtime imported.
failed=0
for name in "${modules[@]}"; do
  pyd=$(find "$out/build" -maxdepth 1 \( -name "$name.cp310-win_amd64.pyd" -o -name "$name.pyd" \) | head -n 1)
  if [[ -z $pyd ]]; then
    echo "$name: no $name.cp310-win_amd64.pyd or $name.pyd built" >&2
    failed=1
    continue
  fi
  dump=$("$target-objdump" -p "$pyd")
  imports=$(sed -n 's/^\tDLL Name: //p' <<<"$dump" | sort -f | paste -sd ' ')
  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' <<<"$dump" | paste -sd ' ')
  unexpected=$(sed -n 's/^\tDLL Name: //p' <<<"$dump" |
    grep -viE '^(python310|kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$' || true)
  report="$(basename "$pyd"): imports $imports; exports $exports"
  if [[ -n $unexpected || $exports != "PyInit_$name" ]]; then
    echo "$report: expected only the runtime, KERNEL32 and the C runtime, and PyInit_$name alone" >&2
    failed=1
  else
    echo "$report"
  fi
done
exit "$failed"
