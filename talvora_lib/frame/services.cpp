#include "services.hpp"

namespace talvora::frame {

namespace {
const Text logger_name{"logger"};
const Text info_name{"info"};
const Text debug_name{"debug"};
const Text warning_name{"warning"};
const Text error_name{"error"};
const Text time_name{"time"};
const Text sleep_name{"sleep"};
const Text datetime_name{"datetime"};
const Text now_name{"now"};
}  // namespace

Method info(PyObject* self) { return method(attr(self, logger_name), info_name); }
Method debug(PyObject* self) { return method(attr(self, logger_name), debug_name); }
Method warning(PyObject* self) { return method(attr(self, logger_name), warning_name); }
Method error(PyObject* self) { return method(attr(self, logger_name), error_name); }

void wait(Call& c, PyObject* seconds) { call({attr(c.global(time_name), sleep_name), seconds}); }
Ref now(Call& c) { return call_method(c.global(datetime_name), now_name); }

}  // namespace talvora::frame
