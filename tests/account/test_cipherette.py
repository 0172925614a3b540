"""cipherette: texts to cipher texts and back with Fernet, keyed by the
CIPHERETTE_KEY setting read once at load, and never showing that key."""

import base64
import os
import subprocess
import sys
import textwrap
import types

import pytest
from cryptography.fernet import Fernet, InvalidToken

from support.fakes import Boom
from support.modules import CIPHERETTE
from support.processes import HOST, TESTS
from talvora_lib.account import cipherette

ENCRYPT_DOC = "\n    Encrypt a plain text string using a fixed key.\n    "
DECRYPT_DOC = "\n    Decrypt an encrypted string using a fixed key.\n    "


entries = CIPHERETTE.leading_entries


def at(function, line):
    return [CIPHERETTE.entry(function, line)]


def test_module_namespace_and_functions():
    names = [n for n in vars(cipherette) if not n.startswith("__")]
    assert names == ["base64", "Fernet", "_key", "_cipher", "encrypt", "decrypt"]
    assert cipherette.base64 is base64 and cipherette.Fernet is Fernet
    assert isinstance(cipherette._cipher, Fernet)
    assert cipherette.encrypt.__doc__ == ENCRYPT_DOC and len(ENCRYPT_DOC) == 56
    assert cipherette.decrypt.__doc__ == DECRYPT_DOC and len(DECRYPT_DOC) == 56
    assert cipherette.encrypt.__code__.co_varnames[0] == "text"
    assert cipherette.decrypt.__code__.co_varnames[0] == "cipher_text"
    assert (cipherette.encrypt.__code__.co_firstlineno, cipherette.decrypt.__code__.co_firstlineno) == (10, 18)


TEXTS = ["", "a", "plain text", "ü漢字🎉 — ½", "\x00\x01\n\r\t", "e\u0301", "x" * 1_000_000,
         "".join(chr(c) for c in range(0x20, 0xD7FF, 7)), "gAAAAABk-looks-like-a-token=="]


@pytest.mark.parametrize("text", TEXTS, ids=range(len(TEXTS)))
def test_round_trip(text):
    token = cipherette.encrypt(text)
    assert type(token) is str and token.isascii()
    assert cipherette.decrypt(token) == text
    assert cipherette.decrypt(cipher_text=cipherette.encrypt(text=text)) == text


def test_tokens_are_fernet_tokens_of_the_configured_key():
    # The key object is the configured key text, base64-encoded for Fernet.
    key = base64.urlsafe_b64encode(os.environ["CIPHERETTE_KEY"].encode("utf-8"))
    assert cipherette._key == key
    assert Fernet(key).decrypt(cipherette.encrypt("hello").encode()) == b"hello"
    assert cipherette.decrypt(Fernet(key).encrypt("hi".encode()).decode()) == "hi"
    assert cipherette.encrypt("same") != cipherette.encrypt("same")


def damaged(token):
    middle = len(token) // 2
    return token[:middle] + ("A" if token[middle] != "A" else "B") + token[middle + 1:]


@pytest.mark.parametrize("make", [
    lambda: damaged(cipherette.encrypt("secret")),
    lambda: cipherette.encrypt("secret")[:-4],
    lambda: Fernet(Fernet.generate_key()).encrypt(b"foreign").decode(),
    lambda: "not a token",
    lambda: "",
    lambda: "ü",
], ids=["damaged", "cut", "foreign-key", "not-a-token", "empty", "non-ascii"])
def test_damaged_or_foreign_cipher_text_is_refused_by_the_cipher(make):
    with pytest.raises(InvalidToken) as info:
        cipherette.decrypt(make())
    assert entries(info.value) == at("decrypt", 23)


@pytest.mark.parametrize("function, argument, error, line", [
    ("encrypt", None, AttributeError, 14),
    ("encrypt", b"bytes", AttributeError, 14),
    ("encrypt", 5, AttributeError, 14),
    ("encrypt", "\ud800", UnicodeEncodeError, 14),
    ("decrypt", None, AttributeError, 22),
    ("decrypt", b"gAAAA", AttributeError, 22),
    ("decrypt", "\udcff", UnicodeEncodeError, 22),
    ("decrypt", Fernet(base64.urlsafe_b64encode(os.environ["CIPHERETTE_KEY"].encode())).encrypt(b"\xff").decode(),
     UnicodeDecodeError, 24),
], ids=["e-none", "e-bytes", "e-number", "e-surrogate", "d-none", "d-bytes", "d-surrogate", "d-not-utf8"])
def test_failing_steps_leave_at_their_line(function, argument, error, line):
    with pytest.raises(error) as info:
        getattr(cipherette, function)(argument)
    assert entries(info.value) == at(function, line)


