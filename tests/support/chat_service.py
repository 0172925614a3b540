"""A small HTTP service on 127.0.0.1 that answers like the chat service:
chat completions streamed as server-sent events, error replies in the
service's JSON shape, plain JSON replies for the connectivity probe, and
redirects. It records what every request carried, so that tests compare the
wire traffic with what the responder must send.

    with ChatService() as service:
        service.replies.append(stream_reply(["Hel", "lo"]))
        ... point the responder's api_base at service.base ...
        service.requests[0].headers["Authorization"]
"""

import json
import threading
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


@dataclass
class Recorded:
    method: str
    path: str
    headers: dict
    body: bytes

    def json(self):
        return json.loads(self.body)


@dataclass
class Reply:
    status: int = 200
    headers: dict = field(default_factory=dict)
    chunks: list = field(default_factory=list)  # bytes, written one by one


def stream_reply(pieces, model="relay-model"):
    """A streamed chat completion: one delta per piece, then the end marker."""
    chunks = []
    for i, piece in enumerate(pieces):
        delta = {"role": "assistant", "content": piece} if i == 0 else {"content": piece}
        event = {"id": "chatcmpl-local", "object": "chat.completion.chunk", "created": 0, "model": model,
                 "choices": [{"index": 0, "delta": delta, "finish_reason": None}]}
        chunks.append(f"data: {json.dumps(event)}\n\n".encode())
    last = {"id": "chatcmpl-local", "object": "chat.completion.chunk", "created": 0, "model": model,
            "choices": [{"index": 0, "delta": {}, "finish_reason": "stop"}]}
    chunks.append(f"data: {json.dumps(last)}\n\n".encode())
    chunks.append(b"data: [DONE]\n\n")
    return Reply(200, {"Content-Type": "text/event-stream"}, chunks)


def json_reply(value, status=200):
    return Reply(status, {"Content-Type": "application/json"}, [json.dumps(value).encode()])


def error_reply(message, status=400, code=None, kind="invalid_request_error"):
    """An error in the service's shape: {"error": {"message": ..., ...}}."""
    return json_reply({"error": {"message": message, "type": kind, "param": None, "code": code}}, status)


def probe_reply(content="pong"):
    """A short, successful, non-streamed chat completion."""
    return json_reply({"id": "chatcmpl-probe", "object": "chat.completion", "created": 0, "model": "relay-model",
                       "choices": [{"index": 0, "message": {"role": "assistant", "content": content},
                                    "finish_reason": "length"}]})


def redirect_reply(location, status=307):
    return Reply(status, {"Location": location, "Content-Length": "0"}, [])


class _Server(ThreadingHTTPServer):
    # Room for many clients connecting at once (tests on many threads): a
    # full backlog would make a client wait for its connect to be retried.
    request_queue_size = 64


class ChatService:
    """Answers each request with the next of `replies` (a Reply, or a
    function of the Recorded request giving one); `default` when none is
    left. Every request is kept in `requests`."""

    def __init__(self, default=None):
        self.requests = []
        self.replies = []
        self.default = default or error_reply("no reply configured", 500)
        self._lock = threading.Lock()
        service = self

        class Handler(BaseHTTPRequestHandler):
            def do_POST(self):
                service._answer(self, "POST")

            def do_GET(self):
                service._answer(self, "GET")

            def log_message(self, *args):
                pass

        self._server = _Server(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,), daemon=True)
        self._thread.start()

    @property
    def address(self):
        host, port = self._server.server_address[:2]
        return f"http://{host}:{port}"

    @property
    def base(self):
        """The base address a responder is configured with."""
        return self.address + "/v1"

    def _answer(self, handler, method):
        length = int(handler.headers.get("Content-Length") or 0)
        body = handler.rfile.read(length) if length else b""
        recorded = Recorded(method, handler.path, dict(handler.headers.items()), body)
        with self._lock:
            self.requests.append(recorded)
            reply = self.replies.pop(0) if self.replies else self.default
        if callable(reply):
            reply = reply(recorded)
        handler.send_response(reply.status)
        for name, value in reply.headers.items():
            handler.send_header(name, value)
        handler.send_header("Connection", "close")
        handler.end_headers()
        for chunk in reply.chunks:
            handler.wfile.write(chunk)
            handler.wfile.flush()
        handler.close_connection = True

    def close(self):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
