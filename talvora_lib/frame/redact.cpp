#include "redact.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "boundary.hpp"

namespace talvora::frame {

namespace {

// The JSON encoder's own string escaping, with ASCII escapes or without:
// what json.dumps makes of a text, quotes included.
PyObject* json_escaper(bool ascii_only) {
  static PyObject* escapers[2] = {nullptr, nullptr};
  PyObject*& escaper = escapers[ascii_only ? 1 : 0];
  if (escaper == nullptr) {
    Ref encoder = own(PyImport_ImportModule("_json"));
    escaper = own(PyObject_GetAttrString(encoder, ascii_only ? "encode_basestring_ascii" : "encode_basestring"))
                  .release();
  }
  return escaper;
}

// urllib.parse's quote and quote_plus (what a URL makes of a text), and the
// empty text that has quote keep nothing.
struct UrlQuoting {
  PyObject* quote = nullptr;
  PyObject* quote_plus = nullptr;
  PyObject* nothing_kept = nullptr;
};
const UrlQuoting& url_quoting() {
  static UrlQuoting quoting;
  if (quoting.nothing_kept == nullptr) {
    Ref parse = own(PyImport_ImportModule("urllib.parse"));
    Ref quote = own(PyObject_GetAttrString(parse, "quote"));
    Ref quote_plus = own(PyObject_GetAttrString(parse, "quote_plus"));
    Ref nothing_kept = own(PyUnicode_FromString(""));
    quoting = {quote.release(), quote_plus.release(), nothing_kept.release()};
  }
  return quoting;
}

Ref concat(PyObject* a, PyObject* b) { return own(PyUnicode_Concat(a, b)); }

// text[start:len(text) - end_cut]
Ref inner(PyObject* text, Py_ssize_t start, Py_ssize_t end_cut) {
  return own(PyUnicode_Substring(text, start, PyUnicode_GET_LENGTH(text) - end_cut));
}

// The text type's own repr: a subclass's repr is not asked.
Ref printed(PyObject* text) { return own(PyUnicode_Type.tp_repr(text)); }

// Keeps forms longest first, a new one after the known ones of its length
// (a shorter form inside a longer one must not leave the longer one's
// remainder behind), each once and none empty.
void add_longest_first(std::vector<Ref>& forms, PyObject* form) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(form);
  if (length == 0) return;
  auto at = forms.begin();
  for (; at != forms.end(); ++at) {
    const Py_ssize_t known = PyUnicode_GET_LENGTH(at->get());
    if (known < length) break;
    if (known == length && PyUnicode_Compare(at->get(), form) == 0) return;
  }
  forms.insert(at, Ref::borrow(form));
}

// `form`, and the forms it takes printed inside a text: between single
// quotes (the quote escaped; a text holding both quotes is printed so) and
// between double quotes (a text holding a single quote but no double quote).
void add_printed_forms(std::vector<Ref>& forms, PyObject* form) {
  Ref single = Ref::steal(PyUnicode_FromString("'"));
  Ref dbl = Ref::steal(PyUnicode_FromString("\""));
  if (!single || !dbl) throw PyError{};
  add_longest_first(forms, form);
  // repr('"' + form + "'") is '"<form escaped>\''
  add_longest_first(forms, inner(printed(concat(concat(dbl, form), single)), 2, 3));
  if (check(PyUnicode_Contains(form, dbl)) == 0) {
    // repr("'" + form) is "'<form escaped>"
    add_longest_first(forms, inner(printed(concat(single, form)), 2, 1));
  }
}

bool bytes_hold(const char* data, Py_ssize_t size, PyObject* form) {
  Py_ssize_t n;
  const char* needle = PyUnicode_AsUTF8AndSize(form, &n);
  if (needle == nullptr) {
    PyErr_Clear();  // a lone surrogate: no bytes can hold it as UTF-8
    return false;
  }
  return std::string_view(data, static_cast<size_t>(size)).find(std::string_view(needle, static_cast<size_t>(n))) !=
         std::string_view::npos;
}

// The links an exception's chain is walked by.
struct Link {
  PyObject* (*get)(PyObject*);
  void (*cut)(PyObject*);
};
const Link links[] = {
    {PyException_GetContext, [](PyObject* e) { PyException_SetContext(e, nullptr); }},
    {PyException_GetCause, [](PyObject* e) { PyException_SetCause(e, nullptr); }},
};

}  // namespace

namespace {
// o's own instance dictionary, without running host code; null when it has
// none. A borrowed reference.
PyObject* instance_dict(PyObject* o) {
  PyObject** dict = _PyObject_GetDictPtr(o);
  return dict != nullptr ? *dict : nullptr;
}
}  // namespace

