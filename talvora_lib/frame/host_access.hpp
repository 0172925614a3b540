// Reading a setting of the host process's environment.
#pragma once

#include "trace.hpp"

namespace talvora::frame {

// os.environ[name] as the host sees it, or a null Ref when it is not set.
// Other failures of the lookup raise.
Ref environment_setting(PyObject* name);

}  // namespace talvora::frame
