"""What a built module library exports and which shared libraries it needs,
read with readelf."""

import shutil
import subprocess

import pytest

readelf = shutil.which("readelf")
needs_readelf = pytest.mark.skipif(readelf is None, reason="readelf is not installed")

# The C and C++ runtime, and the sanitizers' runtimes of the ASan + UBSan build.
RUNTIME = {"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1", "libc.so.6", "libasan.so.8", "libubsan.so.1"}


def _dynamic_section(path, *options):
    return subprocess.run([readelf, "--wide", *options, path], check=True, capture_output=True, text=True).stdout


def exported_symbols(path):
    """The names the library defines for others (global or weak)."""
    exported = set()
    for line in _dynamic_section(path, "--dyn-syms").splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) >= 8 and fields[4] in ("GLOBAL", "WEAK") and fields[6] != "UND":
            exported.add(fields[7].split("@")[0])
    return exported


def needed_libraries(path):
    """The shared libraries the library names as needed."""
    return {line.split("[")[1].rstrip("]") for line in _dynamic_section(path, "--dynamic").splitlines()
            if "(NEEDED)" in line}
