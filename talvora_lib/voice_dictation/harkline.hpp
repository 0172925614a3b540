// What the two files of harkline share: the module-level names that the
// module body binds and the classes read, and the classes' method tables.
#pragma once

#include <span>

#include "../frame/frame.hpp"

namespace harkline {

using namespace talvora::frame;

inline const Text k_threading{"threading"};
inline const Text k_timedelta{"timedelta"};
inline const Text k_SENTENCE_PAUSE{"SENTENCE_PAUSE"};
inline const Text k_copy{"copy"};
inline const Text k_Credential{"Credential"};
inline const Text k_StreamRecognizer{"StreamRecognizer"};
inline const Text k_RUNNING{"RUNNING"};
inline const Text k_get_logger{"get_logger"};
inline const Text k_AUDIO_SLICE_SIZE{"AUDIO_SLICE_SIZE"};
inline const Text k_TencentSpeechRecognitionListener{"TencentSpeechRecognitionListener"};

// The method tables of the two classes, in source order.
extern const std::span<const FunctionInfo* const> listener_methods;
extern const std::span<const FunctionInfo* const> transcriber_methods;

}  // namespace harkline
