"""guid: the guide fetched over HTTPS, shown in the host's guide window
(the stand-in records what it was asked to show) or handed to the user's
browser through the standard library's BROWSER setting."""

import stat
import sys
import types

import pytest
import requests

from support.fakes import Boom, Interrupt
from support.modules import GUID
from support.processes import run_python
from talvora_host import guide_window
from talvora_lib.account import guid

FALLBACK = "The guide could not be loaded. Check the network connection and open the guide again."
REPORT = "Could not fetch the guide:"
TITLE = "Talvora guide"


entries = GUID.leading_entries


def at(function, line):
    return [GUID.entry(function, line)]


def test_module_namespace_and_signatures():
    names = [n for n in vars(guid) if not n.startswith("__")]
    assert names == ["talvora_host", "webbrowser", "requests", "Optional", "fetch_guide", "show_guide_process",
                     "show_guide"]
    import talvora_host
    import typing
    import webbrowser
    assert guid.talvora_host is talvora_host and guid.talvora_host.guide_window is guide_window
    assert guid.webbrowser is webbrowser and guid.requests is requests and guid.Optional is typing.Optional
    for f, line in ((guid.show_guide_process, 17), (guid.show_guide, 23)):
        assert f.__defaults__ == (1000, 1000)
        assert f.__code__.co_varnames[:3] == ("url", "width", "height")
        assert f.__code__.co_firstlineno == line
    assert guid.fetch_guide.__defaults__ is None
    assert guid.fetch_guide.__code__.co_varnames[0] == "url"


# --- fetch_guide ---------------------------------------------------------------


def test_fetch_guide_returns_the_page_text(network, capsys):
    page = "Guide\n\nStep 1: speak. Schritt 2: lesen. 第三步：完成。"
    network.answer("/guide", 200, page.encode(), "text/plain; charset=utf-8")
    assert guid.fetch_guide(network.service.url("/guide")) == page
    assert [r.path for r in network.service.requests] == ["/guide"]
    assert capsys.readouterr().out == ""


def test_fetch_guide_refused_certificate_gives_the_fallback(network, tmp_path, monkeypatch, capsys):
    from support.https_service import LocalAuthority
    monkeypatch.setenv("REQUESTS_CA_BUNDLE", LocalAuthority(tmp_path, "unknown authority").bundle)
    network.answer("/guide", 200, b"page")
    assert guid.fetch_guide(network.service.url("/guide")) == FALLBACK
    out = capsys.readouterr().out
    assert out.startswith(REPORT + " ") and "CERTIFICATE_VERIFY_FAILED" in out
    assert network.service.requests == []


def test_fetch_guide_unreachable_gives_the_fallback(network, capsys):
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    assert guid.fetch_guide(f"https://127.0.0.1:{port}/guide") == FALLBACK
    out = capsys.readouterr().out
    assert out.startswith(REPORT + " ") and out.count("\n") == 1


class Marked(Exception):
    """Records each object that print turns into text."""
    shown = []

    def __str__(self):
        Marked.shown.append(self)
        return "marked failure"


@pytest.fixture
def fetch(monkeypatch):
    def with_get(get):
        monkeypatch.setattr(guid, "requests", types.SimpleNamespace(get=get))

    return with_get


def test_failing_fetch_reports_that_very_exception(fetch, capsys):
    error = Marked()
    Marked.shown.clear()

    def get(url):
        raise error

    fetch(get)
    assert guid.fetch_guide("https://guide") == FALLBACK
    assert Marked.shown == [error]
    assert capsys.readouterr().out == REPORT + " marked failure\n"


def test_fetch_result_without_the_attribute_reports_the_attribute_error(fetch, capsys):
    fetch(lambda url: object())
    assert guid.fetch_guide("https://guide") == FALLBACK
    assert capsys.readouterr().out == REPORT + " 'object' object has no attribute 'text'\n"


def test_fetch_gets_the_argument_and_returns_the_attribute_itself(fetch):
    text = object()
    seen = []
    fetch(lambda url: seen.append(url) or types.SimpleNamespace(text=text))
    assert guid.fetch_guide(url=42) is text
    assert seen == [42]


class InterruptedText:
    @property
    def text(self):
        raise Interrupt("stop")


