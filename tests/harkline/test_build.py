"""The built library: what it exports and what it needs."""

from support.library import RUNTIME, exports, needed, needs_readelf
from talvora_lib.voice_dictation import harkline

pytestmark = needs_readelf


def test_the_only_export_is_the_init_function():
    assert exports(harkline.__file__) == {"PyInit_harkline"}


def test_it_needs_only_the_c_and_cxx_runtime():
    libraries = needed(harkline.__file__)
    assert libraries <= RUNTIME
    assert not any("python" in name for name in libraries)
