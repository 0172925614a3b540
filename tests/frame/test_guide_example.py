"""The frame guide's worked example (tests/frame_module/guide_example.cpp)
against the Python source its header comment gives: the same results and
reports, and the frame's traceback rows."""

import logging
import os
import re
import types

import pytest

from support.modules import ModuleUnderTest
from talvora_lib import guide_example

EXAMPLE = ModuleUnderTest("talvora_lib.guide_example", "talvora_lib\\\\guide_example")
_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_SOURCE_FILE = os.path.join(_ROOT, "tests", "frame_module", "guide_example.cpp")


def plain_source():
    """The numbered Python source in the example's header comment."""
    lines = {}
    with open(_SOURCE_FILE, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#include"):
                break
            found = re.match(r"^//\s*(\d+)  ?(.*)$", line.rstrip("\n"))
            if found:
                lines[int(found.group(1))] = found.group(2)
    return "\n".join(lines.get(n, "") for n in range(1, max(lines) + 1)) + "\n"


@pytest.fixture
def plain():
    module = types.ModuleType("plain_guide_example")
    exec(compile(plain_source(), "plain_guide_example", "exec"), module.__dict__)
    return module


class Warnings(logging.Handler):
    def __init__(self):
        super().__init__()
        self.texts = []

    def emit(self, record):
        self.texts.append(record.getMessage())


@pytest.fixture
def warnings():
    handler = Warnings()
    logger = logging.getLogger("counted")
    logger.addHandler(handler)
    yield handler.texts
    logger.removeHandler(handler)


def test_the_source_in_the_comment_is_the_module_it_describes(plain):
    assert plain.LIMIT == guide_example.LIMIT == 3
    assert [n for n in vars(plain.Counter) if not n.startswith("__") or n == "__init__"] == \
        [n for n in vars(guide_example.Counter) if not n.startswith("__") or n == "__init__"]
    assert guide_example.Counter.__init__.__defaults__ == plain.Counter.__init__.__defaults__ == (0,)
    for name, line in [("__init__", 8), ("add_all", 13)]:
        assert getattr(guide_example.Counter, name).__code__.co_firstlineno == line
    assert guide_example.short_words.__code__.co_firstlineno == 21


@pytest.mark.parametrize("start, items", [
    (0, ["1", "2", "3.5"]),
    (10, ["1", "x", "[", "2"]),
    (0, []),
    (None, ["1"]),  # None += 1 fails inside the try: reported and skipped
])
def test_add_all_counts_and_reports_what_it_skips(plain, warnings, start, items):
    expected = plain.Counter("counted", start).add_all(items)
    reported = list(warnings)
    warnings.clear()
    assert guide_example.Counter("counted", start).add_all(items) == expected
    assert warnings == reported
    assert len(reported) == sum(1 for item in items if item in ("x", "[")) + (start is None)


@pytest.mark.parametrize("words, limit", [
    (["a", "abcd", "abc", ""], 3),
    (["a", "abcd", "abc", ""], 1),
    ((w for w in ["ab", "abcdef"]), 3),
])
def test_short_words_reads_the_limit_at_each_use(plain, monkeypatch, words, limit):
    words = list(words)
    monkeypatch.setattr(guide_example, "LIMIT", limit)
    plain.LIMIT = limit
    assert guide_example.short_words(words) == plain.short_words(words)


class Sized:
    """A word whose length is recorded when taken, and may fail."""

    def __init__(self, log, fails):
        self.log, self.fails = log, fails

    def __len__(self):
        self.log.append("len")
        if self.fails:
            raise LookupError("no length")
        return 2


@pytest.mark.parametrize("word, error", [
    (lambda log: 1, TypeError),
    (lambda log: Sized(log, fails=False), NameError),
    (lambda log: Sized(log, fails=True), LookupError),
], ids=["no-len", "len-then-unbound", "len-fails"])
def test_the_length_is_taken_before_the_limit_is_read(plain, monkeypatch, word, error):
    monkeypatch.delattr(guide_example, "LIMIT")
    del plain.LIMIT
    seen = []
    for module in (guide_example, plain):
        log = []
        with pytest.raises(error) as caught:
            module.short_words([word(log)])
        seen.append((str(caught.value), log))
    assert seen[0] == seen[1]


@pytest.mark.parametrize("call, error, rows", [
    (lambda m: m.Counter("counted").add_all(5), "'int' object is not iterable",
     [("Counter.add_all", 14)]),
    (lambda m: m.short_words([1]), "object of type 'int' has no len()",
     [("short_words", 22), ("genexpr", 22)]),
])
def test_failures_leave_with_the_frame_entries(plain, call, error, rows):
    with pytest.raises(TypeError, match=re.escape(error)) as caught:
        call(guide_example)
    assert EXAMPLE.entries(caught.value) == [
        ("genexpr", EXAMPLE.file, line) if name == "genexpr" else EXAMPLE.entry(name, line) for name, line in rows]
    with pytest.raises(TypeError, match=re.escape(error)):
        call(plain)


def test_exceptions_outside_the_common_family_pass_the_handler(warnings):
    class Interrupting(str):
        def __str__(self):
            raise KeyboardInterrupt

    counter = guide_example.Counter("counted")
    counter.logger = types.SimpleNamespace(warning=lambda text: (_ for _ in ()).throw(KeyboardInterrupt()))
    with pytest.raises(KeyboardInterrupt) as caught:
        counter.add_all(["x"])
    assert EXAMPLE.entries(caught.value) == [EXAMPLE.entry("Counter.add_all", 18)]


def test_the_guide_shows_the_example_as_it_is():
    with open(os.path.join(_ROOT, "talvora_lib", "frame", "README.md"), encoding="utf-8") as f:
        guide = f.read()
    shown = re.search(r"<!-- guide_example.cpp: begin -->\n```cpp\n(.*?)```\n<!-- guide_example.cpp: end -->",
                      guide, re.S)
    with open(_SOURCE_FILE, encoding="utf-8") as f:
        assert shown is not None and shown.group(1) == f.read()


def _signatures(cell):
    """The name(parameters) pieces of a table cell's code spans."""
    for span in re.findall(r"`([^`]*)`", cell):
        for found in re.finditer(r"\b(\w+)\(", span):
            depth, end = 0, found.end() - 1
            for end in range(found.end() - 1, len(span)):
                depth += {"(": 1, ")": -1}.get(span[end], 0)
                if depth == 0:
                    break
            yield found.group(1) + span[found.end() - 1:end + 1]


def test_the_guide_gives_each_operation_as_its_header_declares_it():
    with open(os.path.join(_ROOT, "talvora_lib", "frame", "README.md"), encoding="utf-8") as f:
        guide = f.read()
    table = guide.split("## The operations, with their signatures", 1)[1].split("\n## ", 1)[0]
    rows = [line.split(" | ") for line in table.splitlines() if line.startswith("| ") and ".hpp" in line]
    assert len(rows) > 50
    missing = []
    for header, signature, *_ in rows:
        with open(os.path.join(_ROOT, "talvora_lib", "frame", header.strip("| ")), encoding="utf-8") as f:
            declared = " ".join(f.read().split())
        missing += [(header, s) for s in _signatures(signature) if s not in declared]
    assert missing == []
