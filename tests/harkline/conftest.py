import pytest

from support.harkline_rig import Rig


@pytest.fixture
def rig(monkeypatch):
    return Rig(monkeypatch)
