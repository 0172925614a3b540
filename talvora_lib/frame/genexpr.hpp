// Generator expressions: an iterator whose steps run as module code.
#pragma once

#include <initializer_list>

#include "trace.hpp"

namespace talvora::frame {

// One step: the value produced for one item of the source, or an empty Ref
// when the expression's if clause leaves the item out.
using GenStep = Ref (*)(Call& c, PyObject* item, PyObject* const* captures);

// (step(item) for item in iterable); the iterable is walked from here, so a
// value that cannot be iterated fails in the calling function.
Ref generator_expression(const Call& c, PyObject* iterable, GenStep step,
                         std::initializer_list<PyObject*> captures = {});

// Readies the type that holds a generator expression's state, when the
// module is executed.
void ready_genexpr_type();

}  // namespace talvora::frame
