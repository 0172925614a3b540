#include "genexpr.hpp"

#include <algorithm>
#include <cstring>

#include "boundary.hpp"
#include "constants.hpp"
#include "ops.hpp"
#include "record.hpp"

namespace talvora::frame {

namespace {

// The captured values follow the fixed fields, as many as the expression has.
struct GenExpr {
  PyObject_VAR_HEAD
  PyObject* source;  // nullptr once exhausted
  PyObject* globals;
  GenStep step;
  int line;
  bool running;  // a step is under way: the host's generators refuse a second
  PyObject* captures[1];
};

PyTypeObject genexpr_type{};  // filled by ready_genexpr_type()
TraceName genexpr_trace;
const Text genexpr_name{"genexpr"};

PyObject* genexpr_next(PyObject* self) {
  auto* g = reinterpret_cast<GenExpr*>(self);
  if (g->running) {
    // Reached again from inside its own step (or from another thread while
    // a step lets the host in), as the host's generators refuse it.
    PyErr_SetString(PyExc_ValueError, "generator already executing");
    return nullptr;
  }
  if (g->source == nullptr) return nullptr;
  Call c(genexpr_trace, g->globals, g->line);
  bool exhausted = false;
  g->running = true;
  PyObject* value = host_boundary<PyObject*>(nullptr, [&]() -> PyObject* {
    const Ref source = Ref::borrow(g->source);
    for (;;) {
      loop_step();
      Ref item = Ref::steal(PyIter_Next(source));
      if (!item) {
        if (PyErr_Occurred()) throw PyError{};
        exhausted = true;
        return nullptr;
      }
      // An empty result: the expression's if clause left this item out.
      Ref produced = g->step(c, item, g->captures);
      if (produced) return produced.release();
    }
  });
  // Not reached when the thread is ended at exit: the object is left alone then.
  g->running = false;
  if (value != nullptr) return value;
  if (!exhausted) {
    stop_iteration_to_runtime_error();
    c.add_entry();
  }
  Py_CLEAR(g->source);
  return nullptr;
}

int genexpr_traverse(PyObject* self, visitproc visit, void* arg) {
  auto* g = reinterpret_cast<GenExpr*>(self);
  Py_VISIT(g->source);
  Py_VISIT(g->globals);
  for (Py_ssize_t i = 0; i < Py_SIZE(g); ++i) Py_VISIT(g->captures[i]);
  return 0;
}

int genexpr_clear(PyObject* self) {
  auto* g = reinterpret_cast<GenExpr*>(self);
  Py_CLEAR(g->source);
  Py_CLEAR(g->globals);
  for (Py_ssize_t i = 0; i < Py_SIZE(g); ++i) Py_CLEAR(g->captures[i]);
  return 0;
}

void genexpr_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  genexpr_clear(self);
  PyObject_GC_Del(self);
}

}  // namespace

Ref generator_expression(const Call& c, PyObject* iterable, GenStep step, std::initializer_list<PyObject*> captures) {
  Ref source = own(PyObject_GetIter(iterable));
  auto* g = PyObject_GC_NewVar(GenExpr, &genexpr_type, static_cast<Py_ssize_t>(captures.size()));
  if (g == nullptr) throw PyError{};
  g->source = source.release();
  g->globals = Py_NewRef(c.globals());
  g->step = step;
  g->line = c.line();
  g->running = false;
  Py_ssize_t i = 0;
  for (PyObject* o : captures) g->captures[i++] = Py_XNewRef(o);
  PyObject_GC_Track(g);
  return Ref::steal(reinterpret_cast<PyObject*>(g));
}

void genexpr_loop_step(const Call& c) {
  try {
    loop_step();
  } catch (const PyError&) {
    genexpr_trace.add_entry(c.line(), c.globals());
    throw;
  }
}

