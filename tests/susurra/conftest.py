import pytest

from support.susurra_rig import Rig


@pytest.fixture
def rig(monkeypatch):
    return Rig(monkeypatch)