PyObject* own_attribute(PyObject* o, PyObject* name) {
  PyObject* const dict = instance_dict(o);
  if (dict == nullptr) return nullptr;
  PyObject* value = PyDict_GetItemWithError(dict, name);
  if (value == nullptr && PyErr_Occurred()) throw PyError{};
  return value;
}

namespace {

// The forms a URL carries `secret` in: percent-encoded as UTF-8 by quote
// (keeping "/", its default, and keeping nothing) and by quote_plus. They
// hold no character that printing or JSON escapes. A text that UTF-8 cannot
// encode (a lone surrogate) has none.
void add_url_forms(std::vector<Ref>& forms, PyObject* secret) {
  const UrlQuoting& quoting = url_quoting();
  // An exact text: quote would ask a subclass's own encode.
  Ref exact = own(PyUnicode_FromObject(secret));
  Ref slash_kept = Ref::steal(PyObject_CallOneArg(quoting.quote, exact));
  if (!slash_kept) {
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw PyError{};
    PyErr_Clear();
    return;
  }
  PyObject* const nothing_kept_args[] = {exact, quoting.nothing_kept};
  Ref nothing_kept = own(PyObject_Vectorcall(quoting.quote, nothing_kept_args, 2, nullptr));
  Ref plus = own(PyObject_CallOneArg(quoting.quote_plus, exact));
  for (PyObject* form : {slash_kept.get(), nothing_kept.get(), plus.get()}) add_longest_first(forms, form);
}

// Every form of one secret, as Redaction::add lists them.
std::vector<Ref> forms_of(PyObject* secret) {
  std::vector<Ref> forms;
  add_printed_forms(forms, secret);
  for (bool ascii_only : {true, false}) {
    Ref quoted = own(PyObject_CallOneArg(json_escaper(ascii_only), secret));
    if (!PyUnicode_Check(quoted.get()) || PyUnicode_GET_LENGTH(quoted.get()) < 2) continue;
    add_printed_forms(forms, inner(quoted, 1, 1));
  }
  add_url_forms(forms, secret);
  return forms;
}

// The forms of the last few secrets, by text: a module masks the same few
// secrets in every report, and making the forms costs several texts each.
// The forms hang only on the text's value, so an equal text finds them.
// Exact texts only (releasing one runs no host code); entries are kept for
// the process's life, never released at exit.
struct KnownForms {
  PyObject* secret = nullptr;
  std::vector<PyObject*> forms;
};
constexpr size_t known_count = 8;
KnownForms known[known_count];
size_t next_known = 0;

const std::vector<PyObject*>& known_forms_of(PyObject* secret) {
  for (const KnownForms& entry : known) {
    if (entry.secret == secret) return entry.forms;
    if (entry.secret != nullptr && PyUnicode_Compare(entry.secret, secret) == 0) return entry.forms;
  }
  std::vector<Ref> made = forms_of(secret);
  KnownForms& entry = known[next_known];
  next_known = (next_known + 1) % known_count;
  std::vector<PyObject*> old_forms;
  old_forms.swap(entry.forms);
  PyObject* old_secret = entry.secret;
  entry.secret = Py_NewRef(secret);
  for (Ref& form : made) entry.forms.push_back(form.release());
  Py_XDECREF(old_secret);
  for (PyObject* form : old_forms) Py_DECREF(form);
  return entry.forms;
}

}  // namespace

void Redaction::add(PyObject* secret_value) {
  if (secret_value == nullptr || !PyUnicode_Check(secret_value)) return;
  // The same object again (what a call sent is mostly what is held): its
  // forms are in already.
  for (size_t i = 0; i < added_count_; ++i) {
    if (added_[i].get() == secret_value) return;
  }
  Ref secret = Ref::borrow(secret_value);
  check(PyUnicode_READY(secret.get()));
  if (PyUnicode_GET_LENGTH(secret.get()) == 0) return;
  if (forms_.empty()) forms_.reserve(4);
  if (PyUnicode_CheckExact(secret.get())) {
    for (PyObject* form : known_forms_of(secret)) add_longest_first(forms_, form);
  } else {
    for (const Ref& form : forms_of(secret)) add_longest_first(forms_, form);
  }
  if (added_count_ < added_.size()) added_[added_count_++] = std::move(secret);
}

Ref Redaction::text(PyObject* text) const {
  Ref result = Ref::borrow(text);
  for (const Ref& form : forms_) result = own(PyUnicode_Replace(result, form, mask_, -1));
  return result;
}

