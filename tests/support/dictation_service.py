"""A small local dictation service for the end-to-end tests: a TLS websocket
server on 127.0.0.1 that speaks the dictation service's public wire format.
Its certificates come from support.https_service.LocalAuthority.

It checks what every connection sends (the signed address, the first frame's
setup entries and status 0, status 1 for later frames, status 2 for the final
frame, base64 audio in slices of at most 5120 bytes) and answers like the
service does, with appending and replacing replies, a reply with a non-zero
code, and a last reply with status 2.

It cannot hear speech. Audio is 16-bit PCM as bytes: a run of one non-zero
byte value v is the utterance v, silence is zero bytes. Once an utterance has
lasted a second it answers a partial text (appending); when silence ends the
utterance it replaces the partial text with the whole one. An utterance that
is still going on when the final frame arrives is withdrawn (replaced by
nothing): the client is expected to send its audio again on its next
connection.
"""

import base64
import datetime
import http
import json
import re
import ssl
import threading
import time
from urllib.parse import parse_qs, urlsplit

from websockets.sync.server import serve

from talvora_host import dictation

SLICE = 5120
PARTIAL_AFTER = 32000          # one second of 16 kHz 16-bit audio
DATE_SKEW = 300                # seconds a signed date stays valid
NOTICE_CODE = 10110            # the non-zero code of the service's notice reply
DATA_KEYS = ["status", "format", "audio", "encoding"]


def pieces_of(text, size=2):
    """The service's word pieces of a text."""
    return [text[i:i + size] for i in range(0, len(text), size)]


