from talvora_lib.voice_dictation import harkline


def test_module_imports_under_its_dotted_name():
    assert harkline.__name__ == "talvora_lib.voice_dictation.harkline"
