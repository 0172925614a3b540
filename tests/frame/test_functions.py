"""Function objects of the frame: what the host reads from them, their code
records, their own attributes, and how they bind as methods."""

import pytest

from support.modules import FRAME_PROBE
from talvora_lib import frame_probe as probe

FUNCTION = type(probe.one)
MANY_PARAMS = tuple(f"p{i}" for i in range(1, 13))

FUNCTIONS = [
    # (object, qualname, parameters, locals, def line, defaults, doc)
    (probe.no_params, "no_params", (), (), 7, None, None),
    (probe.one, "one", ("value",), (), 10, None, None),
    (probe.defaults, "defaults", ("first", "second", "third", "fourth"), (), 13, ("c", None),
     "Gives its parameters back."),
    (probe.many, "many", MANY_PARAMS, tuple(f"l{i}" for i in range(1, 13)), 17, (10, 11, 12), None),
    (probe.captured, "captured", ("items", *(f"v{i}" for i in range(1, 11))), (), 32, None, None),
    (probe.fails, "fails", ("action",), ("value",), 35, None, None),
    (probe.guarded, "guarded", ("action", "fallback"), ("e",), 42, None, None),
    (probe.within, "within", ("manager", "action"), ("value",), 48, None, None),
    (probe.total, "total", ("items", "step"), ("result", "item"), 60, None, None),
    (probe.swapped, "swapped", ("pair",), ("first", "second"), 72, None, None),
    (probe.setting, "setting", ("name",), (), 87, None, None),
    (probe.kept, "kept", ("words", "keep"), (), 92, None, None),
    (probe.base_of, "base_of", ("holder", "fallback"), ("base",), 119, None, None),
    (probe.gather, "gather", ("items", "target", "wanted"), ("item",), 126, None, None),
    (probe.until, "until", ("items", "stop"), ("seen", "item"), 145, None, None),
    (probe.values_until, "values_until", ("mapping", "stop"), ("seen", "key", "value"), 153, None, None),
    (probe.added_up, "added_up", ("start", "pieces"), ("seen", "current", "piece"), 161, None, None),
    (probe.first_marked, "first_marked", ("s", "marks", "more"), (), 173, None, None),
    (probe.counted, "counted", ("text", "lower", "upper"), (), 176, None, None),
    (probe.compared, "compared", ("a", "b"), (), 179, None, None),
    (probe.Probe.__init__, "Probe.__init__", ("self", "value"), (), 77, None, None),
    (probe.Probe.method, "Probe.method", ("self", "first", "second"), (), 80, (2,), None),
    (probe.Watcher.notes, "Watcher.notes", ("self", "text"), (), 99, None, None),
    (probe.Watcher.pause, "Watcher.pause", ("self", "seconds"), (), 105, None, None),
    (probe.Watcher.watch, "Watcher.watch", ("self", "span"), ("mark",), 109, None, None),
]


@pytest.mark.parametrize("f, qualname, params, names, line, defaults, doc", FUNCTIONS,
                         ids=[row[1] for row in FUNCTIONS])
def test_function_attributes(f, qualname, params, names, line, defaults, doc):
    name = qualname.rpartition(".")[2]
    assert type(f) is FUNCTION
    assert (f.__name__, f.__qualname__, f.__module__, f.__doc__) == (name, qualname, FRAME_PROBE.dotted_name, doc)
    assert (f.__defaults__, f.__kwdefaults__, f.__closure__, f.__annotations__) == (defaults, None, None, {})
    assert f.__globals__ is vars(probe)
    assert repr(f).startswith(f"<function {qualname} at 0x")


@pytest.mark.parametrize("f, qualname, params, names, line, defaults, doc", FUNCTIONS,
                         ids=[row[1] for row in FUNCTIONS])
def test_code_records(f, qualname, params, names, line, defaults, doc):
    code = f.__code__
    assert code.co_varnames == params + names
    assert (code.co_argcount, code.co_posonlyargcount, code.co_kwonlyargcount) == (len(params), 0, 0)
    assert code.co_nlocals == len(params) + len(names)
    assert (code.co_name, code.co_filename, code.co_firstlineno) == (
        qualname.rpartition(".")[2], FRAME_PROBE.file, line)
    assert code.co_flags & 0x3 == 0x3  # CO_OPTIMIZED | CO_NEWLOCALS
    assert (code.co_freevars, code.co_cellvars) == ((), ())
    assert f.__code__ is code  # made once


def test_the_attribute_dict_is_the_function_own(monkeypatch):
    monkeypatch.setattr(probe.one, "marker", 1, raising=False)
    assert probe.one.__dict__ == {"marker": 1}
    assert probe.one.marker == 1
    assert probe.defaults.__dict__ == {}


def test_annotations_are_kept_once_made():
    annotations = probe.spelled.__annotations__
    annotations["first"] = str
    assert probe.spelled.__annotations__ is annotations


@pytest.mark.parametrize("attribute", ["__name__", "__qualname__", "__code__", "__defaults__", "__globals__"])
def test_the_described_attributes_are_read_only(attribute):
    with pytest.raises(AttributeError):
        setattr(probe.one, attribute, getattr(probe.one, attribute))


def test_methods_bind_through_instances_and_not_through_the_class():
    p = probe.Probe("v")
    bound = p.method
    assert bound.__self__ is p and bound.__func__ is vars(probe.Probe)["method"]
    assert probe.Probe.method is vars(probe.Probe)["method"]
    assert bound == p.method
    assert bound("a") == (p, "a", 2)
    assert probe.Probe.method(p, "a", second=3) == (p, "a", 3)
    assert FUNCTION.__get__(probe.one, None, probe.Probe) is probe.one


def test_a_function_is_weakly_referable():
    import weakref

    ref = weakref.ref(probe.one)
    assert ref() is probe.one
