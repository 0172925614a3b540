"""A small HTTPS service on 127.0.0.1 with certificates from a test
authority made at test time, and a CONNECT proxy in front of it, so that a
client reaches a fixed https address through nothing but its standard
proxy and certificate settings (HTTPS_PROXY, NO_PROXY, REQUESTS_CA_BUNDLE).
The same service without TLS stands for a plain-HTTP listener.

The service answers each path with the answer a test set for it and keeps
every request it was sent; the proxy tunnels every CONNECT to its upstream
and keeps the target it was asked for."""

import datetime
import http.server
import ipaddress
import json
import os
import select
import socket
import socketserver
import ssl
import threading

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID


def _write(path, data):
    with open(path, "wb") as out:
        out.write(data)
    return path


class LocalAuthority:
    """A certificate authority for one test run; `bundle` is its certificate,
    the file a client's CA-bundle setting names."""

    def __init__(self, folder, name):
        self.folder = str(folder)
        self.name = name
        self.key = ec.generate_private_key(ec.SECP256R1())
        subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
        now = datetime.datetime.now(datetime.timezone.utc)
        public = self.key.public_key()
        self.certificate = (
            x509.CertificateBuilder()
            .subject_name(subject).issuer_name(subject).public_key(public)
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(hours=1))
            .not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                                         data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                         crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
            .add_extension(x509.SubjectKeyIdentifier.from_public_key(public), critical=False)
            .sign(self.key, hashes.SHA256()))
        slug = name.replace(" ", "-")
        self.bundle = _write(os.path.join(self.folder, f"{slug}.pem"),
                             self.certificate.public_bytes(serialization.Encoding.PEM))

    def issue(self, *hosts):
        """A server certificate for host names and IP addresses: the paths
        of its certificate and key files."""
        key = ec.generate_private_key(ec.SECP256R1())
        names = []
        for host in hosts:
            try:
                names.append(x509.IPAddress(ipaddress.ip_address(host)))
            except ValueError:
                names.append(x509.DNSName(host))
        now = datetime.datetime.now(datetime.timezone.utc)
        certificate = (
            x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, hosts[0])]))
            .issuer_name(self.certificate.subject).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(hours=1))
            .not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName(names), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(self.key.public_key()), critical=False)
            .sign(self.key, hashes.SHA256()))
        slug = hosts[0].replace(".", "-")
        cert_path = _write(os.path.join(self.folder, f"{slug}-by-{id(self):x}.crt"),
                           certificate.public_bytes(serialization.Encoding.PEM))
        key_path = _write(os.path.join(self.folder, f"{slug}-by-{id(self):x}.key"),
                          key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                            serialization.NoEncryption()))
        return cert_path, key_path


class Request:
    """One request as the service received it."""

    def __init__(self, method, path, headers, body):
        self.method = method
        self.path = path
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body)


class Answer:
    """What the service sends for a path: a status, a body (bytes, or any
    value sent as JSON), its content type and any further headers (a
    redirect's Location, say)."""

    def __init__(self, status=200, body=b"", content_type=None, headers=None):
        if not isinstance(body, bytes):
            body = json.dumps(body).encode()
            content_type = content_type or "application/json"
        self.status = status
        self.body = body
        self.content_type = content_type or "text/plain; charset=utf-8"
        self.headers = dict(headers or {})


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that refuses the certificate ends the handshake; that is
        # what some tests want, so keep it off the console.
        pass


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        self.server.service.connections += 1
        if self.server.tls is not None:
            self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, format, *args):
        pass

    def _answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        service = self.server.service
        service.requests.append(Request(self.command, self.path, dict(self.headers.items()), body))
        answer = service.answers.get(self.path.split("?")[0], Answer(404, b"no such page"))
        self.send_response(answer.status)
        self.send_header("Content-Type", answer.content_type)
        self.send_header("Content-Length", str(len(answer.body)))
        for name, value in answer.headers.items():
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(answer.body)
        self.close_connection = True

    do_GET = do_POST = do_PUT = _answer


class HttpsService:
    """The service on 127.0.0.1: `answers` maps a path to its Answer,
    `requests` keeps every Request in order, `connections` counts the
    connections it accepted (a refused handshake among them)."""

    scheme = "https"

    def __init__(self, certificate, key):
        self.answers = {}
        self.requests = []
        self.connections = 0
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.service = self
        self._server.tls = self._tls(certificate, key)
        self.address = self._server.server_address
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                                        daemon=True)
        self._thread.start()

    @staticmethod
    def _tls(certificate, key):
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(certificate, key)
        return tls

    def url(self, path):
        return f"{self.scheme}://{self.address[0]}:{self.address[1]}{path}"

    def reset(self):
        self.answers.clear()
        self.requests.clear()
        self.connections = 0

    def close(self):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(5)


class PlainHttpService(HttpsService):
    """The same service over plain HTTP: what a redirect to http:// reaches."""

    scheme = "http"

    def __init__(self):
        super().__init__(None, None)

    @staticmethod
    def _tls(certificate, key):
        return None


class _TunnelHandler(socketserver.StreamRequestHandler):
    def handle(self):
        proxy = self.server.proxy
        request_line = self.rfile.readline(65537).decode("latin-1").split()
        while self.rfile.readline(65537) not in (b"\r\n", b"\n", b""):
            pass
        if len(request_line) != 3 or request_line[0] != "CONNECT":
            self.wfile.write(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        proxy.targets.append(request_line[1])
        with socket.create_connection(proxy.upstream, timeout=10) as upstream:
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            self._pipe(self.connection, upstream)

    @staticmethod
    def _pipe(client, upstream):
        sockets = [client, upstream]
        while True:
            readable, _, broken = select.select(sockets, [], sockets, 10)
            if broken or not readable:
                return
            for source in readable:
                data = source.recv(65536)
                if not data:
                    return
                (upstream if source is client else client).sendall(data)


class _TunnelServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


class ConnectProxy:
    """An HTTP proxy on 127.0.0.1 that tunnels every CONNECT to `upstream`
    (an address on this machine) and keeps each target in `targets`."""

    def __init__(self, upstream):
        self.upstream = upstream
        self.targets = []
        self._server = _TunnelServer(("127.0.0.1", 0), _TunnelHandler)
        self._server.proxy = self
        self.address = self._server.server_address
        self.url = f"http://{self.address[0]}:{self.address[1]}"
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                                        daemon=True)
        self._thread.start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(5)


def client_environment(proxy=None, bundle=None, no_proxy="127.0.0.1,localhost"):
    """The environment settings that point an HTTP client at the proxy and
    the test authority: a mapping of names to values, None to remove."""
    settings = {name: None for name in os.environ if name.lower().endswith("_proxy")}
    settings.update({"HTTPS_PROXY": proxy, "NO_PROXY": no_proxy, "REQUESTS_CA_BUNDLE": bundle,
                     "CURL_CA_BUNDLE": None})
    return settings
