"""Argument binding: positions, keywords and defaults, and every TypeError
the frame raises for a call that does not fit, with its entry."""

import pytest

from support.fast_call import KeywordName, needs_layout, vectorcall
from support.modules import FRAME_PROBE
from talvora_lib import frame_probe as probe

Probe = probe.Probe


def _entry(name, line):
    return [FRAME_PROBE.entry(name, line)]


ONE = _entry("one", 10)
DEFAULTS = _entry("defaults", 13)
MANY = _entry("many", 17)
INIT = _entry("Probe.__init__", 77)
METHOD = _entry("Probe.method", 80)
NINE = list(range(1, 10))

REFUSED = [
    # A function without parameters refuses anything before it is entered.
    (lambda p: probe.no_params(1), "no_params() takes no arguments (1 given)", []),
    (lambda p: probe.no_params(1, 2, 3), "no_params() takes no arguments (3 given)", []),
    (lambda p: probe.no_params(a=1), "no_params() takes no keyword arguments", []),
    (lambda p: probe.no_params(1, a=1), "no_params() takes no keyword arguments", []),
    # one(value)
    (lambda p: probe.one(), "one() takes exactly 1 positional argument (0 given)", ONE),
    (lambda p: probe.one(1, 2), "one() takes exactly 1 positional argument (2 given)", ONE),
    (lambda p: probe.one(other=1), "one() takes exactly 1 positional argument (0 given)", ONE),
    (lambda p: probe.one(1, value=2), "one() got multiple values for keyword argument 'value'", ONE),
    (lambda p: probe.one(value=1, other=2), "one() got an unexpected keyword argument 'other'", ONE),
    (lambda p: probe.one(1, 2, value=3), "one() takes exactly 1 positional argument (2 given)", ONE),
    # defaults(first, second, third="c", fourth=None)
    (lambda p: probe.defaults(), "defaults() takes at least 2 positional arguments (0 given)", DEFAULTS),
    (lambda p: probe.defaults(1), "defaults() takes at least 2 positional arguments (1 given)", DEFAULTS),
    (lambda p: probe.defaults(1, 2, 3, 4, 5), "defaults() takes at most 4 positional arguments (5 given)", DEFAULTS),
    (lambda p: probe.defaults(first=1), "defaults() takes at least 2 positional arguments (1 given)", DEFAULTS),
    (lambda p: probe.defaults(second=2), "defaults() takes at least 2 positional arguments (0 given)", DEFAULTS),
    (lambda p: probe.defaults(1, third=3), "defaults() takes at least 2 positional arguments (1 given)", DEFAULTS),
    (lambda p: probe.defaults(1, 2, 3, third=4),
     "defaults() got multiple values for keyword argument 'third'", DEFAULTS),
    (lambda p: probe.defaults(1, 2, fourth=4, first=1),
     "defaults() got multiple values for keyword argument 'first'", DEFAULTS),
    (lambda p: probe.defaults(1, 2, fifth=5), "defaults() got an unexpected keyword argument 'fifth'", DEFAULTS),
    # many(p1, ..., p9, p10=10, p11=11, p12=12)
    (lambda p: probe.many(*NINE[:8]), "many() takes at least 9 positional arguments (8 given)", MANY),
    (lambda p: probe.many(*range(13)), "many() takes at most 12 positional arguments (13 given)", MANY),
    (lambda p: probe.many(*NINE[:8], p10=10), "many() takes at least 9 positional arguments (8 given)", MANY),
    (lambda p: probe.many(*NINE, p9=9), "many() got multiple values for keyword argument 'p9'", MANY),
    (lambda p: probe.many(*NINE, p13=13), "many() got an unexpected keyword argument 'p13'", MANY),
    # Methods: the instance counts in every number.
    (lambda p: Probe(), "__init__() takes exactly 2 positional arguments (1 given)", INIT),
    (lambda p: Probe(1, 2), "__init__() takes exactly 2 positional arguments (3 given)", INIT),
    (lambda p: p.method(), "method() takes at least 2 positional arguments (1 given)", METHOD),
    (lambda p: Probe.method(), "method() takes at least 2 positional arguments (0 given)", METHOD),
    (lambda p: p.method(1, 2, 3), "method() takes at most 3 positional arguments (4 given)", METHOD),
    (lambda p: p.method(second=2), "method() takes at least 2 positional arguments (1 given)", METHOD),
    (lambda p: p.method(1, self=p), "method() got multiple values for keyword argument 'self'", METHOD),
    (lambda p: Probe.method(first=1, self=p, bogus=0), "method() got an unexpected keyword argument 'bogus'", METHOD),
    # A mapping with a key that is not a text never reaches the function.
    (lambda p: probe.one(**{1: 2}), "keywords must be strings", []),
    (lambda p: probe.no_params(**{1: 2}), "keywords must be strings", []),
]


@pytest.fixture
def p():
    return Probe("made")


@pytest.mark.parametrize("call, message, entries", REFUSED)
def test_a_call_that_does_not_fit_is_refused(p, call, message, entries):
    with pytest.raises(TypeError) as info:
        call(p)
    assert (str(info.value), FRAME_PROBE.entries(info.value)) == (message, entries)


