"""The host's parameters of a dictation session: the signed address that a
connection is opened with, and the two setup values of a connection's first
frame.

The address follows the dictation service's public authentication scheme:
the request's host, an RFC 1123 date and the request line are signed with
HMAC-SHA256 under the API secret; the signature, base64-encoded, goes into
an authorization text that names the API key, and that text (base64 again),
the date and the host travel in the address's query.
"""

import base64
import hashlib
import hmac
from datetime import datetime, timezone
from email.utils import format_datetime
from urllib.parse import urlencode, urlsplit

# Where sessions go. A host (or a test) may point it at another address
# before it makes its parameters.
SERVICE_URL = "wss://iat-api.xfyun.cn/v2/iat"

AUDIO_FORMAT = "audio/L16;rate=16000"


def signature_origin(host, date, path):
    """The text that the signature covers."""
    return f"host: {host}\ndate: {date}\nGET {path} HTTP/1.1"


def sign(api_secret, origin):
    digest = hmac.new(api_secret.encode("utf-8"), origin.encode("utf-8"), hashlib.sha256).digest()
    return base64.b64encode(digest).decode("ascii")


def authorization_text(api_key, signature):
    return (f'api_key="{api_key}", algorithm="hmac-sha256", '
            f'headers="host date request-line", signature="{signature}"')


class DictationParams:
    """Made from the app id and the API key and secret, by keyword."""

    def __init__(self, app_id, api_key, api_secret, service_url=None):
        self.app_id = app_id
        self.api_key = api_key
        self._api_secret = api_secret
        self.service_url = service_url or SERVICE_URL
        # The first frame's setup entries.
        self.common_args = {"app_id": app_id}
        self.business_args = {"domain": "iat", "language": "zh_cn", "accent": "mandarin",
                              "vad_eos": 10000, "dwa": "wpgs"}

    def signed_url(self, now=None):
        """The service address with the request signature in its query."""
        parts = urlsplit(self.service_url)
        date = format_datetime(now or datetime.now(timezone.utc), usegmt=True)
        signature = sign(self._api_secret, signature_origin(parts.netloc, date, parts.path))
        authorization = base64.b64encode(
            authorization_text(self.api_key, signature).encode("utf-8")).decode("ascii")
        query = urlencode({"authorization": authorization, "date": date, "host": parts.netloc})
        return f"{self.service_url}?{query}"

    def __repr__(self):
        # Never show the secret.
        return f"DictationParams(app_id={self.app_id!r}, api_key={self.api_key!r}, api_secret=***)"
