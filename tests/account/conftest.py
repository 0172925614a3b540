import os
import secrets

import pytest

# The cipher's key is read once, when cipherette loads: set a key of this
# run before any test imports it.
os.environ["CIPHERETTE_KEY"] = secrets.token_urlsafe(24)

from support.https_service import (  # noqa: E402
    Answer, ConnectProxy, HttpsService, LocalAuthority, client_environment)

ACCOUNT_HOST = "account.talvora.example"


class Network:
    """The account service behind its proxy, trusted through a test
    authority; `service` answers, `proxy.targets` shows where clients went."""

    def __init__(self, folder):
        self.authority = LocalAuthority(folder, "talvora test authority")
        self.service = HttpsService(*self.authority.issue(ACCOUNT_HOST, "127.0.0.1"))
        self.proxy = ConnectProxy(self.service.address)
        self.folder = folder

    def answer(self, path, status=200, body=b"", content_type=None, headers=None):
        self.service.answers[path] = Answer(status, body, content_type, headers)

    def close(self):
        self.proxy.close()
        self.service.close()


@pytest.fixture(scope="session")
def _network(tmp_path_factory):
    network = Network(tmp_path_factory.mktemp("network"))
    yield network
    network.close()


@pytest.fixture
def network(_network, monkeypatch):
    """The local network, with this process's HTTP client settings pointing
    at it: the proxy for every https address but 127.0.0.1, and the test
    authority as the only trusted one."""
    _network.service.reset()
    _network.proxy.targets.clear()
    _network.proxy.upstream = _network.service.address
    for name, value in client_environment(_network.proxy.url, _network.authority.bundle).items():
        if value is None:
            monkeypatch.delenv(name, raising=False)
        else:
            monkeypatch.setenv(name, value)
    return _network
