#include "function.hpp"

#include <new>

#include "record.hpp"

// The thread's depth is a plain field in 3.10 (without the stack probe of
// 32-bit Windows); elsewhere the runtime's own functions are used.
#if PY_VERSION_HEX < 0x030B0000 && !defined(USE_STACKCHECK)
#define TALVORA_INLINE_RECURSION_CHECK 1
#else
#define TALVORA_INLINE_RECURSION_CHECK 0
#endif

extern "C" const size_t talvora_recursion_limit_offset;
extern "C" int talvora_recursion_exceeded(PyThreadState* thread, const char* where);

namespace talvora::frame {

namespace {

// The interpreter's own recursion check, in the inline form its eval loop
// uses: the thread's depth against the interpreter's current limit, the
// runtime entered only to raise RecursionError.
class RecursionGuard {
 public:
  RecursionGuard() noexcept : thread_(current_thread()) {}
  bool enter(const char* where) {  // raising may run a collection: not noexcept
#if TALVORA_INLINE_RECURSION_CHECK
    const int limit = *reinterpret_cast<const int*>(reinterpret_cast<const char*>(thread_->interp) +
                                                    talvora_recursion_limit_offset);
    return ++thread_->recursion_depth <= limit || talvora_recursion_exceeded(thread_, where) == 0;
#else
    (void)thread_;
    return Py_EnterRecursiveCall(where) == 0;
#endif
  }
  void leave() noexcept {
#if TALVORA_INLINE_RECURSION_CHECK
    --thread_->recursion_depth;
#else
    Py_LeaveRecursiveCall();
#endif
  }

