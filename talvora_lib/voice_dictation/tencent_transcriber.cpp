// The two classes of harkline: TencentSpeechRecognitionListener (line 38)
// and TencentStreamTranscriber (line 60).
#include "harkline.hpp"

namespace harkline {
namespace {

// Attributes of a transcriber and operations that several methods use.
const Text k_recognizer{"recognizer"};
const Text k_appid{"appid"};
const Text k_secret_id{"secret_id"};
const Text k_secret_key{"secret_key"};
const Text k_engine_model_type{"engine_model_type"};
const Text k_enabled{"enabled"};
const Text k_recognizer_lock{"recognizer_lock"};
const Text k_sentences{"sentences"};
const Text k_sentences_lock{"sentences_lock"};
const Text k_index_offset{"index_offset"};
const Text k_sentence_receiver{"sentence_receiver"};
const Text k_trigger_time{"trigger_time"};
const Text k_close_time{"close_time"};
const Text k_hotword_list{"hotword_list"};
const Text k_hotword_dict{"hotword_dict"};
const Text k_silence{"silence"};
const Text k_start{"start"};
const Text k_stop{"stop"};
const Text k_update_sentences{"update_sentences"};
const Text k_get{"get"};
const Text k_put{"put"};
const Text k_deepcopy{"deepcopy"};
const Text k_seconds{"seconds"};
const Text k_index{"index"};
const Text k_text{"text"};
const Text k_is_final{"is_final"};

// Texts, numbers and keyword names that several methods use.
const Text k_placeholder{""};
const Text k_sequence_mark{", #"};
const Int k_0{0};
const Int k_1{1};
const Int k_2{2};
const Int k_3{3};
const Float k_0_1{0.1};
const Float k_0_01{0.01};
const Tuple kw_seconds{k_seconds};
const Tuple kw_update{k_index, k_text, k_is_final};

const Text k_status{"status"};

// self.recognizer.status <op> RUNNING, the status read before RUNNING.
bool status_compares(Call& c, PyObject* self, int op) {
  Ref status = attr(attr(self, k_recognizer), k_status);
  return truth(compare(status, c.global(k_RUNNING), op));
}

// self.recognizer is not None and self.recognizer.status == RUNNING
bool recognizer_running(Call& c, PyObject* self) {
  if (is_none(attr(self, k_recognizer))) return false;
  return status_compares(c, self, Py_EQ);
}

const Text k_write{"write"};

// for i in range(0, len(audio), AUDIO_SLICE_SIZE): <slice line>, <hand-over line>
// audio_of reads the audio anew for every slice where the module does.
template <class AudioOf, class AfterSlice>
void hand_over_slices(Call& c, PyObject* self, int range_line, int slice_line, int write_line, AudioOf audio_of,
                      AfterSlice after_slice) {
  Ref slice_size = c.global(k_AUDIO_SLICE_SIZE);
  for_each_slice(
      c, range_line, slice_line, audio_of, [&] { return Ref::borrow(slice_size); },
      [&](PyObject* chunk) {
        c.at(write_line);
        call_method(attr(self, k_recognizer), k_write, chunk);
        after_slice();
      });
}

// ===========================================================================
// class TencentSpeechRecognitionListener(RecognitionListener):        line 38

constexpr char listener_class[] = "TencentSpeechRecognitionListener";

const Text k_on_sentence_begin{"on_sentence_begin"};
const Text k_on_recognition_result_change{"on_recognition_result_change"};
const Text k_on_sentence_end{"on_sentence_end"};
const Text k_on_recognition_complete{"on_recognition_complete"};
const Text k_on_fail{"on_fail"};

Ref listener_init(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const recognizer = a[1];
  c.at(40);
  set_attr(self, k_recognizer, recognizer);
  return {};
}
const FunctionInfo listener_init_info = Def{
    .owner = listener_class,
    .name = "__init__",
    .line = 39,
    .params = {"self", "recognizer"},
    .body = listener_init,
};

Ref listener_on_recognition_start(Call&, Args) { return {}; }
const FunctionInfo listener_start_info = Def{
    .owner = listener_class,
    .name = "on_recognition_start",
    .line = 42,
    .params = {"self", "response"},
    .body = listener_on_recognition_start,
};

// self.recognizer.<event>(response)
template <const Text& event, int line>
Ref forward(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const response = a[1];
  c.at(line);
  call_method(attr(self, k_recognizer), event, response);
  return {};
}
const FunctionInfo listener_begin_info = Def{
    .owner = listener_class,
    .name = "on_sentence_begin",
    .line = 45,
    .params = {"self", "response"},
    .body = forward<k_on_sentence_begin, 46>,
};
const FunctionInfo listener_change_info = Def{
    .owner = listener_class,
    .name = "on_recognition_result_change",
    .line = 48,
    .params = {"self", "response"},
    .body = forward<k_on_recognition_result_change, 49>,
};
const FunctionInfo listener_end_info = Def{
    .owner = listener_class,
    .name = "on_sentence_end",
    .line = 51,
    .params = {"self", "response"},
    .body = forward<k_on_sentence_end, 52>,
};
const FunctionInfo listener_complete_info = Def{
    .owner = listener_class,
    .name = "on_recognition_complete",
    .line = 54,
    .params = {"self", "response"},
    .body = forward<k_on_recognition_complete, 55>,
};
const FunctionInfo listener_fail_info = Def{
    .owner = listener_class,
    .name = "on_fail",
    .line = 57,
    .params = {"self", "response"},
    .body = forward<k_on_fail, 58>,
};

// ===========================================================================
// class TencentStreamTranscriber:                                     line 60

constexpr char transcriber_class[] = "TencentStreamTranscriber";

// def __init__(self, appid, secret_id, secret_key, engine_model_type, enabled):   line 61
const Text k_generate_silence{"generate_silence"};
const Text k_logger{"logger"};
const Text k_Lock{"Lock"};
const Text k_Thread{"Thread"};
const Text k_target{"target"};
const Text k_daemon{"daemon"};
const Text k_strftime{"strftime"};
const Text k_send_trigger{"send_trigger"};
const Text k_actively_close{"actively_close"};
const Text k_stamp_format{"%Y%m%d_%H%M%S"};
const Text k_logger_name{"harkline"};
const Text k_label_head{"tencent_asr_"};
const Text k_label_tail{".log"};
const Text k_created{"TencentStreamTranscriber created"};
const Tuple kw_thread{k_target, k_daemon};

Ref init(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const appid = a[1];
  PyObject* const secret_id = a[2];
  PyObject* const secret_key = a[3];
  PyObject* const engine_model_type = a[4];
  PyObject* const enabled = a[5];
  c.at(62);
  set_attr(self, k_appid, appid);
  c.at(63);
  set_attr(self, k_secret_id, secret_id);
  c.at(64);
  set_attr(self, k_secret_key, secret_key);
  c.at(65);
  set_attr(self, k_engine_model_type, engine_model_type);
  c.at(66);
  set_attr(self, k_enabled, enabled);
  c.at(67);
  set_attr(self, k_recognizer, Py_None);
  c.at(68);
  set_attr(self, k_recognizer_lock, call({attr(c.global(k_threading), k_Lock)}));
  c.at(69);
  set_attr(self, k_sentences, new_list());
  c.at(70);
  set_attr(self, k_sentences_lock, call({attr(c.global(k_threading), k_Lock)}));
  c.at(71);
  set_attr(self, k_index_offset, k_0);
  c.at(72);
  set_attr(self, k_sentence_receiver, Py_None);
  c.at(73);
  set_attr(self, k_trigger_time, Py_None);
  c.at(74);
  set_attr(self, k_close_time, Py_None);
  c.at(75);
  set_attr(self, k_hotword_list, new_list());
  c.at(76);
  set_attr(self, k_hotword_dict, new_dict());
  c.at(78);
  Ref stamp = call_method(now(c), k_strftime, k_stamp_format);
  c.at(79);
  Ref label = join_texts({k_label_head, stamp, k_label_tail});
  c.at(80);
  set_attr(self, k_logger, call({c.global(k_get_logger), k_logger_name, label}));
  c.at(81);
  set_attr(self, k_silence, call({c.global(k_generate_silence)}));
  c.at(82);
  call({info(self), k_created});
  c.at(84);
  Ref trigger_thread =
      call({attr(c.global(k_threading), k_Thread), attr(self, k_send_trigger), Py_True}, kw_thread);
  c.at(85);
  call_method(trigger_thread, k_start);
  c.at(86);
  Ref close_thread =
      call({attr(c.global(k_threading), k_Thread), attr(self, k_actively_close), Py_True}, kw_thread);
  c.at(87);
  call_method(close_thread, k_start);
  return {};
}
const FunctionInfo init_info = Def{
    .owner = transcriber_class,
    .name = "__init__",
    .line = 61,
    .params = {"self", "appid", "secret_id", "secret_key", "engine_model_type", "enabled"},
    .locals = {"stamp", "label", "trigger_thread", "close_thread"},
    .body = init,
};

// def try_start(self):                                                line 89
const Text k_not_running{"recognizer not running, starting it"};
const Text k_running{"recognizer running"};

Ref try_start(Call& c, Args a) {
  PyObject* const self = a[0];
  c.at(90);
  return with_block(c, attr(self, k_recognizer_lock), [&](PyObject*) -> Ref {
    c.at(91);
    if (recognizer_running(c, self)) {
      c.at(92);
      return none();
    }
    c.at(93);
    call({info(self), k_not_running});
    c.at(94);
    call_method(self, k_start);
    c.at(95);
    while (!is_none(attr(self, k_recognizer)) && status_compares(c, self, Py_NE)) {
      c.at(96);
      wait(c, k_0_01);
      c.at(95);
    }
    c.at(97);
    call({info(self), k_running});
    return {};
  });
}
const FunctionInfo try_start_info = Def{
    .owner = transcriber_class,
    .name = "try_start",
    .line = 89,
    .params = {"self"},
    .body = try_start,
};

// def start(self):                                                    line 99
const Text k_set_filter_modal{"set_filter_modal"};
const Text k_set_filter_punc{"set_filter_punc"};
const Text k_set_need_vad{"set_need_vad"};
const Text k_set_convert_num_mode{"set_convert_num_mode"};
const Text k_set_hotword{"set_hotword"};
const Text k_hotwords_are{"hot words: "};
const Text k_hotword_suffix{"|10"};
const Text k_hotword_separator{","};
const Text k_hotword_text_is{"hot word text: "};
const Text k_replacements_are{", replacements: "};
const Text k_started{"recognizer started"};
const Text k_start_failed{"failed to start recognizer: "};

Ref start(Call& c, Args a) {
  PyObject* const self = a[0];
  c.at(100);
  try_except(
      c,
      [&] {
        c.at(101);
        Ref credential = call({c.global(k_Credential), attr(self, k_secret_id), attr(self, k_secret_key)});
        c.at(102);
        Ref listener = call({c.global(k_TencentSpeechRecognitionListener), self});
        c.at(103);
        Ref recognizer = call(
            {c.global(k_StreamRecognizer), attr(self, k_appid), credential, attr(self, k_engine_model_type), listener});
        set_attr(self, k_recognizer, recognizer);
        c.at(109);
        call_method(attr(self, k_recognizer), k_set_filter_modal, k_1);
        c.at(110);
        call_method(attr(self, k_recognizer), k_set_filter_punc, k_1);
        c.at(112);
        call_method(attr(self, k_recognizer), k_set_need_vad, k_1);
        c.at(113);
        call_method(attr(self, k_recognizer), k_set_convert_num_mode, k_1);
        c.at(115);
        call({info(self), join_texts({k_hotwords_are, attr(self, k_hotword_list)})});
        c.at(116);
        if (!is_none(attr(self, k_hotword_list)) && length(attr(self, k_hotword_list)) > 0) {
          c.at(117);
          Ref pieces = new_list();
          for_each(c, 117, attr(self, k_hotword_list), [&](PyObject* word) {
            append(pieces, join_texts({word, k_hotword_suffix}));
          });
          Ref hotword_text = join(k_hotword_separator, pieces);
          c.at(118);
          call(
              {debug(self),
               join_texts({k_hotword_text_is, hotword_text, k_replacements_are, attr(self, k_hotword_dict)})});
          c.at(119);
          call_method(attr(self, k_recognizer), k_set_hotword, hotword_text);
        }
        c.at(121);
        call_method(attr(self, k_recognizer), k_start);
        c.at(122);
        call({info(self), k_started});
      },
      [&](PyObject* e) {
        c.at(124);
        call({error(self), join_texts({k_start_failed, e})});
      });
  return {};
}
const FunctionInfo start_info = Def{
    .owner = transcriber_class,
    .name = "start",
    .line = 99,
    .params = {"self"},
    .locals = {"credential", "listener", "hotword_text", "e"},
    .body = start,
};

// def stop(self):                                                     line 126
const Text k_session{"session"};
const Text k_nothing_to_stop{"no recognizer to stop"};
const Text k_stopping{"recognizer stopping"};
const Text k_stop_timed_out{"recognizer did not stop in time, dropped it"};
const Text k_stopped{"recognizer stopped"};
const Text k_stop_failed{"failed to stop recognizer: "};

Ref stop(Call& c, Args a) {
  PyObject* const self = a[0];
  c.at(127);
  return with_block(c, attr(self, k_recognizer_lock), [&](PyObject*) -> Ref {
    c.at(128);
    return try_except(
        c,
        [&]() -> Ref {
          c.at(129);
          if (is_none(attr(self, k_recognizer))) {
            c.at(130);
            call({info(self), k_nothing_to_stop});
            c.at(131);
            return none();
          }
          c.at(132);
          if (is_none(attr(attr(self, k_recognizer), k_session))) {
            c.at(133);
            call({info(self), k_nothing_to_stop});
            c.at(134);
            return none();
          }
          c.at(135);
          call_method(attr(self, k_recognizer), k_stop);
          c.at(136);
          call({info(self), k_stopping});
          c.at(137);
          // The running total is a C++ number: nothing outside reads it, and
          // adding 0.1 to a float neither fails nor runs host code.
          double waited = 0;
          c.at(139);
          while (!is_none(attr(self, k_recognizer))) {
            c.at(140);
            wait(c, k_0_1);
            c.at(141);
            waited += 0.1;
            c.at(142);
            if (waited > 3.0) {
              c.at(143);
              set_attr(self, k_recognizer, Py_None);
              c.at(144);
              call({info(self), k_stop_timed_out});
              c.at(145);
              return none();
            }
            c.at(139);
          }
          c.at(146);
          call({info(self), k_stopped});
          return {};
        },
        [&](PyObject* e) {
          c.at(148);
          call({error(self), join_texts({k_stop_failed, e})});
        });
  });
}
const FunctionInfo stop_info = Def{
    .owner = transcriber_class,
    .name = "stop",
    .line = 126,
    .params = {"self"},
    .locals = {"waited", "e"},
    .body = stop,
};

// def stream_transcription(self, audio, source, sequence):           line 150
const Text k_stream_transcription_inner{"_stream_transcription_"};
const Text k_audio_from{"audio from "};
const Text k_stream_failed{"stream_transcription failed: "};

Ref stream_transcription(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const audio = a[1];
  PyObject* const source = a[2];
  PyObject* const sequence = a[3];
  c.at(151);
  try_except(
      c,
      [&] {
        c.at(152);
        if (!truth(attr(self, k_enabled))) return;
        c.at(154);
        call({info(self), join_texts({k_audio_from, source, k_sequence_mark, sequence})});
        c.at(155);
        call_method(self, k_stream_transcription_inner, audio, source, sequence);
      },
      [&](PyObject* e) {
        c.at(157);
        call({info(self), join_texts({k_stream_failed, e})});
      });
  return {};
}
const FunctionInfo stream_transcription_info = Def{
    .owner = transcriber_class,
    .name = "stream_transcription",
    .line = 150,
    .params = {"self", "audio", "source", "sequence"},
    .locals = {"e"},
    .body = stream_transcription,
};

// def _stream_transcription_(self, audio, source, sequence):         line 159
const Text k_try_start{"try_start"};
const Text k_handing_audio{"handing audio to the recognizer"};
const Text k_sending_audio{"sending audio from "};
const Text k_not_ready{"recognizer not ready, audio dropped"};
const Text k_sent_audio{"sent audio from "};
const Text k_sent_sequence{", done with #"};
const Float k_0_006{0.006};

Ref stream_transcription_inner(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const audio = a[1];
  PyObject* const source = a[2];
  PyObject* const sequence = a[3];
  c.at(160);
  set_attr(self, k_trigger_time, now(c));
  c.at(161);
  set_attr(self, k_close_time, now(c));
  c.at(162);
  call_method(self, k_try_start);
  c.at(163);
  call({info(self), k_handing_audio});
  c.at(164);
  return with_block(c, attr(self, k_recognizer_lock), [&](PyObject*) -> Ref {
    c.at(165);
    call({info(self), join_texts({k_sending_audio, source, k_sequence_mark, sequence})});
    c.at(166);
    set_attr(self, k_trigger_time, now(c));
    c.at(167);
    set_attr(self, k_close_time, now(c));
    c.at(168);
    if (is_none(attr(self, k_recognizer)) || status_compares(c, self, Py_NE)) {
      c.at(169);
      call({error(self), k_not_ready});
      c.at(170);
      return none();
    }
    c.at(172);
    hand_over_slices(
        c, self, 173, 174, 175, [&] { return Ref::borrow(audio); },
        [&] {
          c.at(176);
          wait(c, k_0_006);
        });
    c.at(178);
    call({info(self), join_texts({k_sent_audio, source, k_sent_sequence, sequence})});
    c.at(179);
    set_attr(self, k_trigger_time, now(c));
    c.at(180);
    set_attr(self, k_close_time, now(c));
    return {};
  });
}
const FunctionInfo stream_transcription_inner_info = Def{
    .owner = transcriber_class,
    .name = "_stream_transcription_",
    .line = 159,
    .params = {"self", "audio", "source", "sequence"},
    .locals = {"slice_size", "i", "chunk"},
    .body = stream_transcription_inner,
};

const Text k_result{"result"};

// response.get("result", {})
Ref result_of(PyObject* response) { return call({method(response, k_get), k_result, new_dict()}); }

// def on_sentence_begin(self, response):                              line 183
const Text k_begin_failed{"on_sentence_begin failed: "};

Ref on_sentence_begin(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const response = a[1];
  c.at(184);
  try_except(
      c,
      [&] {
        c.at(185);
        Ref result = result_of(response);
        c.at(186);
        Ref text = call_method(result, k_get, k_text, k_placeholder);
        c.at(187);
        Ref index = call_method(result, k_get, k_index, k_0);
        c.at(189);
        if (equal(text, new_dict()) || equal(text, k_placeholder)) return;
        c.at(191);
        call({method(self, k_update_sentences), index, text, Py_False}, kw_update);
      },
      [&](PyObject* e) {
        c.at(193);
        call({error(self), join_texts({k_begin_failed, e})});
      });
  return {};
}
const FunctionInfo on_sentence_begin_info = Def{
    .owner = transcriber_class,
    .name = "on_sentence_begin",
    .line = 183,
    .params = {"self", "response"},
    .locals = {"result", "text", "index", "e"},
    .body = on_sentence_begin,
};

// def on_sentence_end(self, response):                                line 195
const Text k_sentence_end{"sentence end"};
const Text k_end_failed{"on_sentence_end failed: "};

Ref on_sentence_end(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const response = a[1];
  c.at(196);
  try_except(
      c,
      [&] {
        c.at(197);
        Ref result = result_of(response);
        c.at(198);
        Ref index = call_method(result, k_get, k_index, Py_None);
        c.at(199);
        Ref text = call_method(result, k_get, k_text, k_placeholder);
        c.at(200);
        if (is_none(index)) return;
        c.at(202);
        call_method(self, k_update_sentences, index, text, Py_True);
        c.at(203);
        call(
            {info(self), k_sentence_end, index, item(attr(self, k_sentences), index)});
        c.at(204);
        if (is_none(attr(self, k_sentence_receiver))) return;
        c.at(205);
        Ref position = add(index, attr(self, k_index_offset));
        c.at(206);
        call_method(attr(self, k_sentence_receiver), k_put, position);
      },
      [&](PyObject* e) {
        c.at(209);
        call({error(self), join_texts({k_end_failed, e})});
      });
  return {};
}
const FunctionInfo on_sentence_end_info = Def{
    .owner = transcriber_class,
    .name = "on_sentence_end",
    .line = 195,
    .params = {"self", "response"},
    .locals = {"result", "index", "text", "position", "e"},
    .body = on_sentence_end,
};

// def on_recognition_result_change(self, response):                   line 212
const Text k_change_failed{"on_recognition_result_change failed: "};

Ref on_recognition_result_change(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const response = a[1];
  c.at(213);
  try_except(
      c,
      [&] {
        c.at(214);
        Ref result = result_of(response);
        c.at(215);
        Ref index = call_method(result, k_get, k_index, k_0);
        c.at(216);
        Ref text = call_method(result, k_get, k_text, k_placeholder);
        c.at(217);
        call({method(self, k_update_sentences), index, text, Py_False}, kw_update);
      },
      [&](PyObject* e) {
        c.at(219);
        call({error(self), join_texts({k_change_failed, e})});
      });
  return {};
}
const FunctionInfo on_recognition_result_change_info = Def{
    .owner = transcriber_class,
    .name = "on_recognition_result_change",
    .line = 212,
    .params = {"self", "response"},
    .locals = {"result", "index", "text", "e"},
    .body = on_recognition_result_change,
};

// def on_recognition_complete(self, response):                        line 221
const Text k_complete_failed{"on_recognition_complete failed: "};

Ref on_recognition_complete(Call& c, Args a) {
  PyObject* const self = a[0];
  c.at(222);
  try_except(
      c,
      [&] {
        c.at(223);
        set_attr(self, k_trigger_time, Py_None);
        c.at(224);
        set_attr(self, k_close_time, Py_None);
        c.at(225);
        set_attr(self, k_recognizer, Py_None);
        c.at(226);
        if (length(attr(self, k_sentences)) == 0) return;
        c.at(228);
        set_attr(self, k_index_offset, length_of(attr(self, k_sentences)));
        c.at(229);
        wait(c, k_0_01);
        c.at(230);
        if (is_none(attr(self, k_sentence_receiver))) return;
        if (truth(item(item(attr(self, k_sentences), -1), 2))) return;
        c.at(232);
        set_item(item(attr(self, k_sentences), -1), k_2, Py_True);
        c.at(233);
        call({method(attr(self, k_sentence_receiver), k_put), attr(self, k_index_offset)});
      },
      [&](PyObject* e) {
        c.at(236);
        call({error(self), join_texts({k_complete_failed, e})});
      });
  return {};
}
const FunctionInfo on_recognition_complete_info = Def{
    .owner = transcriber_class,
    .name = "on_recognition_complete",
    .line = 221,
    .params = {"self", "response"},
    .locals = {"e"},
    .body = on_recognition_complete,
};

// def on_fail(self, response):                                        line 238
const Text k_message{"message"};
const Text k_unknown_failure{"unknown failure"};
const Text k_recognition_failed{"recognition failed: "};
const Text k_fail_failed{"on_fail failed: "};

Ref on_fail(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const response = a[1];
  c.at(239);
  try_except(
      c,
      [&] {
        c.at(240);
        set_attr(self, k_trigger_time, Py_None);
        c.at(241);
        set_attr(self, k_close_time, Py_None);
        c.at(242);
        set_attr(self, k_recognizer, Py_None);
        // A failed recognition keeps its rows too: the next one counts on
        // from them, as after a completed one, instead of overwriting them.
        c.at(243);
        if (length(attr(self, k_sentences)) != 0) {
          set_attr(self, k_index_offset, length_of(attr(self, k_sentences)));
        }
        c.at(244);
        Ref message = call_method(response, k_get, k_message, k_unknown_failure);
        c.at(245);
        call({error(self), join_texts({k_recognition_failed, message})});
      },
      [&](PyObject* e) {
        c.at(247);
        call({error(self), join_texts({k_fail_failed, e})});
      });
  return {};
}
const FunctionInfo on_fail_info = Def{
    .owner = transcriber_class,
    .name = "on_fail",
    .line = 238,
    .params = {"self", "response"},
    .locals = {"message", "e"},
    .body = on_fail,
};

// def update_sentences(self, index, text, is_final=False):            line 249
const Text k_exec_replace_words{"exec_replace_words"};
const Text k_append{"append"};
const Text k_update_index{"update sentence: index "};
const Text k_update_text{", text "};
const Text k_update_final{", final "};
const Tuple defaults_is_final{Py_False};

Ref update_sentences(Call& c, Args a) {
  PyObject* const self = a[0];
  Ref index = Ref::borrow(a[1]);  // rebound by the body
  Ref text = Ref::borrow(a[2]);   // rebound by the body
  PyObject* const is_final = a[3];
  c.at(250);
  call({info(self), join_texts({k_update_index, index, k_update_text, text, k_update_final, is_final})});
  c.at(251);
  return with_block(c, attr(self, k_sentences_lock), [&](PyObject*) {
    c.at(252);
    index = add(index, attr(self, k_index_offset));
    c.at(253);
    while (truth(compare(length_of(attr(self, k_sentences)), index, Py_LE))) {
      c.at(254);
      Ref row = list_of({k_placeholder, Py_None, Py_False});
      // self.sentences.append(...): the rows' own append, whatever they are.
      call_method(attr(self, k_sentences), k_append, row);
      c.at(253);
      loop_step();
    }
    c.at(256);
    text = call({c.global(k_exec_replace_words), text, attr(self, k_hotword_dict)});
    c.at(257);
    set_item(item(attr(self, k_sentences), index), k_0, text);
    c.at(258);
    set_item(item(attr(self, k_sentences), index), k_1, index);
    c.at(259);
    set_item(item(attr(self, k_sentences), index), k_2, is_final);
  });
}
const FunctionInfo update_sentences_info = Def{
    .owner = transcriber_class,
    .name = "update_sentences",
    .line = 249,
    .params = {"self", "index", "text", "is_final"},
    .body = update_sentences,
    .defaults = &defaults_is_final,
};

// def get_sentences(self):                                            line 261
Ref get_sentences(Call& c, Args a) {
  PyObject* const self = a[0];
  Local sentences{"sentences"};
  c.at(262);
  with_block(c, attr(self, k_sentences_lock), [&](PyObject*) {
    c.at(263);
    sentences = call({attr(c.global(k_copy), k_deepcopy), attr(self, k_sentences)});
  });
  c.at(264);
  return Ref::borrow(sentences.get());
}
const FunctionInfo get_sentences_info = Def{
    .owner = transcriber_class,
    .name = "get_sentences",
    .line = 261,
    .params = {"self"},
    .locals = {"sentences"},
    .body = get_sentences,
};

// def send_trigger(self):                                             line 266
const Text k_pause_trigger{"pause detected, sending trigger audio"};
const Text k_trigger_failed{"sending trigger audio failed: "};
const Text k_trigger_done{"trigger pass done"};
const Float k_0_2{0.2};

Ref send_trigger(Call& c, Args a) {
  PyObject* const self = a[0];
  const MarkWatch watch{.wait_line = 268, .period = k_0_1, .read_line = 269, .mark = k_trigger_time, .test_line = 272};
  watch_mark(
      c, self, watch,
      // timedelta is looked up before its number is made.
      [&] { return call({c.global(k_timedelta), add(multiply(k_2, c.global(k_SENTENCE_PAUSE)), k_0_2)}, kw_seconds); },
      [&] {
        c.at(274);
        call({info(self), k_pause_trigger});
        c.at(275);
        try_except(
            c,
            [&] {
              c.at(276);
              with_block(c, attr(self, k_recognizer_lock), [&](PyObject*) {
                c.at(277);
                if (!recognizer_running(c, self)) return;
                c.at(278);
                hand_over_slices(
                    c, self, 279, 280, 281, [&] { return attr(self, k_silence); }, [] {});
              });
              c.at(282);
              set_attr(self, k_trigger_time, Py_None);
            },
            [&](PyObject* e) {
              c.at(284);
              call({error(self), join_texts({k_trigger_failed, e})});
            });
        c.at(285);
        call({info(self), k_trigger_done});
        c.at(286);
        wait(c, k_3);
      });
}
const FunctionInfo send_trigger_info = Def{
    .owner = transcriber_class,
    .name = "send_trigger",
    .line = 266,
    .params = {"self"},
    .locals = {"trigger_time", "slice_size", "i", "chunk", "e"},
    .body = send_trigger,
};

// def actively_close(self):                                           line 288
const Text k_pause_close{"no audio for a while, closing the recognizer"};
const Text k_close_failed{"closing the recognizer failed: "};
const Int k_6{6};

Ref actively_close(Call& c, Args a) {
  PyObject* const self = a[0];
  const MarkWatch watch{.wait_line = 290, .period = k_1, .read_line = 291, .mark = k_close_time, .test_line = 293};
  watch_mark(
      c, self, watch, [&] { return call({c.global(k_timedelta), k_6}, kw_seconds); },
      [&] {
        c.at(295);
        try_except(
            c,
            [&] {
              c.at(296);
              call({info(self), k_pause_close});
              c.at(297);
              set_attr(self, k_trigger_time, Py_None);
              c.at(298);
              call_method(self, k_stop);
              c.at(299);
              set_attr(self, k_close_time, Py_None);
            },
            [&](PyObject* e) {
              c.at(301);
              call({error(self), join_texts({k_close_failed, e})});
            });
        c.at(302);
        wait(c, k_3);
      });
}
const FunctionInfo actively_close_info = Def{
    .owner = transcriber_class,
    .name = "actively_close",
    .line = 288,
    .params = {"self"},
    .locals = {"close_time", "e"},
    .body = actively_close,
};

// def set_hotword_list(self, hotwords, replacements):                 line 304
const Text k_hotwords_set{"hot words set: "};
const Int k_109{109};
const Slice first_hotwords{Py_None, k_109};

Ref set_hotword_list(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const hotwords = a[1];
  PyObject* const replacements = a[2];
  c.at(305);
  set_attr(self, k_hotword_list, call({attr(c.global(k_copy), k_deepcopy), hotwords}));
  c.at(306);
  set_attr(self, k_hotword_dict, call({attr(c.global(k_copy), k_deepcopy), replacements}));
  c.at(307);
  if (!is_none(attr(self, k_hotword_list))) {
    c.at(308);
    set_attr(self, k_hotword_list, slice(attr(self, k_hotword_list), first_hotwords));
  }
  c.at(309);
  call({info(self), join_texts({k_hotwords_set, attr(self, k_hotword_list)})});
  c.at(310);
  call_method(self, k_stop);
  c.at(311);
  set_attr(self, k_trigger_time, Py_None);
  c.at(312);
  set_attr(self, k_close_time, Py_None);
  return {};
}
const FunctionInfo set_hotword_list_info = Def{
    .owner = transcriber_class,
    .name = "set_hotword_list",
    .line = 304,
    .params = {"self", "hotwords", "replacements"},
    .body = set_hotword_list,
};

}  // namespace

const FunctionInfo* const listener_table[] = {
    &listener_init_info, &listener_start_info, &listener_begin_info,   &listener_change_info,
    &listener_end_info,  &listener_complete_info, &listener_fail_info,
};

const FunctionInfo* const transcriber_table[] = {
    &init_info,
    &try_start_info,
    &start_info,
    &stop_info,
    &stream_transcription_info,
    &stream_transcription_inner_info,
    &on_sentence_begin_info,
    &on_sentence_end_info,
    &on_recognition_result_change_info,
    &on_recognition_complete_info,
    &on_fail_info,
    &update_sentences_info,
    &get_sentences_info,
    &send_trigger_info,
    &actively_close_info,
    &set_hotword_list_info,
};

const std::span<const FunctionInfo* const> listener_methods{listener_table};
const std::span<const FunctionInfo* const> transcriber_methods{transcriber_table};

}  // namespace harkline
