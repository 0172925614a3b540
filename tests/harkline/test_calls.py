"""The argument convention and the function objects of the module frame."""

import pytest

from support.fast_call import KeywordName, needs_layout, vectorcall
from support.modules import HARKLINE
from talvora_lib.voice_dictation import harkline

T = harkline.TencentStreamTranscriber
L = harkline.TencentSpeechRecognitionListener
FILE = HARKLINE.file


@pytest.fixture
def t():
    # An instance without running __init__: argument errors never reach the body.
    return T.__new__(T)


def _raised(call):
    with pytest.raises(TypeError) as info:
        call()
    return str(info.value), HARKLINE.entries(info.value)


def grp(*args, **kwargs):
    return harkline.get_resource_path(*args, **kwargs)


def erw(*args, **kwargs):
    return harkline.exec_replace_words(*args, **kwargs)


def gs(*args, **kwargs):
    return harkline.generate_silence(*args, **kwargs)


GRP = [(HARKLINE.qualified("get_resource_path"), FILE, 19)]
ERW = [(HARKLINE.qualified("exec_replace_words"), FILE, 315)]
SHL = [(HARKLINE.qualified("TencentStreamTranscriber.set_hotword_list"), FILE, 304)]
UPD = [(HARKLINE.qualified("TencentStreamTranscriber.update_sentences"), FILE, 249)]

ARGUMENT_ERRORS = [
    # get_resource_path(relative_path)
    (lambda t: grp(), "get_resource_path() takes exactly 1 positional argument (0 given)", GRP),
    (lambda t: grp("a", "b"), "get_resource_path() takes exactly 1 positional argument (2 given)", GRP),
    (lambda t: grp(path="a"), "get_resource_path() takes exactly 1 positional argument (0 given)", GRP),
    (lambda t: grp("a", relative_path="b"),
     "get_resource_path() got multiple values for keyword argument 'relative_path'", GRP),
    (lambda t: grp(relative_path="a", path="b"), "get_resource_path() got an unexpected keyword argument 'path'", GRP),
    (lambda t: grp("a", "b", relative_path="c"),
     "get_resource_path() takes exactly 1 positional argument (2 given)", GRP),
    (lambda t: grp("a", **{1: 2}), "keywords must be strings", None),
    # exec_replace_words(text, replace_map)
    (lambda t: erw("a"), "exec_replace_words() takes exactly 2 positional arguments (1 given)", ERW),
    (lambda t: erw(replace_map={}), "exec_replace_words() takes exactly 2 positional arguments (0 given)", ERW),
    (lambda t: erw(text="a"), "exec_replace_words() takes exactly 2 positional arguments (1 given)", ERW),
    (lambda t: erw("a", {}, None), "exec_replace_words() takes exactly 2 positional arguments (3 given)", ERW),
    (lambda t: erw("a", {}, text="b"), "exec_replace_words() got multiple values for keyword argument 'text'", ERW),
    (lambda t: erw("a", replace_map={}, words=1),
     "exec_replace_words() got an unexpected keyword argument 'words'", ERW),
    # generate_silence(): refused before it is entered
    (lambda t: gs(1), "generate_silence() takes no arguments (1 given)", []),
    (lambda t: gs(1, 2, 3), "generate_silence() takes no arguments (3 given)", []),
    (lambda t: gs(a=1), "generate_silence() takes no keyword arguments", []),
    (lambda t: gs(1, 2, a=1), "generate_silence() takes no keyword arguments", []),
    # set_hotword_list(self, hotwords, replacements), bound and through the class
    (lambda t: t.set_hotword_list(), "set_hotword_list() takes exactly 3 positional arguments (1 given)", SHL),
    (lambda t: t.set_hotword_list([]), "set_hotword_list() takes exactly 3 positional arguments (2 given)", SHL),
    (lambda t: t.set_hotword_list([], {}, 1), "set_hotword_list() takes exactly 3 positional arguments (4 given)", SHL),
    (lambda t: t.set_hotword_list(hotwords=[]), "set_hotword_list() takes exactly 3 positional arguments (2 given)", SHL),
    (lambda t: t.set_hotword_list(replacements={}),
     "set_hotword_list() takes exactly 3 positional arguments (1 given)", SHL),
    (lambda t: T.set_hotword_list(t, hotwords=[]),
     "set_hotword_list() takes exactly 3 positional arguments (2 given)", SHL),
    (lambda t: T.set_hotword_list(hotwords=[], replacements={}),
     "set_hotword_list() takes exactly 3 positional arguments (0 given)", SHL),
    (lambda t: T.set_hotword_list(), "set_hotword_list() takes exactly 3 positional arguments (0 given)", SHL),
    (lambda t: t.set_hotword_list([], {}, self=t),
     "set_hotword_list() got multiple values for keyword argument 'self'", SHL),
    (lambda t: t.set_hotword_list([], hotwords=[]),
     "set_hotword_list() takes exactly 3 positional arguments (2 given)", SHL),
    (lambda t: t.set_hotword_list([], {}, hotwords=[]),
     "set_hotword_list() got multiple values for keyword argument 'hotwords'", SHL),
    (lambda t: t.set_hotword_list([], replacements={}, bogus=1),
     "set_hotword_list() got an unexpected keyword argument 'bogus'", SHL),
    (lambda t: t.set_hotword_list([], {}, **{2: 3}), "keywords must be strings", None),
    # update_sentences(self, index, text, is_final=False)
    (lambda t: t.update_sentences(), "update_sentences() takes at least 3 positional arguments (1 given)", UPD),
    (lambda t: t.update_sentences(0), "update_sentences() takes at least 3 positional arguments (2 given)", UPD),
    (lambda t: t.update_sentences(0, "a", True, 1),
     "update_sentences() takes at most 4 positional arguments (5 given)", UPD),
    (lambda t: t.update_sentences(index=0), "update_sentences() takes at least 3 positional arguments (2 given)", UPD),
    (lambda t: t.update_sentences(text="a", is_final=True),
     "update_sentences() takes at least 3 positional arguments (1 given)", UPD),
    (lambda t: T.update_sentences(), "update_sentences() takes at least 3 positional arguments (0 given)", UPD),
    (lambda t: T.update_sentences(index=0, text="a"),
     "update_sentences() takes at least 3 positional arguments (0 given)", UPD),
    (lambda t: t.update_sentences(0, "a", True, is_final=False),
     "update_sentences() got multiple values for keyword argument 'is_final'", UPD),
    (lambda t: t.update_sentences(0, "a", final=True),
     "update_sentences() got an unexpected keyword argument 'final'", UPD),
    # Other methods: the instance counts in every number.
    (lambda t: t.start(1), "start() takes exactly 1 positional argument (2 given)",
     [(HARKLINE.qualified("TencentStreamTranscriber.start"), FILE, 99)]),
    (lambda t: L.on_fail(t), "on_fail() takes exactly 2 positional arguments (1 given)",
     [(HARKLINE.qualified("TencentSpeechRecognitionListener.on_fail"), FILE, 57)]),
]