 private:
  PyThreadState* thread_;
};

FunctionInfo*& first_function() {
  static FunctionInfo* first = nullptr;
  return first;
}

struct FunctionObject {
  PyObject_HEAD
  vectorcallfunc vectorcall;
  const FunctionInfo* info;
  PyObject* globals;
  PyObject* dict;
  PyObject* annotations;
  PyObject* weakrefs;
};

PyTypeObject function_type{};  // filled by ready_function_type()

}  // namespace

struct FunctionAccess {
  static PyObject* call(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames);
  static PyObject* run(const FunctionObject* f, Args params);
  [[gnu::noinline]] static PyObject* bind_and_run(const FunctionObject* f, PyObject* const* args, Py_ssize_t nargs,
                                                  PyObject* kwnames);
  static const FunctionInfo& info(PyObject* self) { return *reinterpret_cast<FunctionObject*>(self)->info; }
};

FunctionInfo::FunctionInfo(const Def& def)
    : owner_(def.owner),
      name_utf8_(def.name),
      line_(def.line),
      nparams_(static_cast<Py_ssize_t>(def.params.size())),
      params_(def.params),
      locals_(def.locals),
      body_(def.body),
      defaults_(def.defaults),
      doc_(def.doc) {
  FunctionInfo** slot = &first_function();
  while (*slot != nullptr) slot = &(*slot)->next_;
  *slot = this;
}

void FunctionInfo::make_all(PyObject* dotted_name) {
  for (FunctionInfo* f = first_function(); f != nullptr; f = f->next_) {
    if (f->code_ == nullptr) f->make(dotted_name);
  }
}

void FunctionInfo::make(PyObject* dotted_name) {
  Ref name = own(PyUnicode_InternFromString(name_utf8_));
  Ref qualname = owner_ ? own(PyUnicode_FromFormat("%s.%s", owner_, name_utf8_)) : name;
  Ref full = own(PyUnicode_FromFormat("%U.%U", dotted_name, qualname.get()));
  const Py_ssize_t nlocals = static_cast<Py_ssize_t>(locals_.size());
  Ref varnames = own(PyTuple_New(nparams_ + nlocals));
  for (Py_ssize_t i = 0; i < nparams_; ++i) {
    PyTuple_SET_ITEM(varnames.get(), i, own(PyUnicode_InternFromString(params_[i])).release());
  }
  for (Py_ssize_t i = 0; i < nlocals; ++i) {
    PyTuple_SET_ITEM(varnames.get(), nparams_ + i, own(PyUnicode_InternFromString(locals_[i])).release());
  }
  Ref empty_bytes = own(PyBytes_FromStringAndSize(nullptr, 0));
  Ref empty_tuple = own(PyTuple_New(0));
  PyObject* file = source_file_text();
  const int flags = CO_OPTIMIZED | CO_NEWLOCALS;
#if PY_VERSION_HEX < 0x030B0000
  Ref code = own(reinterpret_cast<PyObject*>(PyCode_NewWithPosOnlyArgs(
      static_cast<int>(nparams_), 0, 0, static_cast<int>(nparams_ + nlocals), 0, flags, empty_bytes, empty_tuple,
      empty_tuple, varnames, empty_tuple, empty_tuple, file, name, line_, empty_bytes)));
#else
  Ref code = own(reinterpret_cast<PyObject*>(PyCode_NewWithPosOnlyArgs(
      static_cast<int>(nparams_), 0, 0, static_cast<int>(nparams_ + nlocals), 0, flags, empty_bytes, empty_tuple,
      empty_tuple, varnames, empty_tuple, empty_tuple, file, name, qualname, line_, empty_bytes, empty_bytes)));
#endif
  // All made: publish them. The parameter names are the code record's own.
  std::vector<PyObject*> param_names(params_.size());
  for (Py_ssize_t i = 0; i < nparams_; ++i) param_names[i] = PyTuple_GET_ITEM(varnames.get(), i);
  trace_.set_name(full);
  param_names_ = std::move(param_names);
  name_ = name.release();
  qualname_ = qualname.release();
  code_ = code.release();
}

Ref FunctionInfo::make_function(PyObject* globals) const {
  auto* f = PyObject_GC_New(FunctionObject, &function_type);
  if (f == nullptr) throw PyError{};
  f->vectorcall = FunctionAccess::call;
  f->info = this;
  f->globals = Py_NewRef(globals);
  f->dict = nullptr;
  f->annotations = nullptr;
  f->weakrefs = nullptr;
  PyObject_GC_Track(f);
  return Ref::steal(reinterpret_cast<PyObject*>(f));
}

void FunctionInfo::raise_count(const char* quantity, Py_ssize_t expected, Py_ssize_t given) const {
  raise_format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", name_utf8_, quantity,
               expected, expected == 1 ? "" : "s", given);
}

bool FunctionInfo::name_matches(PyObject* keyword, Py_ssize_t param) const {
  PyObject* name = param_names_[param];
  if (keyword == name) return true;
  return PyUnicode_Check(keyword) && PyUnicode_Compare(keyword, name) == 0;
}

void FunctionInfo::bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) const {
  const Py_ssize_t ndefaults = defaults_ ? PyTuple_GET_SIZE(defaults_->get()) : 0;
  const Py_ssize_t nrequired = nparams_ - ndefaults;
  if (nargs > nparams_) {
    raise_count(ndefaults ? "at most" : "exactly", nparams_, nargs);
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0) {
    bind_keywords(args, nargs, kwnames, out);
    return;
  }
  if (nargs < nrequired) raise_count(ndefaults ? "at least" : "exactly", nrequired, nargs);
  for (Py_ssize_t i = nargs; i < nparams_; ++i) out[i] = PyTuple_GET_ITEM(defaults_->get(), i - nrequired);
}