@pytest.mark.parametrize("args, kwargs, expected", [
    ((1, 2), {}, (1, 2, "c", None)),
    ((1, 2, 3), {}, (1, 2, 3, None)),
    ((1, 2, 3, 4), {}, (1, 2, 3, 4)),
    ((1,), {"second": 2}, (1, 2, "c", None)),
    ((), {"second": 2, "first": 1}, (1, 2, "c", None)),
    ((1, 2), {"fourth": 4}, (1, 2, "c", 4)),
    ((), {"fourth": 4, "third": 3, "second": 2, "first": 1}, (1, 2, 3, 4)),
    # Names made at run time, and names that are str subclasses.
    ((), {"".join(["fi", "rst"]): 1, KeywordName("second"): 2}, (1, 2, "c", None)),
])
def test_parameters_bind_by_position_keyword_and_default(args, kwargs, expected):
    assert probe.defaults(*args, **kwargs) == expected


def test_defaults_are_the_same_objects_each_call():
    first, second = probe.defaults(1, 2), probe.defaults(3, 4)
    assert first[2] is second[2] is probe.defaults.__defaults__[0]


# --- a function with twelve parameters and twelve locals -----------------------

@pytest.mark.parametrize("args, kwargs, expected", [
    (NINE, {}, "1/2/3/4/5/6/7/8/9/10/11/12"),
    (range(101, 113), {}, "/".join(map(str, range(101, 113)))),
    ((), {f"p{i}": i for i in range(12, 0, -1)}, "1/2/3/4/5/6/7/8/9/10/11/12"),
    (NINE[:5], {"p9": "i", "p8": "h", "p7": "g", "p6": "f", "p12": "l"}, "1/2/3/4/5/f/g/h/i/10/11/l"),
    (NINE + ["j", "k"], {}, "1/2/3/4/5/6/7/8/9/j/k/12"),
])
def test_many_parameters_bind(args, kwargs, expected):
    assert probe.many(*args, **kwargs) == expected


def test_many_parameters_reach_their_locals_in_order(monkeypatch):
    seen = []
    monkeypatch.setattr(probe, "stamp", lambda value: seen.append(value) or f"<{value}>")
    assert probe.many(*"abcdefghi", p11="k") == "<a>/<b>/<c>/<d>/<e>/<f>/<g>/<h>/<i>/<10>/<k>/<12>"
    assert seen == [*"abcdefghi", 10, "k", 12]


@pytest.mark.parametrize("failing", range(1, 13))
def test_each_of_the_twelve_locals_fails_at_its_own_line(monkeypatch, failing):
    def stamp(value):
        if value == failing:
            raise LookupError(value)
        return value

    monkeypatch.setattr(probe, "stamp", stamp)
    with pytest.raises(LookupError) as info:
        probe.many(*NINE)
    assert FRAME_PROBE.entries(info.value) == [FRAME_PROBE.entry("many", 17 + failing)]


def test_many_names_its_parameters_and_locals_in_the_code_record():
    code = probe.many.__code__
    params = tuple(f"p{i}" for i in range(1, 13))
    assert code.co_varnames == params + tuple(f"l{i}" for i in range(1, 13))
    assert (code.co_argcount, code.co_nlocals) == (12, 24)
    assert probe.many.__defaults__ == (10, 11, 12)


# --- the fast call, with kwnames the interpreter never makes ------------------------

@needs_layout
@pytest.mark.parametrize("function, args, kwnames, message, entries", [
    (lambda: probe.one, ("a", 5), (1,), "one() keywords must be strings", ONE),
    (lambda: probe.defaults, (1, 2, 5), (b"x",), "defaults() keywords must be strings", DEFAULTS),
    # A name that is not a text is refused before a repeated one is looked at.
    (lambda: probe.defaults, (1, 2, 5, 6), (1, "first"), "defaults() keywords must be strings", DEFAULTS),
    (lambda: probe.no_params, (5,), (1,), "no_params() takes no keyword arguments", []),
])
def test_keyword_names_that_are_not_texts(function, args, kwnames, message, entries):
    with pytest.raises(TypeError) as info:
        vectorcall(function())(args, kwnames)
    assert (str(info.value), FRAME_PROBE.entries(info.value)) == (message, entries)


@needs_layout
def test_the_fast_call_binds_keywords():
    call = vectorcall(probe.defaults)
    assert call((2, 4, 1), ("second", "fourth", "first")) == (1, 2, "c", 4)


@pytest.mark.parametrize("call", [
    lambda: probe.one(*range(100000)),
    lambda: probe.one(**{f"k{i}": i for i in range(10000)}),
    lambda: probe.many(*range(20), **{f"k{i}": i for i in range(1000)}),
    lambda: probe.no_params(*range(100000)),
], ids=["positional", "keywords", "both", "no-params"])
def test_huge_argument_lists_are_refused(call):
    with pytest.raises(TypeError):
        call()
