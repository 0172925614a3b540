// Two statements of module bodies that reach further into the host: a
// plain import of a dotted module name, and reading a setting of the host
// process's environment.
#pragma once

#include "trace.hpp"

namespace talvora::frame {

// import a.b.c: imports the module and binds the top-level package under
// its first name, as the host's import statement does.
void import_dotted(Call& c, PyObject* dotted_name);

// os.environ[name] as the host sees it, or a null Ref when it is not set.
// Other failures of the lookup raise.
Ref environment_setting(PyObject* name);

}  // namespace talvora::frame
