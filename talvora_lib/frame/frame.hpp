// Everything a module file needs from the frame.
#pragma once

#include "constants.hpp"
#include "function.hpp"
#include "genexpr.hpp"
#include "handlers.hpp"
#include "module.hpp"
#include "ops.hpp"
#include "ref.hpp"
#include "trace.hpp"
