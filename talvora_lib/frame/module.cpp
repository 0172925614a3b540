#include "module.hpp"

#include <cstdio>

#include "boundary.hpp"
#include "genexpr.hpp"
#include "ops.hpp"

namespace talvora::frame {

namespace {

const Text dot_text{"."};
const Text module_key{"__module__"};
const Text qualname_key{"__qualname__"};
const Text prepare_name{"__prepare__"};
const Text mro_entries_name{"__mro_entries__"};
const Text orig_bases_key{"__orig_bases__"};

// One per module and process: a module serves one interpreter. The values
// that the other frame files read are in module_values.
struct ModuleRecord {
  const ModuleSpec* spec = nullptr;
  int64_t interpreter = -1;
  PyObject* module = nullptr;  // the kept module
  TraceName init_trace;
};
ModuleRecord record;

int module_exec(PyObject* module);
PyObject* module_create(PyObject* spec, PyModuleDef*);

PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};
PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(module_create)},
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};
PyModuleDef definition = {PyModuleDef_HEAD_INIT, nullptr, nullptr, 0, no_methods, slots, nullptr, nullptr, nullptr};

// Copies one attribute of the import spec into the module namespace,
// skipping it when the spec lacks it.
void copy_spec_attribute(PyObject* spec, const char* from, PyObject* module_dict, const char* to, bool skip_none) {
  PyObject* value = PyObject_GetAttrString(spec, from);
  if (value == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PyError{};
    PyErr_Clear();
    return;
  }
  Ref held = Ref::steal(value);
  if (skip_none && value == Py_None) return;
  check(PyDict_SetItemString(module_dict, to, value));
}

PyObject* module_create(PyObject* spec, PyModuleDef*) {
  const int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (record.interpreter == -1) {
    record.interpreter = current;
    if (current == -1) return nullptr;
    eval_breaker = talvora_eval_breaker(PyInterpreterState_Get());
  } else if (current != record.interpreter) {
    PyErr_SetString(PyExc_ImportError,
                    "Interpreter change detected - this module can only be loaded into one interpreter per process.");
    return nullptr;
  }
  if (record.module != nullptr) return Py_NewRef(record.module);
  return host_boundary<PyObject*>(nullptr, [&] {
    Ref name = own(PyObject_GetAttrString(spec, "name"));
    Ref module = own(PyModule_NewObject(name));
    PyObject* dict = PyModule_GetDict(module);
    copy_spec_attribute(spec, "loader", dict, "__loader__", false);
    copy_spec_attribute(spec, "origin", dict, "__file__", false);
    copy_spec_attribute(spec, "parent", dict, "__package__", false);
    copy_spec_attribute(spec, "submodule_search_locations", dict, "__path__", true);
    return module.release();
  });
}

// Warns when the running host is not the one the module was written for.
void check_runtime_version() {
  const char* version = Py_GetVersion();
  int components[4] = {0, 0, 0, 0};
  int count = 0;
  const char* p = version;
  while (count < 4 && *p >= '0' && *p <= '9') {
    int value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
    components[count++] = value;
    if (*p != '.') break;
    ++p;
  }
  if (components[0] == 3 && components[1] == 10) return;
  char message[200];
  PyOS_snprintf(message, sizeof message, "compile time Python version %d.%d of module '%.100s' %s runtime version %d.%d",
                3, 10, record.spec->dotted_name, "does not match", components[0], components[1]);
  check(PyErr_WarnEx(nullptr, message, 1));
}