class RecordingCipher:
    def __init__(self, result=b"out", fail=None):
        self.calls = []
        self.result = result
        self.fail = fail

    def _operation(name):
        def run(self, *args, **kwargs):
            self.calls.append((name, args, kwargs))
            if self.fail:
                raise self.fail
            return self.result

        return run

    encrypt = _operation("encrypt")
    decrypt = _operation("decrypt")


class Prepared(str):
    """An argument whose preparing method is recorded."""

    def encode(self, *args):
        self.seen = args
        return b"prepared"


@pytest.mark.parametrize("function", ["encrypt", "decrypt"])
def test_each_function_calls_one_cipher_operation(monkeypatch, function):
    cipher = RecordingCipher()
    monkeypatch.setattr(cipherette, "_cipher", cipher)
    argument = Prepared("x")
    assert getattr(cipherette, function)(argument) == "out"
    assert argument.seen == ("utf-8",)
    assert cipher.calls == [(function, (b"prepared",), {})]


@pytest.mark.parametrize("function, line", [("encrypt", 15), ("decrypt", 23)])
def test_cipher_exceptions_come_through_unchanged(monkeypatch, function, line):
    error = Boom("refused")
    monkeypatch.setattr(cipherette, "_cipher", RecordingCipher(fail=error))
    with pytest.raises(Boom) as info:
        getattr(cipherette, function)("x")
    assert info.value is error
    assert entries(info.value) == at(function, line)


@pytest.mark.parametrize("function, line", [("encrypt", 16), ("decrypt", 24)])
def test_finishing_step_that_fails(monkeypatch, function, line):
    monkeypatch.setattr(cipherette, "_cipher", RecordingCipher(result=types.SimpleNamespace()))
    with pytest.raises(AttributeError) as info:
        getattr(cipherette, function)("x")
    assert entries(info.value) == at(function, line)


def test_cipher_is_read_at_each_call(monkeypatch):
    monkeypatch.delattr(cipherette, "_cipher")
    with pytest.raises(NameError, match="name '_cipher' is not defined") as info:
        cipherette.encrypt("x")
    assert entries(info.value) == at("encrypt", 15)


@pytest.mark.parametrize("call, text", [
    (lambda: cipherette.encrypt(), "encrypt() takes exactly 1 positional argument (0 given)"),
    (lambda: cipherette.encrypt("a", "b"), "encrypt() takes exactly 1 positional argument (2 given)"),
    (lambda: cipherette.decrypt(), "decrypt() takes exactly 1 positional argument (0 given)"),
    (lambda: cipherette.decrypt("a", "b"), "decrypt() takes exactly 1 positional argument (2 given)"),
    # The parameters have different names: one's name is a missing argument to the other.
    (lambda: cipherette.decrypt(text="a"), "decrypt() takes exactly 1 positional argument (0 given)"),
    (lambda: cipherette.encrypt(cipher_text="a"), "encrypt() takes exactly 1 positional argument (0 given)"),
    (lambda: cipherette.encrypt("a", text="b"), "encrypt() got multiple values for keyword argument 'text'"),
])
def test_argument_errors_leave_the_cipher_alone(monkeypatch, call, text):
    cipher = RecordingCipher()
    monkeypatch.setattr(cipherette, "_cipher", cipher)
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == text
    assert cipher.calls == []


def test_the_key_is_read_once(monkeypatch):
    cipher = cipherette._cipher
    token = cipherette.encrypt("kept")
    monkeypatch.setenv("CIPHERETTE_KEY", "another key of exactly 32 bytes!")
    monkeypatch.delitem(sys.modules, "talvora_lib.account.cipherette")
    import importlib
    again = importlib.import_module("talvora_lib.account.cipherette")
    assert again is cipherette and again._cipher is cipher
    assert cipherette.decrypt(token) == "kept"


# --- loading, in fresh interpreters --------------------------------------------

# A key nobody would type; every test below looks for its pieces.
DISTINCTIVE = "Zq9-cipherette-distinctive-k3y!X"
assert len(DISTINCTIVE.encode()) == 32


