#include "statements.hpp"

#include "constants.hpp"

namespace talvora::frame {

namespace {
const Text append_name{"append"};
}  // namespace

void append_to_other(PyObject* target, PyObject* value) { call_method(target, append_name, value); }

}  // namespace talvora::frame
