// talvora_lib.voice_dictation.susurra: streaming dictation over websocket
// connections. Each C++ statement below stands for one statement of the
// module, tagged with its source line, in source order.
#include "susurra.hpp"

namespace susurra {
namespace {

// ---------------------------------------------------------------------------
// def save_backup(backup, audio):                                     line 245

const Text k_pop{"pop"};
const Text k_append{"append"};

Ref save_backup(Call& c, Args a) {
  PyObject* const backup = a[0];
  PyObject* const audio = a[1];
  c.at(246);
  if (length(backup) >= 1) {
    c.at(247);
    call_method(backup, k_pop, k_0);
  }
  c.at(248);
  call_method(backup, k_append, audio);
  return {};
}
const FunctionInfo save_backup_info = Def{
    .name = "save_backup",
    .line = 245,
    .params = {"backup", "audio"},
    .body = save_backup,
};

// ---------------------------------------------------------------------------
// def _process_statements(statements):                                line 251

const Text k_empty{""};
const Text k_leading_marks{"\uff0c\u3002\uff01\uff1f\uff1b\uff1a\u3001"};  // ，。！？；：、
const Text k_leading_ascii{",.!?;:"};

const Text k_count_chinese_and_words{"count_chinese_and_words"};
const Int k_minus_1{-1};
const Slice from_second{k_1, Py_None};

Ref process_statements(Call& c, Args a) {
  PyObject* const statements = a[0];
  c.at(252);
  Ref joined = new_list();
  Accumulator current(k_empty);
  for_each(c, 256, statements, [&](PyObject* piece) {
    c.at(257);
    if (!is_none(piece)) {
      c.at(258);
      current.add(piece);
      return;
    }
    c.at(260);
    if (truth(current.value())) {
      c.at(261);
      append(joined, current.value());
      current.assign(k_empty);
    }
  });
  c.at(263);
  if (truth(current.value())) {
    c.at(264);
    append(joined, current.value());
  }
  c.at(267);
  Ref kept = new_list();
  for_each(c, 267, joined, [&](PyObject* statement) {
    Ref measure = call({c.global(k_count_chinese_and_words), statement});
    if (truth(compare(measure, k_1, Py_GT))) append(kept, statement);
  });
  c.at(269);
  const bool finished = length(statements) > 0 && truth(compare(item(statements, k_minus_1), Py_None, Py_EQ));
  c.at(276);
  Ref merged = new_list();
  for_each(c, 278, kept, [&](PyObject* statement) {
    Ref s = Ref::borrow(statement);
    c.at(279);
    while (truth(s) && length(merged) > 0 && (first_in(s, k_leading_marks) || first_in(s, k_leading_ascii))) {
      c.at(280);
      Ref last = item(merged, k_minus_1);
      Ref grown = inplace_add(last, item(s, k_0));
      set_item(merged, k_minus_1, grown);
      c.at(281);
      s = slice(s, from_second);
      c.at(279);
      loop_step();
    }
    c.at(282);
    append(merged, s);
  });
  c.at(284);
  return tuple_of({merged, boolean(finished)});
}
const FunctionInfo process_statements_info = Def{
    .name = "_process_statements",
    .line = 251,
    .params = {"statements"},
    .locals = {"joined", "current", "item", "kept", "finished", "merged", "s"},
    .body = process_statements,
};

// ---------------------------------------------------------------------------
// def count_chinese_and_words(text):                                  line 287

const Text k_u4e00{"\u4e00"};
const Text k_u9fff{"\u9fff"};
const Text k_sum{"sum"};
const Builtin b_sum{k_sum};

Ref count_chinese_and_words(Call& c, Args a) {
  PyObject* const text = a[0];
  c.at(288);
  if (is_none(text)) {
    c.at(289);
    return Ref::borrow(k_0);
  }
  c.at(290);
  return count_between(c, b_sum, text, k_u4e00, k_u9fff);
}
const FunctionInfo count_chinese_and_words_info = Def{
    .name = "count_chinese_and_words",
    .line = 287,
    .params = {"text"},
    .body = count_chinese_and_words,
};

// ---------------------------------------------------------------------------
// The module body.

const Text k_time{"time"};
const Text k_hashlib{"hashlib"};
const Text k_hmac{"hmac"};
const Text k_datetime{"datetime"};
const Text k_host_dictation{"talvora_host.dictation"};
const Text k_thread_module{"_thread"};
const Text k_host_settings{"talvora_host.settings"};
const Text k_host_log{"talvora_host.log"};
const Text k_FINAL_FRAME{"FINAL_FRAME"};
const Text k_XFStreamTranscriber{"XFStreamTranscriber"};
const Text k_reserved{"_reserved"};

void module_body(Call& c) {
  c.at(2);
  import_module(c, k_websocket);
  c.at(3);
  import_module(c, k_time);
  c.at(4);
  import_module(c, k_base64);
  c.at(5);
  import_module(c, k_json);
  import_module(c, k_hashlib);
  import_module(c, k_hmac);
  c.at(6);
  import_names(c, k_datetime, {k_datetime, k_timedelta});
  c.at(7);
  import_names(c, k_host_dictation, {k_DictationParams});
  c.at(8);
  import_module_as(c, k_thread_module, k_thread);
  c.at(9);
  import_module(c, k_ssl);
  import_module(c, k_queue);
  c.at(10);
  import_module(c, k_threading);
  c.at(11);
  import_names(c, k_host_settings, {k_SENTENCE_PAUSE});
  c.at(12);
  import_names(c, k_host_log, {k_get_logger});

  c.at(14);
  store(c, k_FIRST_FRAME, k_0);
  c.at(15);
  store(c, k_LATER_FRAME, k_1);
  c.at(16);
  store(c, k_FINAL_FRAME, k_2);

  c.at(18);
  define_class(c, k_XFStreamTranscriber, transcriber_methods);

  c.at(245);
  define(c, save_backup_info);
  c.at(251);
  define(c, process_statements_info);
  c.at(287);
  define(c, count_chinese_and_words_info);

  c.at(293);
  store(c, k_reserved, new_dict());
}

const ModuleSpec susurra_spec{
    .short_name = "susurra",
    .dotted_name = "talvora_lib.voice_dictation.susurra",
    .source_file = "talvora_lib\\\\voice_dictation\\\\susurra",
    .body = module_body,
};

}  // namespace
}  // namespace susurra

PyMODINIT_FUNC PyInit_susurra() { return talvora::frame::module_init(susurra::susurra_spec); }
