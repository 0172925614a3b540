"""Keyword names a binding must handle: the host's fast call of a function
object, with names the interpreter itself never makes (names that are not
texts), and a name that must not be compared through its own __eq__."""

import ctypes
import platform
import sys

import pytest

# The fast call's slot is read from the type object's layout.
needs_layout = pytest.mark.skipif(
    sys.version_info[:2] != (3, 10) or platform.machine() != "x86_64",
    reason="reads the type object's layout of CPython 3.10 on x86-64")

_VECTORCALL_OFFSET = 56  # tp_vectorcall_offset in PyTypeObject, 3.10 on x86-64
_HAVE_VECTORCALL = 1 << 11


def vectorcall(function):
    """call(args, kwnames): the last len(kwnames) args go by those names."""
    assert type(function).__flags__ & _HAVE_VECTORCALL, "function type offers no vectorcall"
    offset = ctypes.c_ssize_t.from_address(id(type(function)) + _VECTORCALL_OFFSET).value
    address = ctypes.c_void_p.from_address(id(function) + offset).value
    fast = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object, ctypes.c_void_p, ctypes.c_size_t,
                             ctypes.py_object)(address)

    def call(args, kwnames):
        stack = (ctypes.py_object * max(1, len(args)))(*args)
        return fast(function, ctypes.cast(stack, ctypes.c_void_p), len(args) - len(kwnames), kwnames)

    return call


class KeywordName(str):
    """A keyword name equal to a parameter name but another object; its own
    comparison must not be used."""

    def __eq__(self, other):
        raise AssertionError("compared through __eq__")

    __hash__ = str.__hash__