class Session:
    """What the service keeps for one connection."""

    def __init__(self, service, number):
        self.service = service
        self.number = number
        self.sid = f"iat{number:06d}"
        self.frames = []            # every frame as received (parsed)
        self.audio = bytearray()    # the audio of all frames, decoded
        self.problems = []          # every way the client broke the protocol
        self.replies = []           # every reply sent (parsed)
        self.finished = False       # the final frame arrived
        self.closed = False
        self._sn = 0
        self._value = None          # the utterance being heard, or None
        self._heard = 0
        self._partial_sn = None

    # -- frames -------------------------------------------------------------

    def check(self, frame):
        n = len(self.frames)
        self.frames.append(frame)
        if not isinstance(frame, dict) or not isinstance(frame.get("data"), dict):
            self.problems.append((n, "no data section"))
            return None
        data = frame["data"]
        if list(data) != DATA_KEYS:
            self.problems.append((n, f"data keys {list(data)}"))
        if data.get("format") != dictation.AUDIO_FORMAT or data.get("encoding") != "raw":
            self.problems.append((n, "fixed fields"))
        if self.finished:
            self.problems.append((n, "frame after the final frame"))
        status = data.get("status")
        setup = [k for k in frame if k != "data"]
        if n == 0:
            expected = self.service.setup
            if status != 0 or setup != ["common", "business"] or any(
                    frame[k] != expected[k] for k in setup):
                self.problems.append((n, f"first frame: status {status}, setup {setup}"))
        elif setup:
            self.problems.append((n, f"setup entries in a later frame: {setup}"))
        elif status not in (1, 2):
            self.problems.append((n, f"status {status}"))
        try:
            audio = base64.b64decode(data.get("audio", ""), validate=True)
        except (ValueError, TypeError):
            self.problems.append((n, "audio not base64"))
            return None
        if status == 2:
            if audio:
                self.problems.append((n, "audio in the final frame"))
        elif not 0 < len(audio) <= SLICE:
            self.problems.append((n, f"slice of {len(audio)} bytes"))
        return status, audio

    # -- recognition --------------------------------------------------------

    def hear(self, audio, status):
        replies = []
        if len(self.frames) == 1:
            replies.append({"code": NOTICE_CODE, "message": "audio is arriving faster than real time",
                            "sid": self.sid})
        for segment in re.finditer(rb"\x00+|([^\x00])\1*", audio):
            chunk = segment.group()
            value = chunk[0]
            if value == 0 or value != self._value:
                if self._value is not None:
                    replies.append(self._end_utterance())
            if value == 0:
                continue
            self._value = value
            self._heard += len(chunk)
            if self._partial_sn is None and self._heard >= PARTIAL_AFTER:
                text = self.service.texts[value]
                replies.append(self._reply("apd", text[:len(text) // 2]))
                self._partial_sn = self._sn
        if status == 2:
            self.finished = True
            if self._partial_sn is not None:
                replies.append(self._reply("rpl", "", rg=[self._partial_sn, self._partial_sn], status=2))
            else:
                replies.append(self._reply("apd", "", status=2))
            self._value, self._heard, self._partial_sn = None, 0, None
        return replies

    def _end_utterance(self):
        text = self.service.texts[self._value]
        if self._partial_sn is not None:
            reply = self._reply("rpl", text, rg=[self._partial_sn, self._partial_sn])
        else:
            reply = self._reply("apd", text)
        self._value, self._heard, self._partial_sn = None, 0, None
        return reply

    def _reply(self, kind, text, rg=None, status=None):
        self._sn += 1
        result = {"sn": self._sn, "ls": status == 2, "bg": 0, "ed": 0, "pgs": kind,
                  "ws": [{"bg": 0, "cw": [{"sc": 0, "w": p}]} for p in pieces_of(text)]}
        if rg is not None:
            result["rg"] = rg
        if status is None:
            status = 0 if self._sn == 1 else 1
        return {"code": 0, "message": "success", "sid": self.sid, "data": {"result": result, "status": status}}


class DictationService:
    """The service, running on its own thread until stop()."""

    def __init__(self, cert_file, key_file, *, api_key, api_secret, app_id, texts):
        self.api_key = api_key
        self.api_secret = api_secret
        params = dictation.DictationParams(app_id=app_id, api_key=api_key, api_secret=api_secret)
        self.setup = {"common": params.common_args, "business": params.business_args}
        self.texts = texts
        self.sessions = []
        self.refused = []           # (path, reason) of every refused request
        self.handshake_failures = 0
        self._lock = threading.Lock()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert_file, key_file)
        self._server = serve(self._handle, "127.0.0.1", 0, ssl=context,
                             process_request=self._authenticate, max_size=2 ** 22)
        self.port = self._server.socket.getsockname()[1]
        self.url = f"wss://127.0.0.1:{self.port}/v2/iat"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def stop(self):
        self._server.shutdown()
        self._thread.join(10)

    # -- requests -----------------------------------------------------------

    def _authenticate(self, connection, request):
        reason = self._check_signature(request.path)
        if reason is None:
            return None
        with self._lock:
            self.refused.append((request.path, reason))
        return connection.respond(http.HTTPStatus.UNAUTHORIZED, reason + "\n")

    def _check_signature(self, path):
        parts = urlsplit(path)
        query = {k: v[0] for k, v in parse_qs(parts.query).items()}
        if set(query) != {"authorization", "date", "host"}:
            return "query must hold authorization, date and host"
        try:
            authorization = base64.b64decode(query["authorization"], validate=True).decode("utf-8")
        except ValueError:
            return "authorization is not base64"
        fields = dict(re.findall(r'(\w+)="([^"]*)"', authorization))
        if fields.get("api_key") != self.api_key or fields.get("algorithm") != "hmac-sha256" \
                or fields.get("headers") != "host date request-line":
            return "unknown key or scheme"
        origin = dictation.signature_origin(query["host"], query["date"], parts.path)
        if fields.get("signature") != dictation.sign(self.api_secret, origin):
            return "signature does not match"
        signed = datetime.datetime.strptime(query["date"], "%a, %d %b %Y %H:%M:%S GMT")
        age = datetime.datetime.utcnow() - signed
        if abs(age.total_seconds()) > DATE_SKEW:
            return "date too old"
        return None

    def _handle(self, connection):
        with self._lock:
            session = Session(self, len(self.sessions) + 1)
            self.sessions.append(session)
        try:
            for message in connection:
                try:
                    frame = json.loads(message)
                except ValueError:
                    session.problems.append((len(session.frames), "not JSON"))
                    continue
                checked = session.check(frame)
                if checked is None:
                    continue
                status, audio = checked
                session.audio += audio
                for reply in session.hear(audio, status):
                    session.replies.append(reply)
                    connection.send(json.dumps(reply, ensure_ascii=False))
        finally:
            # The client closes; the service never ends a session first.
            session.closed = True

    # -- for the tests ------------------------------------------------------

    def wait_closed(self, count, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            with self._lock:
                if len(self.sessions) >= count and all(s.closed for s in self.sessions[:count]):
                    return True
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.01)
