// talvora_lib.voice_dictation.susurra: streaming dictation over websocket
// connections. Each C++ statement below stands for one statement of the
// module, tagged with its source line, in source order.
#include <algorithm>
#include <cstring>
#include <vector>

#include "susurra.hpp"

namespace susurra {
namespace {

// Fixed texts of the statement merging.
const Text k_start_text{""};
const Text k_lower_bound{"\u4e00"};
const Text k_upper_bound{"\u9fff"};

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

// current += piece, for every piece of a statement. Exact texts added one
// after another run no host code and give the same text however they are
// joined, so they are joined once, when the accumulator is next needed.
class Accumulator {
 public:
  explicit Accumulator(PyObject* start) : current_(Ref::borrow(start)) {}

  void add(PyObject* piece) {
    if (PyUnicode_CheckExact(piece) && PyUnicode_CheckExact(current_.get())) {
      pending_.push_back(Ref::borrow(piece));
      return;
    }
    settle();
    current_ = own(PyNumber_InPlaceAdd(current_, piece));
  }

  // The accumulator's value, as the statement-by-statement additions make it.
  PyObject* value() {
    settle();
    return current_;
  }

  void reset(PyObject* start) {
    pending_.clear();
    current_ = Ref::borrow(start);
  }

 private:
  void settle() {
    if (pending_.empty()) return;
    std::vector<PyObject*> items;
    items.reserve(pending_.size() + 1);
    items.push_back(current_);
    for (const Ref& r : pending_) items.push_back(r);
    current_ = own(_PyUnicode_JoinArray(k_start_text, items.data(), static_cast<Py_ssize_t>(items.size())));
    pending_.clear();
  }

  Ref current_;
  std::vector<Ref> pending_;
};

bool contains_char(PyObject* set, Py_UCS4 ch) {
  return PyUnicode_FindChar(set, ch, 0, PyUnicode_GET_LENGTH(set), 1) >= 0;
}

const Text k_leading_marks{"\uff0c\u3002\uff01\uff1f\uff1b\uff1a\u3001"};  // ，。！？；：、
const Text k_leading_ascii{",.!?;:"};

// s[0] in <first set> or s[0] in <second set>; for an exact, non-empty text
// the first character is tested without making it a text of its own.
bool starts_with_leading_mark(PyObject* s) {
  if (PyUnicode_CheckExact(s) && PyUnicode_GET_LENGTH(s) > 0) {
    const Py_UCS4 first = PyUnicode_READ_CHAR(s, 0);
    return contains_char(k_leading_marks, first) || contains_char(k_leading_ascii, first);
  }
  if (contains(k_leading_marks, item(s, k_0))) return true;
  return contains(k_leading_ascii, item(s, k_0));
}

const Text k_count_chinese_and_words{"count_chinese_and_words"};
const Int k_minus_1{-1};
const Cached from_second{[] { return PySlice_New(k_1, Py_None, Py_None); }};

Ref process_statements(Call& c, Args a) {
  PyObject* const statements = a[0];
  c.at(252);
  Ref joined = new_list();
  Accumulator current(k_start_text);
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
      current.reset(k_start_text);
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
    while (truth(s) && PyList_GET_SIZE(merged.get()) > 0 && starts_with_leading_mark(s)) {
      c.at(280);
      Ref last = item(merged, k_minus_1);
      Ref grown = own(PyNumber_InPlaceAdd(last, item(s, k_0)));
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
  return own(PyTuple_Pack(2, merged.get(), finished ? Py_True : Py_False));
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

// 1 for c in text if "\u4e00" <= c <= "\u9fff"
Ref one_if_in_bounds(Call&, PyObject* element, PyObject* const*) {
  if (!truth(compare(k_lower_bound, element, Py_LE))) return {};
  if (!truth(compare(element, k_upper_bound, Py_LE))) return {};
  return Ref::borrow(k_1);
}

// The interpreter's own sum, which adds the yielded ones and nothing else.
bool is_host_sum(PyObject* f) {
  if (!PyCFunction_Check(f) || PyCFunction_GET_SELF(f) != builtins_module()) return false;
  return std::strcmp(reinterpret_cast<PyCFunctionObject*>(f)->m_ml->ml_name, "sum") == 0;
}

// Characters of p[0:n] between the bounds, counted in stretches with a
// loop step between them, as the expression's own walk takes them.
template <class Char>
Py_ssize_t count_between(const Call& c, const Char* p, Py_ssize_t n, Py_UCS4 lower, Py_UCS4 upper) {
  constexpr Py_ssize_t stretch = Py_ssize_t{1} << 16;
  Py_ssize_t count = 0;
  for (Py_ssize_t start = 0; start < n; start += stretch) {
    genexpr_loop_step(c);
    const Py_ssize_t end = std::min(n, start + stretch);
    for (Py_ssize_t i = start; i < end; ++i) count += (p[i] >= lower) & (p[i] <= upper);
  }
  return count;
}

// What sum() gives for an exact text: its characters between the bounds.
// The text is the caller's argument, so it outlives the loop steps.
Py_ssize_t count_in_bounds(const Call& c, PyObject* text) {
  const Py_UCS4 lower = PyUnicode_READ_CHAR(k_lower_bound.get(), 0);
  const Py_UCS4 upper = PyUnicode_READ_CHAR(k_upper_bound.get(), 0);
  const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
  switch (PyUnicode_KIND(text)) {
    case PyUnicode_1BYTE_KIND:
      return lower < 0x100 ? count_between(c, PyUnicode_1BYTE_DATA(text), n, lower, upper) : 0;
    case PyUnicode_2BYTE_KIND:
      return count_between(c, PyUnicode_2BYTE_DATA(text), n, lower, upper);
    default:
      return count_between(c, PyUnicode_4BYTE_DATA(text), n, lower, upper);
  }
}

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
  // An exact text compares by code points and the real sum only adds the
  // ones: counting directly gives the same result.
  if (PyUnicode_CheckExact(text) && is_host_sum(b_sum)) return own(PyLong_FromSsize_t(count_in_bounds(c, text)));
  return call({b_sum, generator_expression(c, text, one_if_in_bounds)});
}
const FunctionInfo count_info = Def{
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
const Cached no_bases{[] { return PyTuple_New(0); }};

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
  define_class(c, k_XFStreamTranscriber, no_bases, transcriber_methods);

  c.at(245);
  define(c, save_backup_info);
  c.at(251);
  define(c, process_statements_info);
  c.at(287);
  define(c, count_info);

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
