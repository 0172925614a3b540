"""The modules under test, and the traceback rows and method tables read
from them, so that one set of helpers serves every module."""

import dataclasses
import os

_TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def tb_entries(exc):
    """The traceback of an exception as (code name, file name, line) rows,
    from the first entry after the test's own frames."""
    rows = []
    tb = exc.__traceback__
    while tb is not None:
        code = tb.tb_frame.f_code
        rows.append((code.co_name, code.co_filename, tb.tb_lineno))
        tb = tb.tb_next
    while rows and os.path.abspath(rows[0][1]).startswith(_TESTS + os.sep):
        rows.pop(0)
    return rows


def module_entries(exc, file):
    """The rows of a module's own entries (those naming its source-file
    text), checked to come first: nothing the module called added one
    before them."""
    rows = tb_entries(exc)
    ours = [row for row in rows if row[1] == file]
    assert rows[:len(ours)] == ours, rows
    return ours


@dataclasses.dataclass(frozen=True)
class ModuleUnderTest:
    """A module on the frame, as its traceback entries name it."""

    dotted_name: str  # "talvora_lib.voice_dictation.harkline"
    file: str  # the file text of its entries: two backslashes per separator, or a bare name

    @property
    def short_name(self):
        return self.dotted_name.rpartition(".")[2]

    @property
    def init_name(self):
        """The code name of the entries its module body adds."""
        return "init " + self.dotted_name

    def qualified(self, name):
        """The code name of a function's entries ("Class.method" for a method)."""
        return f"{self.dotted_name}.{name}"

    def entry(self, name, line):
        """One traceback row of a function or method of the module."""
        return (self.qualified(name), self.file, line)

    def init_entry(self, line):
        """One traceback row of the module body."""
        return (self.init_name, self.file, line)

    def genexpr_entry(self, line):
        """One traceback row of a generator expression of the module (its
        code name is the plain "genexpr", whatever function holds it)."""
        return ("genexpr", self.file, line)

    def entries(self, exc):
        """The rows of an exception's traceback that belong to the module."""
        return [row for row in tb_entries(exc) if row[1] == self.file]

    def leading_entries(self, exc):
        """The module's rows, checked to come first (see module_entries)."""
        return module_entries(exc, self.file)


HARKLINE = ModuleUnderTest("talvora_lib.voice_dictation.harkline", "talvora_lib\\\\voice_dictation\\\\harkline")
SUSURRA = ModuleUnderTest("talvora_lib.voice_dictation.susurra", "talvora_lib\\\\voice_dictation\\\\susurra")
# These name their entries by the bare module name.
RELAYGATE = ModuleUnderTest("talvora_lib.gpt.relaygate", "relaygate")
MEMBRIX = ModuleUnderTest("talvora_lib.account.membrix", "membrix")
GUID = ModuleUnderTest("talvora_lib.account.guid", "guid")
CIPHERETTE = ModuleUnderTest("talvora_lib.account.cipherette", "cipherette")
# The frame's test module (tests/frame_module), built by tools/test.sh only.
FRAME_PROBE = ModuleUnderTest("talvora_lib.frame_probe", "talvora_lib\\\\frame_probe")


def method_lines(cls):
    """The (name, def line) rows of the functions a class defines itself, in
    namespace order."""
    return [(name, value.__code__.co_firstlineno) for name, value in vars(cls).items()
            if hasattr(value, "__code__")]
