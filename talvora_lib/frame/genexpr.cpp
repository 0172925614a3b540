#include "genexpr.hpp"

#include "module.hpp"

namespace talvora::frame {

namespace {

constexpr int max_captures = 2;

struct GenExpr {
  PyObject_HEAD
  PyObject* source;  // nullptr once exhausted
  PyObject* globals;
  GenStep step;
  int line;
  PyObject* captures[max_captures];
};

PyTypeObject genexpr_type{};  // filled by ready_genexpr_type()
TraceName genexpr_trace;
const Text genexpr_name{"genexpr"};

PyObject* genexpr_next(PyObject* self) {
  auto* g = reinterpret_cast<GenExpr*>(self);
  if (g->source == nullptr) return nullptr;
  Call c(genexpr_trace, g->globals, g->line);
  try {
    for (;;) {
      Ref item = Ref::steal(PyIter_Next(g->source));
      if (!item) {
        if (PyErr_Occurred()) throw PyError{};
        Py_CLEAR(g->source);
        return nullptr;
      }
      // An empty result: the expression's if clause left this item out.
      Ref value = g->step(c, item, g->captures);
      if (value) return value.release();
    }
  } catch (const PyError&) {
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  }
  if (PyErr_ExceptionMatches(PyExc_StopIteration)) {
    // A StopIteration must not end the iteration silently.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb != nullptr) PyException_SetTraceback(value, tb);
    Py_DECREF(type);
    Py_XDECREF(tb);
    PyErr_SetString(PyExc_RuntimeError, "generator raised StopIteration");
    PyObject *rtype, *rvalue, *rtb;
    PyErr_Fetch(&rtype, &rvalue, &rtb);
    PyErr_NormalizeException(&rtype, &rvalue, &rtb);
    Py_INCREF(value);
    PyException_SetCause(rvalue, value);
    PyException_SetContext(rvalue, value);
    PyErr_Restore(rtype, rvalue, rtb);
  }
  Py_CLEAR(g->source);
  c.add_entry();
  return nullptr;
}

int genexpr_traverse(PyObject* self, visitproc visit, void* arg) {
  auto* g = reinterpret_cast<GenExpr*>(self);
  Py_VISIT(g->source);
  Py_VISIT(g->globals);
  for (PyObject* o : g->captures) Py_VISIT(o);
  return 0;
}

int genexpr_clear(PyObject* self) {
  auto* g = reinterpret_cast<GenExpr*>(self);
  Py_CLEAR(g->source);
  Py_CLEAR(g->globals);
  for (PyObject*& o : g->captures) Py_CLEAR(o);
  return 0;
}

void genexpr_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  genexpr_clear(self);
  PyObject_GC_Del(self);
}

}  // namespace

Ref generator_expression(const Call& c, PyObject* iterable, GenStep step, std::initializer_list<PyObject*> captures) {
  if (captures.size() > max_captures) raise_format(PyExc_SystemError, "generator_expression: too many captures");
  Ref source = own(PyObject_GetIter(iterable));
  auto* g = PyObject_GC_New(GenExpr, &genexpr_type);
  if (g == nullptr) throw PyError{};
  g->source = source.release();
  g->globals = Py_NewRef(c.globals());
  g->step = step;
  g->line = c.line();
  int i = 0;
  for (PyObject*& o : g->captures) o = nullptr;
  for (PyObject* o : captures) g->captures[i++] = Py_XNewRef(o);
  PyObject_GC_Track(g);
  return Ref::steal(reinterpret_cast<PyObject*>(g));
}

void ready_genexpr_type() {
  genexpr_trace.set_name(genexpr_name);
  if (genexpr_type.tp_flags & Py_TPFLAGS_READY) return;
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(&genexpr_type), 1);
  genexpr_type.tp_name = "talvora_lib.genexpr";
  genexpr_type.tp_basicsize = sizeof(GenExpr);
  genexpr_type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
  genexpr_type.tp_iter = PyObject_SelfIter;
  genexpr_type.tp_iternext = genexpr_next;
  genexpr_type.tp_traverse = genexpr_traverse;
  genexpr_type.tp_clear = genexpr_clear;
  genexpr_type.tp_dealloc = genexpr_dealloc;
  check(PyType_Ready(&genexpr_type));
}

}  // namespace talvora::frame
