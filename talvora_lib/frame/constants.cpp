#include "constants.hpp"

#include "record.hpp"

namespace talvora::frame {

namespace {
Constant*& first_constant() {
  static Constant* first = nullptr;
  return first;
}
}  // namespace

Constant::Constant(Phase phase) : phase_(phase) {
  // Keep declaration order so that later constants may use earlier ones.
  Constant** slot = &first_constant();
  while (*slot != nullptr) slot = &(*slot)->next_;
  *slot = this;
}

void Constant::make_all(Phase phase) {
  for (Constant* c = first_constant(); c != nullptr; c = c->next_) {
    if (c->phase_ == phase && c->obj_ == nullptr) c->obj_ = own(c->make()).release();
  }
}

PyObject* Builtin::make() const {
  PyObject* found = PyObject_GetAttr(builtins_module(), name_);
  if (found == nullptr && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name_.get());
  }
  return found;
}

PyObject* Tuple::make() const {
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(items_.size()));
  if (tuple == nullptr) return nullptr;
  Py_ssize_t at = 0;
  for (const Element& e : items_) PyTuple_SET_ITEM(tuple, at++, Py_NewRef(e.get()));
  return tuple;
}

}  // namespace talvora::frame
