"""The built library: what it exports and what it needs."""

from support.library import RUNTIME, exported_symbols, needed_libraries, needs_readelf
from talvora_lib.voice_dictation import harkline

pytestmark = needs_readelf


def test_the_only_export_is_the_init_function():
    assert exported_symbols(harkline.__file__) == {"PyInit_harkline"}


def test_it_needs_only_the_c_and_cxx_runtime():
    needed = needed_libraries(harkline.__file__)
    assert needed <= RUNTIME
    assert not any("python" in name for name in needed)
