"""The built library: what it exports and what it needs."""

import shutil
import subprocess

import pytest

from talvora_lib.voice_dictation import harkline

readelf = shutil.which("readelf")
pytestmark = pytest.mark.skipif(readelf is None, reason="readelf is not installed")


def dynamic_section(*options):
    return subprocess.run([readelf, "--wide", *options, harkline.__file__],
                          check=True, capture_output=True, text=True).stdout


def test_the_only_export_is_the_init_function():
    exported = set()
    for line in dynamic_section("--dyn-syms").splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) >= 8 and fields[4] in ("GLOBAL", "WEAK") and fields[6] != "UND":
            exported.add(fields[7].split("@")[0])
    assert exported == {"PyInit_harkline"}


def test_it_needs_only_the_c_and_cxx_runtime():
    needed = {line.split("[")[1].rstrip("]") for line in dynamic_section("--dynamic").splitlines()
              if "(NEEDED)" in line}
    assert needed <= {"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1", "libc.so.6",
                      "libasan.so.8", "libubsan.so.1"}
    assert not any("python" in name for name in needed)
