import pytest

from support.chat_service import ChatService
from support.relaygate_rig import reset_client_settings


@pytest.fixture(autouse=True)
def client_settings(monkeypatch):
    reset_client_settings(monkeypatch)


@pytest.fixture
def service():
    """The local chat service, for this test only."""
    with ChatService() as s:
        yield s
