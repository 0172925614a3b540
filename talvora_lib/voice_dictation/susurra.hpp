// Names and fixed texts of the susurra module, shared by its files.
#pragma once

#include "../frame/frame.hpp"

namespace susurra {

using namespace talvora::frame;

// Module names and the imports that bind them.
inline const Text k_websocket{"websocket"};
inline const Text k_time{"time"};
inline const Text k_base64{"base64"};
inline const Text k_json{"json"};
inline const Text k_hashlib{"hashlib"};
inline const Text k_hmac{"hmac"};
inline const Text k_datetime{"datetime"};
inline const Text k_timedelta{"timedelta"};
inline const Text k_host_dictation{"talvora_host.dictation"};
inline const Text k_DictationParams{"DictationParams"};
inline const Text k_thread_module{"_thread"};
inline const Text k_thread{"thread"};
inline const Text k_ssl{"ssl"};
inline const Text k_queue{"queue"};
inline const Text k_threading{"threading"};
inline const Text k_host_settings{"talvora_host.settings"};
inline const Text k_SENTENCE_PAUSE{"SENTENCE_PAUSE"};
inline const Text k_host_log{"talvora_host.log"};
inline const Text k_get_logger{"get_logger"};

// Module-level values and functions.
inline const Text k_FIRST_FRAME{"FIRST_FRAME"};
inline const Text k_LATER_FRAME{"LATER_FRAME"};
inline const Text k_FINAL_FRAME{"FINAL_FRAME"};
inline const Text k_XFStreamTranscriber{"XFStreamTranscriber"};
inline const Text k_save_backup{"save_backup"};
inline const Text k_process_statements_function{"_process_statements"};
inline const Text k_count_chinese_and_words{"count_chinese_and_words"};
inline const Text k_reserved{"_reserved"};


// The separator of word pieces, also the default of stream_transcription's
// second value.
inline const Text k_separator{""};

inline const Int k_0{0};
inline const Int k_1{1};
inline const Int k_2{2};

extern const FunctionInfo* const transcriber_methods[16];

}  // namespace susurra
