// talvora_lib.voice_dictation.harkline: streaming dictation through a
// Tencent recognizer. Each C++ statement below stands for one statement of
// the module, tagged with its source line, in source order.
#include "harkline.hpp"

namespace harkline {
namespace {

// Module-level names that the module body binds and its functions read.
const Text k_sys{"sys"};
const Text k_re{"re"};
const Text k_wave{"wave"};
const Text k_os{"os"};
const Text k_AudioClip{"AudioClip"};

// ---------------------------------------------------------------------------
// def get_resource_path(relative_path):                               line 19

const Text k_MEIPASS{"_MEIPASS"};
const Text k_path{"path"};
const Text k_abspath{"abspath"};
const Text k_join{"join"};
const Text k_current_dir{"."};

Ref get_resource_path(Call& c, Args a) {
  PyObject* relative_path = a[0];
  Ref base_path;
  c.at(22);
  try_except(
      c, [&] { return attr_into(base_path, c.global(k_sys), k_MEIPASS); },
      [&](PyObject*) {
        c.at(24);
        base_path = call({attr(attr(c.global(k_os), k_path), k_abspath), k_current_dir});
      });
  c.at(26);
  return call({attr(attr(c.global(k_os), k_path), k_join), base_path, relative_path});
}
const FunctionInfo get_resource_path_info = Def{
    .name = "get_resource_path",
    .line = 19,
    .params = {"relative_path"},
    .locals = {"base_path"},
    .body = get_resource_path,
};

// ---------------------------------------------------------------------------
// def generate_silence():                                             line 28

const Text k_get_resource_path{"get_resource_path"};
const Text k_open{"open"};
const Text k_getnchannels{"getnchannels"};
const Text k_getsampwidth{"getsampwidth"};
const Text k_getframerate{"getframerate"};
const Text k_readframes{"readframes"};
const Text k_getnframes{"getnframes"};
const Text k_silence_resource{"talvora_lib/resources/silence.wav"};
const Text k_read_binary{"rb"};

Ref generate_silence(Call& c, Args) {
  c.at(29);
  Ref silence_path = call({c.global(k_get_resource_path), k_silence_resource});
  c.at(30);
  Ref resource = call({attr(c.global(k_wave), k_open), silence_path, k_read_binary});
  return with_block(c, resource, [&](PyObject* wav_file) {
    c.at(31);
    Ref channels = call_method(wav_file, k_getnchannels);
    c.at(32);
    Ref sample_width = call_method(wav_file, k_getsampwidth);
    c.at(33);
    Ref frame_rate = call_method(wav_file, k_getframerate);
    c.at(34);
    Ref frames = call({method(wav_file, k_readframes), call_method(wav_file, k_getnframes)});
    c.at(35);
    return call({c.global(k_AudioClip), frames, channels, sample_width, frame_rate});
  });
}
const FunctionInfo generate_silence_info = Def{
    .name = "generate_silence",
    .line = 28,
    .locals = {"silence_path", "wav_file", "channels", "sample_width", "frame_rate", "frames"},
    .body = generate_silence,
};

// ---------------------------------------------------------------------------
// def exec_replace_words(text, replace_map):                          line 315

const Text k_items{"items"};
const Text k_escape{"escape"};
const Text k_compile{"compile"};
const Text k_IGNORECASE{"IGNORECASE"};
const Text k_sub{"sub"};
const Text k_word_separator{"|"};

// for key, words in mapping.items(): body(key, words); a dict directly.
// Each step of the walk runs at the for statement's line.
template <class F>
void for_each_pair(Call& c, int line, PyObject* mapping, F&& body) {
  if (PyDict_CheckExact(mapping)) {
    const Py_ssize_t size = PyDict_Size(mapping);
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    for (;;) {
      c.at(line);
      loop_step();
      if (PyDict_Size(mapping) != size) {
        raise_format(PyExc_RuntimeError, "dictionary changed size during iteration");
      }
      if (!PyDict_Next(mapping, &pos, &key, &value)) return;
      Ref k = Ref::borrow(key), v = Ref::borrow(value);
      body(k.get(), v.get());
    }
  }
  Ref items = call_method(mapping, k_items);
  for_each(c, line, items, [&](PyObject* pair) {
    Ref k, v;
    unpack_pair(pair, k, v);
    body(k.get(), v.get());
  });
}

Ref escape_word(Call& c, PyObject* word, PyObject* const*) {
  c.at(325);
  return call({attr(c.global(k_re), k_escape), word});
}

Ref exec_replace_words(Call& c, Args a) {
  Ref text = Ref::borrow(a[0]);
  PyObject* replace_map = a[1];
  c.at(316);
  if (!truth(text) || !truth(replace_map)) {
    c.at(317);
    return text;
  }
  c.at(320);
  for_each_pair(c, 320, replace_map, [&](PyObject* key, PyObject* given_words) {
    Ref words = new_list();
    for_each(c, 321, given_words, [&](PyObject* w) {
      if (truth(w)) append(words, w);
    });
    c.at(322);
    if (!truth(words)) return;
    c.at(325);
    Ref pattern = call({attr(c.global(k_re), k_compile),
                        join(k_word_separator, generator_expression(c, words, escape_word)),
                        attr(c.global(k_re), k_IGNORECASE)});
    c.at(327);
    text = call_method(pattern, k_sub, key, text.get());
  });
  c.at(328);
  return text;
}
const FunctionInfo exec_replace_words_info = Def{
    .name = "exec_replace_words",
    .line = 315,
    .params = {"text", "replace_map"},
    .locals = {"key", "words", "pattern"},
    .body = exec_replace_words,
};

// ---------------------------------------------------------------------------
// The module body: its imports and other module-level names.
const Text k_time{"time"};
const Text k_datetime{"datetime"};
const Text k_host_settings{"talvora_host.settings"};
const Text k_json{"json"};
const Text k_uuid{"uuid"};
const Text k_traceback{"traceback"};
const Text k_host_asr{"talvora_host.asr"};
const Text k_RecognitionListener{"RecognitionListener"};
const Text k_host_audio{"talvora_host.audio"};
const Text k_host_log{"talvora_host.log"};
const Text k_reserved{"_reserved"};
const Text k_TencentStreamTranscriber{"TencentStreamTranscriber"};
const Int k_3200{3200};

const Cached no_bases{[] { return PyTuple_New(0); }};

void module_body(Call& c) {
  c.at(2);
  import_module(c, k_time);
  c.at(3);
  import_module(c, k_sys);
  c.at(4);
  import_module(c, k_threading);
  import_module(c, k_re);
  c.at(5);
  import_names(c, k_datetime, {k_datetime, k_timedelta});
  c.at(6);
  import_names(c, k_host_settings, {k_SENTENCE_PAUSE});
  c.at(7);
  import_module(c, k_json);
  c.at(8);
  import_module(c, k_uuid);
  c.at(9);
  import_module(c, k_wave);
  c.at(10);
  import_module(c, k_copy);
  c.at(11);
  import_module(c, k_traceback);
  c.at(12);
  import_module(c, k_os);
  c.at(13);
  import_names(c, k_host_asr, {k_Credential, k_RecognitionListener, k_StreamRecognizer, k_RUNNING});
  c.at(14);
  import_names(c, k_host_audio, {k_AudioClip});
  c.at(15);
  import_names(c, k_host_log, {k_get_logger});

  c.at(17);
  store(c, k_AUDIO_SLICE_SIZE, k_3200);

  c.at(19);
  define(c, get_resource_path_info);
  c.at(28);
  define(c, generate_silence_info);

  c.at(38);
  {
    Ref bases = own(PyTuple_Pack(1, c.global(k_RecognitionListener).get()));
    define_class(c, k_TencentSpeechRecognitionListener, bases, listener_methods);
  }
  c.at(60);
  define_class(c, k_TencentStreamTranscriber, no_bases, transcriber_methods);

  c.at(315);
  define(c, exec_replace_words_info);

  c.at(330);
  store(c, k_reserved, new_dict());
}

const ModuleSpec harkline_spec{
    .short_name = "harkline",
    .dotted_name = "talvora_lib.voice_dictation.harkline",
    .source_file = "talvora_lib\\\\voice_dictation\\\\harkline",
    .body = module_body,
};

}  // namespace
}  // namespace harkline

PyMODINIT_FUNC PyInit_harkline() { return talvora::frame::module_init(harkline::harkline_spec); }
