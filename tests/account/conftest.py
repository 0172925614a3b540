import os
import secrets

import pytest

# The cipher's key is read once, when cipherette loads: set a key of this
# run before any test imports it.
os.environ["CIPHERETTE_KEY"] = secrets.token_urlsafe(24)

from support.account_rig import Network  # noqa: E402
from support.https_service import client_environment  # noqa: E402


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
    _network.reset()
    for name, value in client_environment(_network.proxy.url, _network.authority.bundle).items():
        if value is None:
            monkeypatch.delenv(name, raising=False)
        else:
            monkeypatch.setenv(name, value)
    return _network
