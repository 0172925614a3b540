"""What a built extension library exports and which libraries it needs,
read from its dynamic section."""

import shutil
import subprocess

import pytest

readelf = shutil.which("readelf")

# The C and C++ runtime, and the sanitizers of the sanitizer build.
RUNTIME = {"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1", "libc.so.6", "libasan.so.8", "libubsan.so.1"}


def _dynamic_section(path, *options):
    return subprocess.run([readelf, "--wide", *options, path], check=True, capture_output=True, text=True).stdout


def exports(path):
    """The names of the symbols the library defines for others."""
    names = set()
    for line in _dynamic_section(path, "--dyn-syms").splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) >= 8 and fields[4] in ("GLOBAL", "WEAK") and fields[6] != "UND":
            names.add(fields[7].split("@")[0])
    return names


def needed(path):
    """The libraries the library names as needed."""
    return {line.split("[")[1].rstrip("]") for line in _dynamic_section(path, "--dynamic").splitlines()
            if "(NEEDED)" in line}


needs_readelf = pytest.mark.skipif(readelf is None, reason="readelf is not installed")
