// Statements beyond the first module's needs: containment, the text
// conversion, appending to a value from outside, and `import a.b as c`.
#pragma once

#include "ops.hpp"

namespace talvora::frame {

// item in container
inline bool contains(PyObject* container, PyObject* item) { return check(PySequence_Contains(container, item)) != 0; }

// str(o): a text stands unchanged.
inline Ref text_of(PyObject* o) { return own(PyObject_Str(o)); }

// target.append(value): a list directly, anything else through its method.
void append_to(PyObject* target, PyObject* value);

// import dotted.name as alias: the innermost module, bound under alias.
void import_module_as(Call& c, PyObject* dotted_name, PyObject* alias);

}  // namespace talvora::frame