int module_exec(PyObject* module) {
  if (record.module != nullptr) {
    if (record.module == module) return 0;
    PyErr_Format(PyExc_RuntimeError, "Module '%s' has already been imported. Re-initialisation is not supported.",
                 record.spec->short_name);
    return -1;
  }
  record.module = Py_NewRef(module);
  PyObject* globals = PyModule_GetDict(module);
  Call c(record.init_trace, globals, 1);
  bool entries = false;
  const bool done = host_boundary(false, [&] {
    ModuleValues& values = module_values;
    if (values.builtins == nullptr) {
      Ref builtins = own(PyImport_ImportModule("builtins"));
      values.builtins_dict = PyModule_GetDict(builtins);
      values.builtins = builtins.release();
    }
    check(PyObject_SetAttrString(module, "__builtins__", values.builtins));
    check_runtime_version();
    if (values.dotted_name == nullptr) {
      Ref dotted = own(PyUnicode_InternFromString(record.spec->dotted_name));
      values.source_file = own(PyUnicode_InternFromString(record.spec->source_file)).release();
      values.dotted_name = dotted.release();
    }
    Constant::make_all(Phase::values);
    Ref init_name = own(PyUnicode_FromFormat("init %U", values.dotted_name));
    record.init_trace.set_name(init_name);
    entries = true;

    PyObject* modules = PyImport_GetModuleDict();
    if (!check(PyDict_Contains(modules, values.dotted_name))) {
      check(PyDict_SetItem(modules, values.dotted_name, module));
    }
    Constant::make_all(Phase::builtins);
    Constant::make_all(Phase::cached);
    ready_function_type();
    FunctionInfo::make_all(values.dotted_name);
    ready_genexpr_type();

    record.spec->body(c);
    return true;
  });
  if (done) return 0;
  if (entries) c.add_entry();
  // Forget the module so that a later import starts afresh.
  Py_CLEAR(record.module);
  return -1;
}

}  // namespace

PyObject* module_init(const ModuleSpec& spec) {
  record.spec = &spec;
  definition.m_name = spec.short_name;
  return PyModuleDef_Init(&definition);
}

void import_module(Call& c, PyObject* dotted_name) {
  // Without a fromlist the host's import returns the top-level package.
  Ref top = own(PyImport_ImportModuleLevelObject(dotted_name, c.globals(), nullptr, nullptr, 0));
  const Py_ssize_t dot = PyUnicode_FindChar(dotted_name, '.', 0, PyUnicode_GET_LENGTH(dotted_name), 1);
  if (dot == -2) throw PyError{};
  if (dot < 0) {
    store(c, dotted_name, top);
    return;
  }
  PyObject* first = PyUnicode_Substring(dotted_name, 0, dot);
  if (first == nullptr) throw PyError{};
  PyUnicode_InternInPlace(&first);
  Ref first_name = Ref::steal(first);
  store(c, first_name, top);
}

void import_module_as(Call& c, PyObject* name, PyObject* alias) {
  // The import gives the top package; for a dotted name each further part
  // is read from its parent, or taken from the module table when the parent
  // lacks it, as `import a.b as c` does.
  Ref module = own(PyImport_ImportModuleLevelObject(name, c.globals(), nullptr, nullptr, 0));
  Ref parts = own(PyUnicode_Split(name, dot_text, -1));
  const Py_ssize_t n = PyList_GET_SIZE(parts.get());
  for (Py_ssize_t i = 1; i < n; ++i) {
    PyObject* part = PyList_GET_ITEM(parts.get(), i);
    PyObject* found = nullptr;
    check(_PyObject_LookupAttr(module, part, &found));
    if (found == nullptr) {
      Ref head = own(PyList_GetSlice(parts, 0, i + 1));
      Ref full = own(PyUnicode_Join(dot_text, head));
      found = Py_XNewRef(PyDict_GetItemWithError(PyImport_GetModuleDict(), full));
      if (found == nullptr) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_ImportError, "cannot import name %S", part);
        throw PyError{};
      }
    }
    module = Ref::steal(found);
  }
  store(c, alias, module);
}

void import_names(Call& c, PyObject* module_name, std::initializer_list<PyObject*> names) {
  Ref fromlist = own(PyTuple_New(static_cast<Py_ssize_t>(names.size())));
  Py_ssize_t i = 0;
  for (PyObject* n : names) PyTuple_SET_ITEM(fromlist.get(), i++, Py_NewRef(n));
  Ref module = own(PyImport_ImportModuleLevelObject(module_name, c.globals(), nullptr, fromlist, 0));
  for (PyObject* n : names) {
    PyObject* value = PyObject_GetAttr(module, n);
    if (value == nullptr) {
      if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PyError{};
      PyErr_Clear();
      // A submodule that is already imported counts as the name.
      Ref full = own(PyUnicode_FromFormat("%U.%U", module_name, n));
      value = Py_XNewRef(PyDict_GetItemWithError(PyImport_GetModuleDict(), full));
      if (value == nullptr) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_ImportError, "cannot import name %S", n);
        throw PyError{};
      }
    }
    Ref held = Ref::steal(value);
    store(c, n, held);
  }
}

