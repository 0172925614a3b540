"""What the account suites share: the account service behind its proxy on
127.0.0.1, trusted through a test authority. The fixtures over it are in
tests/account/conftest.py."""

from support.https_service import Answer, ConnectProxy, HttpsService, LocalAuthority

ACCOUNT_HOST = "account.talvora.example"  # the address membrix asks for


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

    def reset(self):
        """Forgets the answers, requests and proxy targets of earlier tests."""
        self.service.reset()
        self.proxy.targets.clear()
        self.proxy.upstream = self.service.address

    def close(self):
        self.proxy.close()
        self.service.close()