@pytest.mark.parametrize("get, line", [
    (lambda url: (_ for _ in ()).throw(Interrupt("stop")), 10),
    (lambda url: (_ for _ in ()).throw(KeyboardInterrupt()), 10),
    (lambda url: InterruptedText(), 11),
], ids=["fetch", "keyboard", "attribute"])
def test_exceptions_outside_the_family_pass(fetch, capsys, get, line):
    fetch(get)
    with pytest.raises((Interrupt, KeyboardInterrupt)) as info:
        guid.fetch_guide("https://guide")
    assert entries(info.value) == at("fetch_guide", line)
    assert capsys.readouterr().out == ""


def test_failing_report_leaves_at_its_line(fetch, monkeypatch):
    class Closed:
        def write(self, text):
            raise OSError("stdout closed")

    def get(url):
        raise Boom("fetch")

    fetch(get)
    monkeypatch.setattr(sys, "stdout", Closed())
    with pytest.raises(OSError) as info:
        guid.fetch_guide("https://guide")
    assert entries(info.value) == at("fetch_guide", 14)
    assert isinstance(info.value.__context__, Boom)
    assert entries(info.value.__context__) == at("fetch_guide", 10)


def test_report_builtin_is_fixed_at_import(fetch, monkeypatch, capsys):
    import builtins
    monkeypatch.setattr(builtins, "print", lambda *a, **k: None)
    fetch(lambda url: object())
    assert guid.fetch_guide("https://guide") == FALLBACK
    assert capsys.readouterr().out.startswith(REPORT)


# --- the guide window ----------------------------------------------------------


@pytest.fixture
def window():
    guide_window.reset()
    yield guide_window
    guide_window.reset()


def shown(window_module):
    return [(w.title, w.url, w.width, w.height, w.shown) for w in window_module.windows]


@pytest.mark.parametrize("call, size", [
    (lambda: guid.show_guide_process("http://talvora.example/guide"), (1000, 1000)),
    (lambda: guid.show_guide_process("http://talvora.example/guide", 800, 600), (800, 600)),
    (lambda: guid.show_guide_process(height=600, url="http://talvora.example/guide"), (1000, 600)),
    (lambda: guid.show_guide_process("http://talvora.example/guide", width=1.5), (1.5, 1000)),
])
def test_show_guide_process_shows_the_secure_address(window, call, size):
    assert call() is None
    assert shown(window) == [(TITLE, "https://talvora.example/guide", *size, True)]
    assert window.starts == 1


def test_show_guide_process_call_shape(monkeypatch):
    calls = []
    fake = types.SimpleNamespace(
        create_window=lambda *a, **k: calls.append(("create_window", a, k)),
        start=lambda *a, **k: calls.append(("start", a, k)))
    monkeypatch.setattr(guid, "talvora_host", types.SimpleNamespace(guide_window=fake))
    guid.show_guide_process("https://a", 800, 600)
    assert calls == [("create_window", (TITLE, "https://a"), {"width": 800, "height": 600}), ("start", (), {})]


class Address(str):
    """A text whose transform is recorded."""
    calls = []

    def replace(self, *args):
        Address.calls.append(args)
        return "transformed"


def test_the_transform_is_one_replace_with_two_texts(window):
    Address.calls.clear()
    guid.show_guide_process(Address("x"))
    assert Address.calls == [("http://", "https://")]
    assert shown(window)[0][1] == "transformed"


@pytest.mark.parametrize("url", [None, 5, b"http://x"], ids=["none", "number", "bytes"])
def test_first_argument_without_the_transform_fails_at_19(window, url):
    with pytest.raises((AttributeError, TypeError)) as info:
        guid.show_guide_process(url)
    assert entries(info.value) == at("show_guide_process", 19)
    assert window.windows == [] and window.starts == 0


@pytest.mark.parametrize("operation, line", [("create_window", 20), ("start", 21)])
def test_failing_window_operations(window, monkeypatch, operation, line):
    def fail(*args, **kwargs):
        raise Boom(operation)

    monkeypatch.setattr(window, operation, fail)
    with pytest.raises(Boom) as info:
        guid.show_guide_process("https://x")
    assert entries(info.value) == at("show_guide_process", line)
    assert window.starts == 0


