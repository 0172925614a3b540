// What the two files of susurra share: the module-level names that the
// module body binds and the class reads, the frame states, and the class's
// method table.
#pragma once

#include <span>

#include "../frame/frame.hpp"
#include "../frame/statements.hpp"

namespace susurra {

using namespace talvora::frame;

inline const Text k_websocket{"websocket"};
inline const Text k_base64{"base64"};
inline const Text k_json{"json"};
inline const Text k_timedelta{"timedelta"};
inline const Text k_DictationParams{"DictationParams"};
inline const Text k_thread{"thread"};
inline const Text k_ssl{"ssl"};
inline const Text k_queue{"queue"};
inline const Text k_threading{"threading"};
inline const Text k_SENTENCE_PAUSE{"SENTENCE_PAUSE"};
inline const Text k_get_logger{"get_logger"};
inline const Text k_FIRST_FRAME{"FIRST_FRAME"};
inline const Text k_LATER_FRAME{"LATER_FRAME"};
inline const Int k_0{0};
inline const Int k_1{1};
inline const Int k_2{2};

extern const std::span<const FunctionInfo* const> transcriber_methods;

}  // namespace susurra