def _child(code, tmp_path, key):
    """Runs code in a fresh interpreter with CIPHERETTE_KEY set to key (or
    absent for None); returns its result and everything it printed."""
    env = dict(os.environ)
    env.pop("CIPHERETTE_KEY", None)
    if key is not None:
        env["CIPHERETTE_KEY"] = key
    env["PYTHONPATH"] = os.pathsep.join([HOST, TESTS])
    prelude = ("import json, sys\n"
               "def report(value):\n"
               "    sys.stdout.write('@@' + json.dumps(value) + '\\n')\n")
    proc = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)], cwd=str(tmp_path), env=env,
                          capture_output=True, text=True, errors="surrogateescape", timeout=120)
    assert proc.returncode == 0, proc.stderr
    import json
    result = json.loads([line for line in proc.stdout.splitlines() if line.startswith("@@")][-1][2:])
    return result, proc.stdout + proc.stderr


# Shows an exception the way a host would: its text, its whole formatted
# traceback and chain, its attributes; and our rows.
_SHOW = """
import traceback
from support.modules import CIPHERETTE

def show(exc):
    return {
        "type": type(exc).__name__,
        "text": str(exc),
        "formatted": "".join(traceback.format_exception(type(exc), exc, exc.__traceback__)),
        "attributes": repr(vars(exc)) + repr(exc.args),
        "chained": exc.__cause__ is not None or exc.__context__ is not None,
        "rows": CIPHERETTE.entries(exc),
    }
"""


def _assert_no_key(text, key):
    for piece in {key, key[:12], key[-12:], repr(key)[1:-1]}:
        assert piece not in text


@pytest.mark.parametrize("key, line, error", [
    (None, 5, "RuntimeError"),
    ("Zq9-cipherette-too-short", 8, "ValueError"),
    ("", 8, "ValueError"),
    (DISTINCTIVE + "Zq9", 8, "ValueError"),
    ("Zq9-cipherette-\udcff-surrogate-key", 5, "ValueError"),
], ids=["absent", "too-short", "empty", "too-long", "not-utf8"])
def test_absent_or_refused_key_fails_the_import_naming_only_the_setting(tmp_path, key, line, error):
    code = _SHOW + """
import os
try:
    import talvora_lib.account.cipherette
except Exception as exc:
    failure = show(exc)
os.environ["CIPHERETTE_KEY"] = "a good key of exactly 32 bytes.."
import talvora_lib.account.cipherette as cipherette
report({"failure": failure, "works": cipherette.decrypt(cipherette.encrypt("x")) == "x"})
"""
    result, printed = _child(code, tmp_path, key)
    failure = result["failure"]
    assert failure["type"] == error
    assert "CIPHERETTE_KEY" in failure["text"]
    assert failure["rows"] == [list(CIPHERETTE.init_entry(line))]
    assert failure["chained"] is False
    assert result["works"] is True
    if key:
        _assert_no_key(repr(result) + printed, key.encode("utf-8", "surrogateescape").decode("utf-8", "replace"))
        _assert_no_key(repr(result) + printed, key)


def test_the_key_never_shows(tmp_path):
    code = _SHOW + """
import io, logging, os
from cryptography.fernet import Fernet
import talvora_lib.account.cipherette as cipherette

shown = []
token = cipherette.encrypt("plain")
for call in (
    lambda: cipherette.decrypt(token[:-3]),
    lambda: cipherette.decrypt(Fernet(Fernet.generate_key()).encrypt(b"x").decode()),
    lambda: cipherette.encrypt(None),
    lambda: cipherette.encrypt("\\ud800"),
    lambda: cipherette.decrypt(),
    lambda: cipherette.encrypt("a", "b"),
):
    try:
        call()
    except Exception as exc:
        shown.append(show(exc))
module_view = {name: repr(value) for name, value in vars(cipherette).items() if name != "_key"}
report({"shown": shown, "module": module_view, "cipher": repr(cipherette._cipher), "round": cipherette.decrypt(token)})
"""
    result, printed = _child(code, tmp_path, DISTINCTIVE)
    assert result["round"] == "plain" and len(result["shown"]) == 6
    _assert_no_key(repr(result) + printed, DISTINCTIVE)


