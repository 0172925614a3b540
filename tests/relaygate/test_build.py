"""The relaygate library: its one export and what it needs."""

import pytest

from support.library import RUNTIME, exports, needed, readelf
from talvora_lib.gpt import relaygate

pytestmark = pytest.mark.skipif(readelf is None, reason="readelf is not installed")


def test_the_only_export_is_the_init_function():
    assert exports(relaygate.__file__) == {"PyInit_relaygate"}


def test_it_needs_only_the_c_and_cxx_runtime():
    libraries = needed(relaygate.__file__)
    assert libraries <= RUNTIME and not any("python" in name for name in libraries)