namespace {

const Int one{1};

// 1 for ch in text if lower <= ch <= upper; the bounds are the captures.
Ref one_between_step(Call&, PyObject* ch, PyObject* const* bounds) {
  if (!truth(compare(bounds[0], ch, Py_LE))) return {};
  if (!truth(compare(ch, bounds[1], Py_LE))) return {};
  return Ref::borrow(one);
}

// The interpreter's own sum, which adds the yielded ones and nothing else.
bool is_host_sum(PyObject* f) {
  if (!PyCFunction_Check(f) || PyCFunction_GET_SELF(f) != builtins_module()) return false;
  return std::strcmp(reinterpret_cast<PyCFunctionObject*>(f)->m_ml->ml_name, "sum") == 0;
}

bool is_one_character(PyObject* o) {
  return PyUnicode_CheckExact(o) && PyUnicode_IS_READY(o) && PyUnicode_GET_LENGTH(o) == 1;
}

// Characters of p[0:n] between the bounds, counted in stretches with a
// loop step before each, as the expression's own walk takes them.
template <class Char>
Py_ssize_t count_chars_between(const Call& c, const Char* p, Py_ssize_t n, Py_UCS4 lower, Py_UCS4 upper) {
  constexpr Py_ssize_t stretch = Py_ssize_t{1} << 16;
  Py_ssize_t count = 0;
  for (Py_ssize_t start = 0; start < n; start += stretch) {
    genexpr_loop_step(c);
    const Py_ssize_t end = std::min(n, start + stretch);
    for (Py_ssize_t i = start; i < end; ++i) count += (p[i] >= lower) & (p[i] <= upper);
  }
  return count;
}

// The text is the caller's argument, so it outlives the loop steps.
Py_ssize_t count_text_between(const Call& c, PyObject* text, Py_UCS4 lower, Py_UCS4 upper) {
  // No character of this text can reach the lower bound: nothing to walk.
  if (lower > PyUnicode_MAX_CHAR_VALUE(text)) return 0;
  const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
  switch (PyUnicode_KIND(text)) {
    case PyUnicode_1BYTE_KIND:
      return count_chars_between(c, PyUnicode_1BYTE_DATA(text), n, lower, upper);
    case PyUnicode_2BYTE_KIND:
      return count_chars_between(c, PyUnicode_2BYTE_DATA(text), n, lower, upper);
    default:
      return count_chars_between(c, PyUnicode_4BYTE_DATA(text), n, lower, upper);
  }
}

}  // namespace

Ref count_between(const Call& c, PyObject* sum, PyObject* text, PyObject* lower, PyObject* upper) {
  // Single characters of exact texts compare by code point, and the real
  // sum only adds the ones: counting directly gives the same result.
  if (PyUnicode_CheckExact(text) && PyUnicode_IS_READY(text) && is_one_character(lower) &&
      is_one_character(upper) && is_host_sum(sum)) {
    return integer(count_text_between(c, text, PyUnicode_READ_CHAR(lower, 0), PyUnicode_READ_CHAR(upper, 0)));
  }
  return call({sum, generator_expression(c, text, one_between_step, {lower, upper})});
}

void ready_genexpr_type() {
  genexpr_trace.set_name(genexpr_name);
  if (genexpr_type.tp_flags & Py_TPFLAGS_READY) return;
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(&genexpr_type), 1);
  genexpr_type.tp_name = "talvora_lib.genexpr";
  genexpr_type.tp_basicsize = offsetof(GenExpr, captures);
  genexpr_type.tp_itemsize = sizeof(PyObject*);
  genexpr_type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
  genexpr_type.tp_iter = PyObject_SelfIter;
  genexpr_type.tp_iternext = genexpr_next;
  genexpr_type.tp_traverse = genexpr_traverse;
  genexpr_type.tp_clear = genexpr_clear;
  genexpr_type.tp_dealloc = genexpr_dealloc;
  check(PyType_Ready(&genexpr_type));
}

}  // namespace talvora::frame
