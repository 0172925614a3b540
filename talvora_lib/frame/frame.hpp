// Everything a module file needs from the frame.
#pragma once

#include "accumulator.hpp"
#include "boundary.hpp"
#include "checkpoint.hpp"
#include "constants.hpp"
#include "function.hpp"
#include "gate.hpp"
#include "genexpr.hpp"
#include "handlers.hpp"
#include "module.hpp"
#include "ops.hpp"
#include "record.hpp"
#include "redact.hpp"
#include "ref.hpp"
#include "services.hpp"
#include "trace.hpp"