void FunctionInfo::bind_keywords(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) const {
  const Py_ssize_t ndefaults = defaults_ ? PyTuple_GET_SIZE(defaults_->get()) : 0;
  const Py_ssize_t nrequired = nparams_ - ndefaults;
  const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
  // Which keyword filled which parameter; -1 where none did.
  std::vector<Py_ssize_t> keyword_of(static_cast<size_t>(nparams_), -1);
  Py_ssize_t consumed = 0;
  for (Py_ssize_t i = nargs; i < nparams_; ++i) {
    for (Py_ssize_t k = 0; k < nkw && keyword_of[i] < 0; ++k) {
      if (PyTuple_GET_ITEM(kwnames, k) == param_names_[i]) keyword_of[i] = k;
    }
    for (Py_ssize_t k = 0; k < nkw && keyword_of[i] < 0; ++k) {
      PyObject* key = PyTuple_GET_ITEM(kwnames, k);
      if (PyUnicode_Check(key) && PyUnicode_Compare(key, param_names_[i]) == 0) keyword_of[i] = k;
    }
    if (keyword_of[i] >= 0) {
      out[i] = args[nargs + keyword_of[i]];
      ++consumed;
    } else if (i < nrequired) {
      raise_count(ndefaults ? "at least" : "exactly", nrequired, i);
    } else {
      out[i] = PyTuple_GET_ITEM(defaults_->get(), i - nrequired);
    }
  }
  if (consumed == nkw) return;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    bool used = false;
    for (Py_ssize_t i = nargs; i < nparams_ && !used; ++i) used = keyword_of[i] == k;
    if (used) continue;
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    if (!PyUnicode_Check(key)) raise_format(PyExc_TypeError, "%.200s() keywords must be strings", name_utf8_);
    for (Py_ssize_t i = 0; i < nargs; ++i) {
      if (name_matches(key, i)) {
        raise_format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", name_utf8_, key);
      }
    }
    raise_format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", name_utf8_, key);
  }
}

// The body, its parameters bound: the recursion check, then the body
// through the host boundary.
inline PyObject* FunctionAccess::run(const FunctionObject* f, Args params) {
  const FunctionInfo& info = *f->info;
  Call c(info.trace_, f->globals, info.line_);
  RecursionGuard depth;
  if (!depth.enter(" while calling a Python object")) {
    c.add_entry();
    return nullptr;
  }
  PyObject* result = guarded(c, [&] {
    Ref r = info.body_(c, params);
    return r ? r.release() : Py_NewRef(Py_None);
  });
  depth.leave();
  return result;
}

PyObject* FunctionAccess::call(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  const auto* f = reinterpret_cast<const FunctionObject*>(self);
  const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
  // All by position: the caller's arguments are the parameters.
  if (nargs == f->info->nparams_ && (kwnames == nullptr || PyTuple_GET_SIZE(kwnames) == 0)) return run(f, args);
  return bind_and_run(f, args, nargs, kwnames);
}

PyObject* FunctionAccess::bind_and_run(const FunctionObject* f, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
  const FunctionInfo& info = *f->info;
  if (info.nparams_ == 0) {
    // Refused before the function is entered: no traceback entry.
    if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0) {
      PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", info.name_utf8_);
      return nullptr;
    }
    PyErr_Format(PyExc_TypeError, "%.200s() takes no arguments (%zd given)", info.name_utf8_, nargs);
    return nullptr;
  }
  constexpr Py_ssize_t inline_params = 8;
  PyObject* small[inline_params];
  std::vector<PyObject*> large;
  PyObject** out = small;
  const bool bound = host_boundary<bool>(false, [&] {
    if (info.nparams_ > inline_params) {
      large.resize(static_cast<size_t>(info.nparams_));
      out = large.data();
    }
    info.bind(args, nargs, kwnames, out);
    return true;
  });
  if (!bound) {
    Call c(info.trace_, f->globals, info.line_);
    c.add_entry();
    return nullptr;
  }
  return run(f, out);
}

namespace {

PyObject* function_descr_get(PyObject* self, PyObject* obj, PyObject*) {
  if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
  return PyMethod_New(self, obj);
}

int function_traverse(PyObject* self, visitproc visit, void* arg) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  Py_VISIT(f->globals);
  Py_VISIT(f->dict);
  Py_VISIT(f->annotations);
  return 0;
}