@pytest.mark.parametrize("call, message, entries", ARGUMENT_ERRORS)
def test_argument_errors(t, call, message, entries):
    text, rows = _raised(lambda: call(t))
    assert text == message
    if entries is not None:
        assert rows == entries


def test_an_argument_error_entry_has_the_module_namespace_as_globals():
    with pytest.raises(TypeError) as info:
        harkline.get_resource_path()
    tb = info.value.__traceback__
    while tb.tb_frame.f_code.co_filename != FILE:
        tb = tb.tb_next
    assert tb.tb_frame.f_globals is vars(harkline)
    assert tb.tb_next is None


class RecordingRe:
    """Stands in for `re`: records what replacement is asked for."""
    IGNORECASE = 2

    def __init__(self):
        self.subs = []

    def escape(self, word):
        return word

    def compile(self, joined, flags):
        re_ = self

        class Pattern:
            def sub(self, key, text):
                re_.subs.append((joined, key, text))
                return f"<{key}>"

        return Pattern()


@pytest.mark.parametrize("args, kwargs", [
    (("text", {"K": ["w"]}), {}),
    (("text",), {"replace_map": {"K": ["w"]}}),
    ((), {"replace_map": {"K": ["w"]}, "text": "text"}),
    ((), {"".join(["te", "xt"]): "text", KeywordName("replace_map"): {"K": ["w"]}}),
])
def test_keywords_bind_by_name(monkeypatch, args, kwargs):
    fake = RecordingRe()
    monkeypatch.setattr(harkline, "re", fake)
    assert harkline.exec_replace_words(*args, **kwargs) == "<K>"
    assert fake.subs == [("w", "K", "text")]