# Everything a host can reach from a failed import's error: the exception
# chain with its args and attributes, each traceback frame (and the frames
# behind it) with its globals and locals, the containers and plain objects
# these hold, and the failed module itself. Other modules and functions are
# not followed: they lead to the whole process, the host's environment
# (which holds the setting) among it.
_REACHABLE = """
import base64, types

MODULE = "talvora_lib.account.cipherette"

def texts_reachable_from(error):
    seen, kept, texts, namespaces = set(), [], [], 0
    stack = [error]
    while stack:
        o = stack.pop()
        if o is None or id(o) in seen:
            continue
        seen.add(id(o))
        kept.append(o)
        if isinstance(o, (str, bytes, bytearray)):
            texts.append(o)
        elif isinstance(o, memoryview):
            texts.append(o.tobytes())
        elif isinstance(o, BaseException):
            stack += [o.args, o.__cause__, o.__context__, o.__traceback__, vars(o)]
        elif isinstance(o, types.TracebackType):
            stack += [o.tb_frame, o.tb_next]
        elif isinstance(o, types.FrameType):
            stack += [o.f_globals, o.f_locals, o.f_back]
        elif isinstance(o, dict):
            namespaces += o.get("__name__") == MODULE
            stack += list(o.keys()) + list(o.values())
        elif isinstance(o, (list, tuple, set, frozenset)):
            stack += list(o)
        elif isinstance(o, types.ModuleType):
            if o.__name__ == MODULE:
                stack.append(vars(o))
        elif not isinstance(o, (type, types.FunctionType, types.BuiltinFunctionType)) and hasattr(o, "__dict__"):
            stack.append(vars(o))
    return texts, namespaces

def forms_of(key):
    raw = key.encode("utf-8", "surrogateescape")
    forms = {"text": key, "bytes": raw}
    for name, encode in (("base64url", base64.urlsafe_b64encode), ("base64", base64.b64encode)):
        forms[name] = encode(raw)
        forms[name + " text"] = encode(raw).decode("ascii")
    return forms

def key_forms_reachable_from(error, key):
    texts, namespaces = texts_reachable_from(error)
    found = sorted({name for name, form in forms_of(key).items() for text in texts
                    if type(text) is type(form) and form in text})
    return found, namespaces
"""


@pytest.mark.parametrize("key, line", [
    ("Zq9-cipherette-too-short", 8),
    (DISTINCTIVE + "\n", 8),
    (DISTINCTIVE[:-1] + "é", 8),
    (DISTINCTIVE + "Zq9", 8),
    ("Zq9-cipherette-\udcff-surrogate-key", 5),
], ids=["too-short", "trailing-newline", "32-characters-33-bytes", "too-long", "not-utf8"])
def test_a_refused_key_leaves_nothing_of_it_reachable_from_the_error(tmp_path, key, line):
    code = _REACHABLE + """
import os
from support.modules import tb_entries
try:
    import talvora_lib.account.cipherette
except ValueError as exc:
    found, namespaces = key_forms_reachable_from(exc, os.environ["CIPHERETTE_KEY"])
    rows = [list(r) for r in tb_entries(exc) if r[1] == "cipherette"]
    del exc
good = "a good key of exactly 32 bytes.."
os.environ["CIPHERETTE_KEY"] = good
import talvora_lib.account.cipherette as cipherette
report({"found": found, "namespaces": namespaces, "rows": rows,
        "kept": cipherette._key == base64.urlsafe_b64encode(good.encode())})
"""
    result, _ = _child(code, tmp_path, key)
    assert result["rows"] == [["init talvora_lib.account.cipherette", "cipherette", line]]
    # The walk did reach the failed module's namespace, and found no form of the key there or anywhere.
    assert result["namespaces"] >= 1
    assert result["found"] == []
    assert result["kept"] is True


@pytest.mark.parametrize("interrupt, line", [
    ("KeyboardInterrupt", 8),
    ("MemoryError", 8),
], ids=["interrupt", "no-memory"])
def test_an_interrupt_while_the_key_is_taken_leaves_nothing_of_it_reachable(tmp_path, interrupt, line):
    # The cipher is interrupted while its frame holds the key: the interrupt
    # goes on as it is, without that frame's entry and without _key.
    code = _REACHABLE + f"""
import os
import cryptography.fernet
from support.modules import tb_entries

class Interrupted(cryptography.fernet.Fernet):
    def __init__(self, key):
        held = key
        raise {interrupt}()

cryptography.fernet.Fernet = Interrupted
try:
    import talvora_lib.account.cipherette
except {interrupt} as exc:
    found, namespaces = key_forms_reachable_from(exc, os.environ["CIPHERETTE_KEY"])
    rows = [list(r) for r in tb_entries(exc) if r[1] == "cipherette"]
    kind = type(exc).__name__
    del exc
report({{"found": found, "namespaces": namespaces, "rows": rows, "kind": kind}})
"""
    result, _ = _child(code, tmp_path, DISTINCTIVE)
    assert result["kind"] == interrupt
    assert result["rows"] == [["init talvora_lib.account.cipherette", "cipherette", line]]
    assert result["namespaces"] >= 1
    assert result["found"] == []