int function_clear(PyObject* self) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  Py_CLEAR(f->globals);
  Py_CLEAR(f->dict);
  Py_CLEAR(f->annotations);
  return 0;
}

void function_dealloc(PyObject* self) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  PyObject_GC_UnTrack(self);
  if (f->weakrefs != nullptr) PyObject_ClearWeakRefs(self);
  function_clear(self);
  PyObject_GC_Del(self);
}

PyObject* function_repr(PyObject* self) {
  return PyUnicode_FromFormat("<function %U at %p>", FunctionAccess::info(self).qualname(), self);
}

PyObject* get_name(PyObject* self, void*) { return Py_NewRef(FunctionAccess::info(self).name()); }
PyObject* get_qualname(PyObject* self, void*) { return Py_NewRef(FunctionAccess::info(self).qualname()); }
PyObject* get_module(PyObject*, void*) { return Py_NewRef(dotted_name_text()); }
PyObject* get_doc(PyObject* self, void*) {
  const char* doc = FunctionAccess::info(self).doc();
  return doc ? PyUnicode_FromString(doc) : Py_NewRef(Py_None);
}
PyObject* get_defaults(PyObject* self, void*) {
  const Constant* d = FunctionAccess::info(self).defaults();
  return Py_NewRef(d ? d->get() : Py_None);
}
PyObject* get_code(PyObject* self, void*) { return Py_NewRef(FunctionAccess::info(self).code()); }
PyObject* get_globals(PyObject* self, void*) { return Py_NewRef(reinterpret_cast<FunctionObject*>(self)->globals); }
PyObject* get_none(PyObject*, void*) { Py_RETURN_NONE; }
PyObject* get_annotations(PyObject* self, void*) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  if (f->annotations == nullptr) {
    // Making the mapping may run host code on another thread; keep the first.
    PyObject* made = PyDict_New();
    if (made == nullptr) return nullptr;
    if (f->annotations == nullptr) {
      f->annotations = made;
    } else {
      Py_DECREF(made);
    }
  }
  return Py_NewRef(f->annotations);
}

PyGetSetDef function_getset[] = {
    {"__name__", get_name, nullptr, nullptr, nullptr},
    {"__qualname__", get_qualname, nullptr, nullptr, nullptr},
    {"__module__", get_module, nullptr, nullptr, nullptr},
    {"__doc__", get_doc, nullptr, nullptr, nullptr},
    {"__defaults__", get_defaults, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_none, nullptr, nullptr, nullptr},
    {"__code__", get_code, nullptr, nullptr, nullptr},
    {"__globals__", get_globals, nullptr, nullptr, nullptr},
    {"__closure__", get_none, nullptr, nullptr, nullptr},
    {"__annotations__", get_annotations, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

void ready_function_type() {
  if (function_type.tp_flags & Py_TPFLAGS_READY) return;
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(&function_type), 1);
  function_type.tp_name = "talvora_lib.function";
  function_type.tp_basicsize = sizeof(FunctionObject);
  function_type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                           Py_TPFLAGS_METHOD_DESCRIPTOR;
  function_type.tp_vectorcall_offset = offsetof(FunctionObject, vectorcall);
  function_type.tp_call = PyVectorcall_Call;
  function_type.tp_descr_get = function_descr_get;
  function_type.tp_traverse = function_traverse;
  function_type.tp_clear = function_clear;
  function_type.tp_dealloc = function_dealloc;
  function_type.tp_repr = function_repr;
  function_type.tp_getset = function_getset;
  function_type.tp_dictoffset = offsetof(FunctionObject, dict);
  function_type.tp_weaklistoffset = offsetof(FunctionObject, weakrefs);
  check(PyType_Ready(&function_type));
}

}  // namespace talvora::frame
