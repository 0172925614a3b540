"""The old name of support.relaygate_rig, for suites still importing it; the
fixtures themselves are in tests/relaygate/conftest.py."""

from support.relaygate_rig import (  # noqa: F401
    FILE, MODULE, R, RecordingClient, entries, entry, make_settings, qualified, reports)
