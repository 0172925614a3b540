"""The relaygate module body: its imports in order, the class and the
function it makes, and a body that fails at one of its imports."""

import builtins
import datetime
import json
import uuid

import openai
import pytest
import requests

import talvora_host.alerts as alerts
import talvora_host.log as log
import talvora_host.prompts as prompts
from support.processes import namespace_order, run_python
from talvora_lib.gpt import relaygate

from support.relaygate_rig import FILE, INIT_NAME, MODULE, R

FUNCTION = type(relaygate.get_mac_address)

NAMESPACE = [
    ("openai", openai), ("uuid", uuid), ("build_prompt", prompts.build_prompt),
    ("datetime", datetime.datetime), ("timedelta", datetime.timedelta), ("get_logger", log.get_logger),
    ("json", json), ("requests", requests), ("host_alerts", alerts),
    ("RelaygateChatGPTResponder", None), ("get_mac_address", None), ("_reserved", {}),
]

METHODS = [("__init__", 12, ()), ("is_delta_stream", 40, None), ("is_stream", 43, None),
           ("check_internet_connection", 46, None), ("generate_response_from_transcript", 96, (False,)),
           ("change_gpt_line", 138, (0,)), ("gpt4_rate_limit", 150, None), ("consul_gpt4_rate_limit", 162, None)]


def test_namespace_holds_the_body_in_source_order(tmp_path):
    order = namespace_order(MODULE, tmp_path)
    assert order == [name for name, _ in NAMESPACE]
    ns = vars(relaygate)
    for name, expected in NAMESPACE:
        if isinstance(expected, dict):
            assert ns[name] == expected and type(ns[name]) is dict
        elif expected is not None:
            assert ns[name] is expected, name
    assert ns["__builtins__"] is builtins
    assert type(ns["get_mac_address"]) is FUNCTION


def test_the_class_and_its_methods():
    assert type(R) is type and R.__bases__ == (object,)
    assert (R.__module__, R.__qualname__, R.__doc__) == (MODULE, "RelaygateChatGPTResponder", None)
    found = [(k, v.__code__.co_firstlineno, v.__defaults__) for k, v in vars(R).items() if type(v) is FUNCTION]
    assert found == [(name, line, defaults or None) for name, line, defaults in METHODS]
    for name, _, _ in METHODS:
        f = vars(R)[name]
        assert (f.__qualname__, f.__module__, f.__code__.co_filename) == (f"RelaygateChatGPTResponder.{name}", MODULE,
                                                                          FILE)
    f = relaygate.get_mac_address
    assert (f.__qualname__, f.__code__.co_firstlineno, f.__code__.co_argcount, f.__defaults__) == (
        "get_mac_address", 174, 0, None)


BROKEN_THEN_FIXED = """
import sys
from support.modules import RELAYGATE
NAME = {name!r}
if NAME != "openai":
    import openai  # the chat client needs some of the others itself
saved = sys.modules.get(NAME)
sys.modules[NAME] = None
try:
    import talvora_lib.gpt.relaygate
    first = "imported"
except BaseException as e:
    first = [type(e).__name__, RELAYGATE.entries(e),
             "talvora_lib.gpt.relaygate" in sys.modules]
if saved is None:
    del sys.modules[NAME]
else:
    sys.modules[NAME] = saved
import talvora_lib.gpt.relaygate as m
report([first, m.RelaygateChatGPTResponder({{}}).is_delta_stream(),
        [k for k in vars(m) if not k.startswith("__")][-1]])
"""


@pytest.mark.parametrize("missing, line", [
    ("openai", 2), ("uuid", 3), ("talvora_host.prompts", 4), ("datetime", 5), ("talvora_host.log", 6),
    ("json", 7), ("requests", 8), ("talvora_host.alerts", 9),
])
def test_a_missing_module_fails_the_body_and_a_later_import_succeeds(tmp_path, missing, line):
    first, answer, last_name = run_python(BROKEN_THEN_FIXED.format(name=missing), tmp_path)
    assert first[0] in ("ModuleNotFoundError", "ImportError")
    assert first[1:] == [[[INIT_NAME, FILE, line]], False]
    assert (answer, last_name) == (True, "_reserved")


def test_the_aliased_import_takes_a_submodule_from_the_module_table(tmp_path):
    code = """
    import sys, types
    import talvora_host
    stand_in = types.ModuleType("talvora_host.alerts")
    sys.modules["talvora_host.alerts"] = stand_in
    if hasattr(talvora_host, "alerts"):
        del talvora_host.alerts
    import talvora_lib.gpt.relaygate as m
    report(m.host_alerts is stand_in)
    """
    assert run_python(code, tmp_path) is True


def test_a_reimport_gives_the_same_module():
    import importlib
    import sys

    saved = sys.modules.pop(MODULE)
    try:
        again = importlib.import_module(MODULE)
        assert again is saved
    finally:
        sys.modules[MODULE] = saved
