"""An example host of the account modules: the user's record, the guide and
the text cipher.

No account service is reachable from here, so the host starts a small one on
127.0.0.1 with a certificate from an authority it makes for the run, and
points the HTTP client at it through the client's own settings (HTTPS_PROXY
to a local proxy, REQUESTS_CA_BUNDLE to that authority); the modules are
used unchanged. The guide window is the stand-in from tests/host, which
records what it was asked to show. The cipher's key comes from
CIPHERETTE_KEY; when it is not set, a key is made for this run only.

Each line names the module speaking. The HTTP client's proxy settings of
this process are replaced by the local proxy, whatever the user had set (the
account service's name resolves nowhere else). It exits with 1 when a part
did not give its result.
"""

import os
import secrets
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(os.path.dirname(HERE), "tests")
sys.path[:0] = [os.path.join(TESTS, "host"), TESTS]

from support.https_service import Answer, ConnectProxy, HttpsService, LocalAuthority, client_environment  # noqa

if "CIPHERETTE_KEY" not in os.environ:
    os.environ["CIPHERETTE_KEY"] = secrets.token_urlsafe(24)  # 32 characters; never printed

from talvora_host import guide_window  # noqa: E402
from talvora_lib.account import cipherette, guid, membrix  # noqa: E402


def main():
    with tempfile.TemporaryDirectory() as folder:
        authority = LocalAuthority(folder, "example authority")
        service = HttpsService(*authority.issue("account.talvora.example", "127.0.0.1"))
        proxy = ConnectProxy(service.address)
        for name, value in client_environment(proxy.url, authority.bundle).items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        try:
            service.answers["/api/v1/membership"] = Answer(200, {"success": True,
                                                                 "data": {"plan": "pro", "until": "2027-06-30"}})
            served_guide = "Welcome to Talvora: speak, read, answer."
            service.answers["/guide"] = Answer(200, served_guide.encode())

            record = membrix.get_membrix("demo@talvora.example")
            print("membrix: record:", record)
            print("membrix: the request carried:", sorted(service.requests[-1].json()))

            guide = guid.fetch_guide(service.url("/guide"))
            print("guid: guide:", guide)
            guid.show_guide_process("http://talvora.example/guide", 900, 700)
            print("guid: guide window:", guide_window.windows)

            text = "Meeting notes: ü, 漢字, 🎉"
            token = cipherette.encrypt(text)
            print("cipherette: cipher text:", token[:24] + "...", f"({len(token)} characters)")
            decrypted = cipherette.decrypt(token)
            print("cipherette: decrypted:", decrypted)
        finally:
            proxy.close()
            service.close()
    results = {"membrix": record is not None, "guid": guide == served_guide and bool(guide_window.windows),
               "cipherette": decrypted == text}
    failed = [part for part, gave in results.items() if not gave]
    if failed:
        print("example: these parts did not give their result:", ", ".join(failed), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