@needs_layout
@pytest.mark.parametrize("function, args, kwnames, message, entries", [
    (lambda: harkline.get_resource_path, ("a", 5), (1,), "get_resource_path() keywords must be strings", GRP),
    (lambda: harkline.exec_replace_words, ("a", {}, 5), (b"x",), "exec_replace_words() keywords must be strings", ERW),
    # A non-text name is refused before a repeated one is looked at.
    (lambda: harkline.exec_replace_words, ("a", {}, 5, 6), (1, "text"),
     "exec_replace_words() keywords must be strings", ERW),
    (lambda: harkline.generate_silence, (5,), (1,), "generate_silence() takes no keyword arguments", []),
])
def test_non_text_keyword_names_through_the_fast_call(function, args, kwnames, message, entries):
    call = vectorcall(function())
    text, rows = _raised(lambda: call(args, kwnames))
    assert (text, rows) == (message, entries)


@needs_layout
def test_the_fast_call_binds_keywords(monkeypatch):
    fake = RecordingRe()
    monkeypatch.setattr(harkline, "re", fake)
    call = vectorcall(harkline.exec_replace_words)
    assert call(({"K": ["w"]}, "text"), ("replace_map", "text")) == "<K>"
    assert fake.subs == [("w", "K", "text")]


# --- function objects ---------------------------------------------------------

FUNCTIONS = [
    # (object, name, qualname, parameters, def line, defaults)
    (harkline.get_resource_path, "get_resource_path", "get_resource_path", ("relative_path",), 19, None),
    (harkline.generate_silence, "generate_silence", "generate_silence", (), 28, None),
    (harkline.exec_replace_words, "exec_replace_words", "exec_replace_words", ("text", "replace_map"), 315, None),
    (T.__init__, "__init__", "TencentStreamTranscriber.__init__",
     ("self", "appid", "secret_id", "secret_key", "engine_model_type", "enabled"), 61, None),
    (T.start, "start", "TencentStreamTranscriber.start", ("self",), 99, None),
    (T.update_sentences, "update_sentences", "TencentStreamTranscriber.update_sentences",
     ("self", "index", "text", "is_final"), 249, (False,)),
    (T.set_hotword_list, "set_hotword_list", "TencentStreamTranscriber.set_hotword_list",
     ("self", "hotwords", "replacements"), 304, None),
    (L.on_fail, "on_fail", "TencentSpeechRecognitionListener.on_fail", ("self", "response"), 57, None),
]


@pytest.mark.parametrize("f, name, qualname, params, line, defaults", FUNCTIONS, ids=[row[2] for row in FUNCTIONS])
def test_function_attributes(f, name, qualname, params, line, defaults):
    assert (f.__name__, f.__qualname__, f.__module__) == (name, qualname, HARKLINE.dotted_name)
    assert f.__doc__ is None
    assert f.__defaults__ == defaults
    assert f.__closure__ is None
    assert f.__annotations__ == {}
    assert f.__globals__ is vars(harkline)
    code = f.__code__
    assert code.co_argcount == len(params)
    assert (code.co_posonlyargcount, code.co_kwonlyargcount) == (0, 0)
    assert code.co_varnames[:len(params)] == params
    assert code.co_firstlineno == line
    assert code.co_flags & 0x3 == 0x3  # CO_OPTIMIZED | CO_NEWLOCALS
    assert repr(f).startswith(f"<function {qualname} at ")


def test_function_dict_takes_attributes(monkeypatch):
    f = harkline.get_resource_path
    monkeypatch.setattr(f, "marker", 1, raising=False)
    assert f.__dict__ == {"marker": 1}
    assert f.marker == 1
    assert harkline.exec_replace_words.__dict__ == {}


def test_methods_bind_through_instances_and_not_through_the_class(t):
    bound = t.set_hotword_list
    assert bound.__self__ is t
    assert bound.__func__ is T.__dict__["set_hotword_list"]
    assert T.set_hotword_list is T.__dict__["set_hotword_list"]
    assert bound == t.set_hotword_list
    assert type(harkline.get_resource_path).__get__(harkline.get_resource_path, None, T) is harkline.get_resource_path
