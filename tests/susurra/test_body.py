"""The susurra module body: its namespace in source order, its classes and
functions, and an import that fails at each statement with its own line."""

import _thread
import base64
import datetime
import hashlib
import hmac
import json
import queue
import ssl
import threading
import time

import pytest
import websocket

import talvora_host.dictation as dictation
import talvora_host.log as log
import talvora_host.settings as settings
from support.processes import namespace_order, run_python
from support.susurra_rig import FILE, INIT_NAME, MODULE, entry, own_entries
from talvora_lib.voice_dictation import susurra

NAMESPACE = [
    ("websocket", websocket), ("time", time), ("base64", base64),
    ("json", json), ("hashlib", hashlib), ("hmac", hmac),
    ("datetime", datetime.datetime), ("timedelta", datetime.timedelta),
    ("DictationParams", dictation.DictationParams), ("thread", _thread),
    ("ssl", ssl), ("queue", queue), ("threading", threading),
    ("SENTENCE_PAUSE", settings.SENTENCE_PAUSE), ("get_logger", log.get_logger),
    ("FIRST_FRAME", 0), ("LATER_FRAME", 1), ("FINAL_FRAME", 2),
    ("XFStreamTranscriber", None),
    ("save_backup", None), ("_process_statements", None), ("count_chinese_and_words", None),
    ("_reserved", {}),
]

METHODS = [("__init__", 19, 5), ("valify_ws", 46, 1), ("start_new_ws", 66, 1), ("stream_transcription", 79, 3),
           ("close_ws", 85, 2), ("on_message", 102, 3), ("on_error", 138, 3), ("on_close", 144, 2),
           ("on_open", 153, 2), ("send_audio_loop", 157, 1), ("_send_audio_loop_", 164, 1),
           ("send_audio_frame", 183, 2), ("get_sentences", 203, 1), ("send_trigger", 222, 1),
           ("manual_end_sentence", 235, 1), ("process_statements", 238, 2)]


def test_namespace_holds_the_body_in_source_order(tmp_path):
    # Read in a fresh interpreter: tests here rebind and restore attributes.
    order = namespace_order(MODULE, tmp_path)
    assert order == [name for name, _ in NAMESPACE]
    ns = vars(susurra)
    for name, expected in NAMESPACE:
        if expected is not None:
            assert ns[name] == expected and type(ns[name]) is type(expected), name
    assert ns["__builtins__"] is __builtins__ or ns["__builtins__"] is __import__("builtins")


def test_the_class_has_its_sixteen_methods_in_order():
    cls = susurra.XFStreamTranscriber
    assert type(cls) is type and cls.__bases__ == (object,) and cls.__doc__ is None
    assert cls.__module__ == MODULE and cls.__qualname__ == "XFStreamTranscriber"
    own = [k for k in vars(cls) if not k.startswith("__") or k == "__init__"]
    assert own == [name for name, _, _ in METHODS]
    for name, line, count in METHODS:
        code = getattr(cls, name).__code__
        assert (code.co_firstlineno, code.co_argcount, code.co_filename) == (line, count, FILE), name
    assert cls.stream_transcription.__defaults__ == ("",)
    assert cls.process_statements.__code__.co_varnames[1] == susurra._process_statements.__code__.co_varnames[0]
    for name in ("close_ws", "on_error", "on_close", "on_open"):
        assert getattr(cls, name).__code__.co_varnames[1] == "ws"   # the connection slot's name


@pytest.mark.parametrize("name, line, count", [
    ("save_backup", 245, 2), ("_process_statements", 251, 1), ("count_chinese_and_words", 287, 1)])
def test_module_functions(name, line, count):
    f = getattr(susurra, name)
    assert (f.__name__, f.__module__, f.__code__.co_firstlineno, f.__code__.co_argcount) == (name, MODULE, line, count)
    with pytest.raises(TypeError) as info:
        f(*range(count + 1))
    s = "" if count == 1 else "s"
    assert str(info.value) == f"{name}() takes exactly {count} positional argument{s} ({count + 1} given)"
    assert own_entries(info.value) == [entry(name, line, owner=None)]


# Each import statement of the body, made to fail in a child: the module is
# refused, the entry names the body and the line, and the next import, with
# the module back, succeeds.
IMPORTS = [("websocket", 2), ("time", 3), ("base64", 4), ("json", 5), ("hashlib", 5), ("hmac", 5),
           ("datetime", 6), ("talvora_host.dictation", 7), ("_thread", 8), ("ssl", 9), ("queue", 9),
           ("threading", 10), ("talvora_host.settings", 11), ("talvora_host.log", 12)]


def test_each_import_fails_with_its_own_line(tmp_path):
    results = run_python(f"""
        import importlib, sys
        names = {[n for n, _ in IMPORTS]!r}
        for n in names:
            importlib.import_module(n)      # everything else is there already
        out = []
        def attempt():
            try:
                import talvora_lib.voice_dictation.susurra
            except BaseException as e:
                tb, rows = e.__traceback__, []
                while tb is not None:
                    code = tb.tb_frame.f_code
                    if code.co_filename == {FILE!r}:
                        rows.append([code.co_name, tb.tb_lineno])
                    tb = tb.tb_next
                return [type(e).__name__, rows]
            return "imported"
        for n in names:
            kept = sys.modules[n]
            sys.modules[n] = None
            out.append(attempt())
            sys.modules[n] = kept
        # A name missing from a from-import.
        import talvora_host.settings as s
        pause = s.SENTENCE_PAUSE
        del s.SENTENCE_PAUSE
        out.append(attempt())
        s.SENTENCE_PAUSE = pause
        out.append(attempt())
        report(out)
    """, tmp_path)
    expected = [["ModuleNotFoundError", [[INIT_NAME, line]]] for _, line in IMPORTS]
    expected.append(["ImportError", [[INIT_NAME, 11]]])
    expected.append("imported")
    assert results == expected
