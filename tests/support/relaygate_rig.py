"""What relaygate's tests share: its traceback rows, settings mappings, the
chat client's settings put back to known values, and a recording stand-in
for the chat client. The fixtures over it are in tests/relaygate/conftest.py."""

import types

import openai

from support.modules import RELAYGATE
from talvora_lib.gpt import relaygate

MODULE = RELAYGATE.dotted_name
FILE = RELAYGATE.file
INIT_NAME = RELAYGATE.init_name
R = relaygate.RelaygateChatGPTResponder

qualified = RELAYGATE.qualified
entry = RELAYGATE.entry
# The module's own rows, checked to come before any of what it called.
entries = RELAYGATE.leading_entries


def make_settings(base="http://127.0.0.1:9/v1", lines=None, enabled=True, gpt4=None, stem="relay", prompt="Answer:",
                  **inner):
    """A settings mapping of every level; gpt4 adds the GPT-4 section."""
    section = {"api_base": base, "enabled": enabled, **inner}
    section["lines"] = lines if lines is not None else [{"suffix": "one", "model": "model-one"},
                                                        {"suffix": "two", "model": "model-two"}]
    if gpt4 is not None:
        section["gpt4"] = gpt4
    return {"key_stem": stem, "gpt": {"prompt": prompt, "relaygate": section}}


def reports(responder, level=None):
    """The logger's reports as tuples of values, optionally of one level."""
    return [values for lv, values in responder.logger.entries if level is None or lv == level]


def reset_client_settings(monkeypatch):
    """The chat client's settings are process-wide: each test starts from
    known values and leaves them as it found them. Loopback never goes
    through a proxy."""
    monkeypatch.setattr(openai, "api_base", "https://unset.invalid/v1")
    monkeypatch.setattr(openai, "api_key", None)
    monkeypatch.setenv("NO_PROXY", "127.0.0.1,localhost")
    monkeypatch.setenv("no_proxy", "127.0.0.1,localhost")


class RecordingClient:
    """Stands in for the chat client module: records every write of its
    settings and every create call; `reply` is what create returns (or
    raises, when it is an exception)."""

    def __init__(self, api_base=None, api_key=None, reply=None):
        object.__setattr__(self, "writes", [])
        object.__setattr__(self, "calls", [])
        object.__setattr__(self, "api_base", api_base)
        object.__setattr__(self, "api_key", api_key)
        object.__setattr__(self, "reply", reply)
        client = self

        def create(*args, **kwargs):
            client.calls.append((args, kwargs, client.api_base, client.api_key))
            if isinstance(client.reply, BaseException):
                raise client.reply
            return client.reply

        object.__setattr__(self, "ChatCompletion", types.SimpleNamespace(create=create))

    def __setattr__(self, name, value):
        self.writes.append((name, value))
        object.__setattr__(self, name, value)
