// Names and fixed texts of the harkline module, shared by its files.
#pragma once

#include <span>

#include "../frame/frame.hpp"

namespace harkline {

using namespace talvora::frame;

// Module names and the imports that bind them.
inline const Text k_time{"time"};
inline const Text k_sys{"sys"};
inline const Text k_threading{"threading"};
inline const Text k_re{"re"};
inline const Text k_datetime{"datetime"};
inline const Text k_timedelta{"timedelta"};
inline const Text k_host_settings{"talvora_host.settings"};
inline const Text k_SENTENCE_PAUSE{"SENTENCE_PAUSE"};
inline const Text k_json{"json"};
inline const Text k_uuid{"uuid"};
inline const Text k_wave{"wave"};
inline const Text k_copy{"copy"};
inline const Text k_traceback{"traceback"};
inline const Text k_os{"os"};
inline const Text k_host_asr{"talvora_host.asr"};
inline const Text k_Credential{"Credential"};
inline const Text k_RecognitionListener{"RecognitionListener"};
inline const Text k_StreamRecognizer{"StreamRecognizer"};
inline const Text k_RUNNING{"RUNNING"};
inline const Text k_host_audio{"talvora_host.audio"};
inline const Text k_AudioClip{"AudioClip"};
inline const Text k_host_log{"talvora_host.log"};
inline const Text k_get_logger{"get_logger"};
inline const Text k_AUDIO_SLICE_SIZE{"AUDIO_SLICE_SIZE"};
inline const Text k_reserved{"_reserved"};

// Names of functions, classes, attributes and operations.
inline const Text k_get_resource_path{"get_resource_path"};
inline const Text k_exec_replace_words{"exec_replace_words"};
inline const Text k_generate_silence{"generate_silence"};
inline const Text k_TencentSpeechRecognitionListener{"TencentSpeechRecognitionListener"};
inline const Text k_TencentStreamTranscriber{"TencentStreamTranscriber"};
inline const Text k_MEIPASS{"_MEIPASS"};
inline const Text k_path{"path"};
inline const Text k_abspath{"abspath"};
inline const Text k_join{"join"};
inline const Text k_open{"open"};
inline const Text k_getnchannels{"getnchannels"};
inline const Text k_getsampwidth{"getsampwidth"};
inline const Text k_getframerate{"getframerate"};
inline const Text k_readframes{"readframes"};
inline const Text k_getnframes{"getnframes"};
inline const Text k_items{"items"};
inline const Text k_escape{"escape"};
inline const Text k_compile{"compile"};
inline const Text k_IGNORECASE{"IGNORECASE"};
inline const Text k_sub{"sub"};

// Fixed texts.
inline const Text k_silence_resource{"talvora_lib/resources/silence.wav"};
inline const Text k_read_binary{"rb"};
inline const Text k_current_dir{"."};
inline const Text k_word_separator{"|"};

inline const Int k_3200{3200};

// The method tables of the two classes, in source order.
extern const std::span<const FunctionInfo* const> listener_methods;
extern const std::span<const FunctionInfo* const> transcriber_methods;

}  // namespace harkline