void store(Call& c, PyObject* name, PyObject* value) { check(PyDict_SetItem(c.globals(), name, value)); }

void define(Call& c, const FunctionInfo& function) {
  Ref f = function.make_function(c.globals());
  store(c, function.name(), f);
}

namespace {

// The bases a class statement uses: a base that is not a class may name
// its replacements through __mro_entries__.
Ref resolve_bases(PyObject* bases) {
  Ref resolved;  // a list, once some base was replaced
  const Py_ssize_t n = PyTuple_GET_SIZE(bases);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* base = PyTuple_GET_ITEM(bases, i);
    PyObject* found = nullptr;
    if (!PyType_Check(base)) check(_PyObject_LookupAttr(base, mro_entries_name, &found));
    if (found == nullptr) {
      if (resolved) append(resolved, base);
      continue;
    }
    Ref mro_entries = Ref::steal(found);
    Ref replacement = call({mro_entries, bases});
    if (!PyTuple_Check(replacement)) raise_format(PyExc_TypeError, "__mro_entries__ must return a tuple");
    if (!resolved) {
      Ref before = own(PyTuple_GetSlice(bases, 0, i));
      resolved = own(PySequence_List(before));
    }
    const Py_ssize_t end = PyList_GET_SIZE(resolved.get());
    check(PyList_SetSlice(resolved, end, end, replacement));
  }
  return resolved ? own(PyList_AsTuple(resolved)) : Ref::borrow(bases);
}

}  // namespace

void define_class(Call& c, PyObject* name, PyObject* given_bases, std::span<const FunctionInfo* const> methods) {
  // The host's class protocol: the bases after __mro_entries__, the
  // metaclass from them, its namespace from __prepare__, then the class
  // from the metaclass.
  Ref bases = resolve_bases(given_bases);
  // Held: __prepare__ runs host code that may drop every other reference.
  Ref meta = Ref::borrow(reinterpret_cast<PyObject*>(&PyType_Type));
  if (PyTuple_GET_SIZE(bases.get()) > 0) {
    auto* first = Py_TYPE(PyTuple_GET_ITEM(bases.get(), 0));
    PyTypeObject* winner = _PyType_CalculateMetaclass(first, bases);
    if (winner == nullptr) throw PyError{};
    meta = Ref::borrow(reinterpret_cast<PyObject*>(winner));
  }
  Ref ns;
  PyObject* prepare = nullptr;
  check(_PyObject_LookupAttr(meta, prepare_name, &prepare));
  if (prepare != nullptr) {
    Ref prepare_ref = Ref::steal(prepare);
    ns = call({prepare_ref, name, bases});
    if (!PyMapping_Check(ns)) {
      raise_format(PyExc_TypeError, "%.200s.__prepare__() must return a mapping, not %.200s",
                   reinterpret_cast<PyTypeObject*>(meta.get())->tp_name, Py_TYPE(ns.get())->tp_name);
    }
  } else {
    ns = new_dict();
  }
  set_item(ns, module_key, dotted_name_text());
  set_item(ns, qualname_key, name);
  for (const FunctionInfo* m : methods) {
    Ref f = m->make_function(c.globals());
    set_item(ns, m->name(), f);
  }
  if (bases.get() != given_bases) set_item(ns, orig_bases_key, given_bases);
  Ref cls = call({meta, name, bases, ns});
  store(c, name, cls);
}

namespace {
const Tuple no_bases{};
}

void define_class(Call& c, PyObject* name, std::span<const FunctionInfo* const> methods) {
  define_class(c, name, no_bases, methods);
}

}  // namespace talvora::frame
