// Generator expressions: an iterator whose steps run as module code.
#pragma once

#include <initializer_list>

#include "checkpoint.hpp"
#include "trace.hpp"

namespace talvora::frame {

// One step: the value produced for one item of the source, or an empty Ref
// when the expression's if clause leaves the item out.
using GenStep = Ref (*)(Call& c, PyObject* item, PyObject* const* captures);

// (step(item) for item in iterable); the iterable is walked from here, so a
// value that cannot be iterated fails in the calling function.
Ref generator_expression(const Call& c, PyObject* iterable, GenStep step,
                         std::initializer_list<PyObject*> captures = {});

// A loop_step() for code that stands in for a generator expression's walk
// at the running line: what it raises gets the expression's entry too, as
// it would inside the expression.
void genexpr_loop_step(const Call& c);

// sum(1 for ch in text if lower <= ch <= upper), with sum the value the
// statement calls. When that is the interpreter's own sum, text an exact
// text and each bound a single character of an exact text, the characters
// are counted directly, with the loop steps of the expression's own walk;
// otherwise the expression is made and handed to sum.
Ref count_between(const Call& c, PyObject* sum, PyObject* text, PyObject* lower, PyObject* upper);

// Readies the type that holds a generator expression's state, when the
// module is executed.
void ready_genexpr_type();

}  // namespace talvora::frame
