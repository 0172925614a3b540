"""Helpers and fixtures of the relaygate suites: the local chat service, settings
mappings, and the chat client's shared settings restored after each test."""

import types

import openai
import pytest

from support.chat_service import ChatService
from support.fakes import module_entries
from talvora_lib.gpt import relaygate

MODULE = "talvora_lib.gpt.relaygate"
FILE = "relaygate"
R = relaygate.RelaygateChatGPTResponder


def qualified(name):
    """The code name of a function's traceback entries."""
    return f"{MODULE}.{name}"


def entries(exc):
    """The traceback rows of an exception that belong to the module."""
    return module_entries(exc, FILE)


def entry(name, line):
    return (qualified(name), FILE, line)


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


@pytest.fixture(autouse=True)
def client_settings(monkeypatch):
    """The chat client's settings are process-wide: each test starts from
    known values and leaves them as it found them. Loopback never goes
    through a proxy."""
    monkeypatch.setattr(openai, "api_base", "https://unset.invalid/v1")
    monkeypatch.setattr(openai, "api_key", None)
    monkeypatch.setenv("NO_PROXY", "127.0.0.1,localhost")
    monkeypatch.setenv("no_proxy", "127.0.0.1,localhost")


@pytest.fixture
def service():
    with ChatService() as s:
        yield s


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