Ref Redaction::within(PyObject* value) const {
  if (PyUnicode_Check(value)) return text(value);
  const bool list = PyList_Check(value), tuple = PyTuple_Check(value), dict = PyDict_Check(value);
  if (!list && !tuple && !dict) return Ref::borrow(value);
  // A value that holds itself ends in RecursionError, as printing would.
  if (Py_EnterRecursiveCall(" while masking a value") != 0) throw PyError{};
  // A thread ended at exit unwinds without the interpreter lock: the depth
  // is then another thread's.
  struct Leave {
    ~Leave() {
      if (holds_interpreter()) Py_LeaveRecursiveCall();
    }
  } leave;
  if (dict) {
    Ref items = own(PyDict_Items(value));
    Ref result = own(PyDict_New());
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
      PyObject* pair = PyList_GET_ITEM(items.get(), i);
      Ref key = within(PyTuple_GET_ITEM(pair, 0));
      Ref item = within(PyTuple_GET_ITEM(pair, 1));
      check(PyDict_SetItem(result, key, item));
    }
    return result;
  }
  // A list is read again at each step: masking makes objects, and a
  // finalizer that runs then may change it.
  Ref source = Ref::borrow(value);
  Ref result = own(PyList_New(0));
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(source.get()); ++i) {
    Ref item = Ref::borrow(PySequence_Fast_GET_ITEM(source.get(), i));
    check(PyList_Append(result, within(item)));
  }
  if (tuple) return own(PyList_AsTuple(result));
  return result;
}

bool Redaction::shows(PyObject* value, int depth, int& budget) const {
  if (--budget < 0 || depth > 16) return false;
  if (PyUnicode_Check(value)) {
    for (const Ref& form : forms_) {
      if (check(PyUnicode_Contains(value, form)) != 0) return true;
    }
    return false;
  }
  if (PyBytes_Check(value) || PyByteArray_Check(value)) {
    const char* data = PyBytes_Check(value) ? PyBytes_AS_STRING(value) : PyByteArray_AS_STRING(value);
    const Py_ssize_t size = PyBytes_Check(value) ? PyBytes_GET_SIZE(value) : PyByteArray_GET_SIZE(value);
    return std::any_of(forms_.begin(), forms_.end(), [&](const Ref& form) { return bytes_hold(data, size, form); });
  }
  Ref items;
  if (PyDict_Check(value)) {
    items = own(PyDict_Items(value));
  } else if (PyList_Check(value) || PyTuple_Check(value)) {
    items = own(PySequence_List(value));
  } else {
    return false;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    if (shows(PyList_GET_ITEM(items.get(), i), depth + 1, budget)) return true;
  }
  return false;
}

bool Redaction::exception_shows(PyObject* exception) const {
  int budget = 10000;
  for (auto form_of : {PyObject_Str, PyObject_Repr}) {
    Ref shown = Ref::steal(form_of(exception));
    if (!shown) {
      PyErr_Clear();  // a form that cannot be made shows nothing
      continue;
    }
    if (shows(shown, 0, budget)) return true;
  }
  if (shows(reinterpret_cast<PyBaseExceptionObject*>(exception)->args, 0, budget)) return true;
  PyObject* const dict = instance_dict(exception);
  return dict != nullptr && shows(dict, 0, budget);
}

void Redaction::unlink_from_escaping(PyObject* caught) const {
  if (forms_.empty()) return;
  HeldError escaping;
  PyObject* const value = escaping.value();
  try {
    std::vector<PyObject*> seen;
    std::vector<Ref> todo{Ref::borrow(value)};
    while (!todo.empty()) {
      Ref at = std::move(todo.back());
      todo.pop_back();
      if (!PyExceptionInstance_Check(at.get()) || std::find(seen.begin(), seen.end(), at.get()) != seen.end()) continue;
      seen.push_back(at.get());
      for (const Link& link : links) {
        Ref next = Ref::steal(link.get(at));
        if (!next) continue;
        if (exception_shows(next)) {
          link.cut(at);
        } else if (next.get() == caught) {
          // The failed call's frames hold what it was given, and its own
          // chain holds what the transport kept of the request.
          PyException_SetTraceback(next, Py_None);
          for (const Link& own_link : links) own_link.cut(next);
        } else {
          todo.push_back(std::move(next));
        }
      }
    }
  } catch (const PyError&) {
    // The check itself failed (no memory): the escaping exception goes
    // without any chain rather than with one that was not checked.
    PyErr_Clear();
    for (const Link& link : links) link.cut(value);
  }
}

}  // namespace talvora::frame