@pytest.mark.parametrize("call, text", [
    (lambda: guid.fetch_guide(), "fetch_guide() takes exactly 1 positional argument (0 given)"),
    (lambda: guid.fetch_guide("a", "b"), "fetch_guide() takes exactly 1 positional argument (2 given)"),
    (lambda: guid.show_guide_process("a", 1, 2, 3),
     "show_guide_process() takes at most 3 positional arguments (4 given)"),
    (lambda: guid.show_guide(), "show_guide() takes at least 1 positional argument (0 given)"),
    (lambda: guid.show_guide("a", 1, 2, 3), "show_guide() takes at most 3 positional arguments (4 given)"),
    (lambda: guid.show_guide("a", url="b"), "show_guide() got multiple values for keyword argument 'url'"),
])
def test_argument_errors(window, call, text):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == text
    assert window.windows == []


# --- the browser, through BROWSER ----------------------------------------------


@pytest.fixture
def browser(tmp_path):
    """A recording command for the BROWSER setting: each run appends its
    arguments to a log. Returns the settings for a child interpreter."""
    log = tmp_path / "browser.log"
    command = tmp_path / "record-browser"
    command.write_text(f"#!{sys.executable}\n"
                       "import json, os, sys\n"
                       "with open(os.environ['GUIDE_BROWSER_LOG'], 'a') as out:\n"
                       "    out.write(json.dumps(sys.argv[1:]) + '\\n')\n")
    command.chmod(command.stat().st_mode | stat.S_IXUSR)
    return {"BROWSER": str(command), "GUIDE_BROWSER_LOG": str(log)}


def test_show_guide_hands_the_secure_address_to_the_browser(browser, tmp_path):
    result = run_python("""
        import json, os
        from talvora_lib.account import guid
        results = [
            guid.show_guide("http://talvora.example/guide?p=1"),
            guid.show_guide("http://talvora.example/guide?p=1", 800, 600),
            guid.show_guide("http://talvora.example/guide?p=1", height=5),
            guid.show_guide(url="https://already.example/secure"),
        ]
        with open(os.environ["GUIDE_BROWSER_LOG"]) as log:
            report({"results": results, "log": [json.loads(line) for line in log]})
    """, tmp_path, env=browser)
    assert result["results"] == [None] * 4
    assert result["log"] == [["https://talvora.example/guide?p=1"]] * 3 + [["https://already.example/secure"]]


def test_show_guide_failures(browser, tmp_path):
    result = run_python("""
        import os
        from support.modules import GUID
        from talvora_lib.account import guid

        class Odd(str):
            def replace(self, *args):
                return 5   # not a text: the browser's own command line refuses it

        rows = {}
        for name, url in (("no-transform", None), ("not-a-text", Odd("x"))):
            try:
                guid.show_guide(url)
            except Exception as exc:
                rows[name] = [type(exc).__name__, GUID.entries(exc)]
        rows["browser-ran"] = os.path.exists(os.environ["GUIDE_BROWSER_LOG"])
        report(rows)
    """, tmp_path, env=browser)
    assert result == {
        "no-transform": ["AttributeError", [list(GUID.entry("show_guide", 24))]],
        "not-a-text": ["TypeError", [list(GUID.entry("show_guide", 25))]],
        "browser-ran": False,
    }


# --- module load ---------------------------------------------------------------


def test_missing_report_builtin_fails_the_load(tmp_path):
    result = run_python("""
        import builtins
        from support.modules import GUID
        kept = builtins.print
        del builtins.print
        try:
            import talvora_lib.account.guid
        except NameError as exc:
            failure = [str(exc), GUID.entries(exc)]
        builtins.print = kept
        import talvora_lib.account.guid as guid
        report({"failure": failure, "loaded": callable(guid.fetch_guide)})
    """, tmp_path)
    assert result == {"failure": ["name 'print' is not defined", [list(GUID.init_entry(1))]],
                      "loaded": True}


@pytest.mark.parametrize("module, line", [
    ("talvora_host.guide_window", 3), ("webbrowser", 4), ("requests", 5), ("typing", 6)])
def test_failing_import_fails_the_load_at_its_line(tmp_path, module, line):
    result = run_python(f"""
        import sys
        import requests, webbrowser, talvora_host.guide_window   # loaded before one is blocked
        from support.modules import GUID
        kept = sys.modules[{module!r}]
        sys.modules[{module!r}] = None
        try:
            import talvora_lib.account.guid
        except ImportError as exc:
            failure = [type(exc).__name__, GUID.entries(exc)]
        sys.modules[{module!r}] = kept
        import talvora_lib.account.guid as guid
        report({{"failure": failure, "loaded": callable(guid.show_guide)}})
    """, tmp_path)
    assert result == {"failure": ["ModuleNotFoundError", [list(GUID.init_entry(line))]],
                      "loaded": True}
