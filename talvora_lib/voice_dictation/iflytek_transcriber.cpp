// The class of susurra: XFStreamTranscriber (line 18).
#include "susurra.hpp"

namespace susurra {
namespace {

// Attributes and operations that several methods use.
const Text k_enabled{"enabled"};
const Text k_params{"params"};
const Text k_url{"url"};
const Text k_ws{"ws"};
const Text k_ws_lock{"ws_lock"};
const Text k_audio_queue{"audio_queue"};
const Text k_replay_buffer{"replay_buffer"};
const Text k_sentence_receiver{"sentence_receiver"};
const Text k_handed_indices{"handed_indices"};
const Text k_sentences{"sentences"};
const Text k_sentence_archive{"sentence_archive"};
const Text k_slice_size{"slice_size"};
const Text k_trigger_time{"trigger_time"};
const Text k_close_ws{"close_ws"};
const Text k_is_open{"is_open"};
const Text k_frame_state{"frame_state"};
const Text k_audio_count{"audio_count"};
const Text k_has_ended{"has_ended"};
const Text k_runner{"runner"};
const Text k_put{"put"};
const Text k_get{"get"};
const Text k_append{"append"};

// Keys of frames and replies, as the service's wire format names them.
const Text k_data{"data"};
const Text k_status{"status"};

// Fixed texts and numbers.
const Text k_marker{"<end of utterance>"};
// The separator of word pieces, also the default of stream_transcription's
// second value.
const Text k_separator{""};
const Float k_0_2{0.2};
const Float k_0_04{0.04};
const Text k_range{"range"};
const Builtin b_range{k_range};

const Text k_format{"format"};
const Text k_audio{"audio"};
const Text k_encoding{"encoding"};
const Text k_audio_format{"audio/L16;rate=16000"};
const Text k_raw{"raw"};

// {"status": status, "format": ..., "audio": audio_text, "encoding": "raw"}
Ref data_section(PyObject* status, PyObject* audio_text) {
  return dict_of({{k_status, status}, {k_format, k_audio_format}, {k_audio, audio_text}, {k_encoding, k_raw}});
}

const Text k_b64encode{"b64encode"};
const Text k_utf_8{"utf-8"};
const Text k_str{"str"};
const Builtin b_str{k_str};

// str(base64.b64encode(audio), "utf-8")
Ref encoded_text(Call& c, PyObject* audio) {
  return call({b_str, call({attr(c.global(k_base64), k_b64encode), audio}), k_utf_8});
}

const Text k_send{"send"};
const Text k_dumps{"dumps"};

// connection.send(json.dumps(frame))
void send_frame(Call& c, PyObject* connection, PyObject* frame) {
  call({attr(connection, k_send), call({attr(c.global(k_json), k_dumps), frame})});
}

bool is_open(PyObject* connection) { return truth(attr(connection, k_is_open)); }

// Whether the slot holds a connection other than the given one. A handler
// ends only its own connection: a slot that holds another one, and that
// connection's sentence list, stay as they are.
bool holds_another(PyObject* self, PyObject* connection) {
  Ref slot = attr(self, k_ws);
  return !is_none(slot) && slot.get() != connection;
}

// The test of start_new_ws's wait. A connection that its handler marked as
// ended never opens, and that handler may be waiting for the guard that the
// caller of start_new_ws holds: the wait ends with an error instead.
bool has_opened(PyObject* connection) {
  if (is_open(connection)) return true;
  if (truth(attr_or(connection, k_has_ended, Py_False))) {
    raise_format(PyExc_ConnectionError, "the connection closed before it opened");
  }
  return false;
}

const Text k_send_audio_frame{"send_audio_frame"};

// for i in range(0, len(audio), self.slice_size): <slice line>
//     self.send_audio_frame(chunk)                 <send line>
//     after_slice()
template <class AfterSlice>
void send_slices(Call& c, PyObject* self, PyObject* audio, int range_line, int slice_line, int send_line,
                 AfterSlice after_slice) {
  for_each_slice(
      c, range_line, slice_line, [&] { return Ref::borrow(audio); }, [&] { return attr(self, k_slice_size); },
      [&](PyObject* chunk) {
        c.at(send_line);
        call({attr(self, k_send_audio_frame), chunk});
        after_slice();
      });
}

constexpr char transcriber_class[] = "XFStreamTranscriber";

// def __init__(self, app_id, api_key, api_secret, enabled):          line 19
const Text k_logger{"logger"};
const Text k_app_id{"app_id"};
const Text k_api_key{"api_key"};
const Text k_api_secret{"api_secret"};
const Text k_signed_url{"signed_url"};
const Text k_strftime{"strftime"};
const Text k_start_new_thread{"start_new_thread"};
const Text k_send_audio_loop{"send_audio_loop"};
const Text k_send_trigger{"send_trigger"};
const Text k_Lock{"Lock"};
const Text k_Queue{"Queue"};
const Text k_stamp_format{"%Y%m%d_%H%M%S"};
const Text k_logger_name{"susurra"};
const Text k_label_head{"iflytek_asr_"};
const Text k_label_tail{".log"};
const Int k_5120{5120};
const Tuple kw_params{k_app_id, k_api_key, k_api_secret};
const Tuple no_arguments{};

Ref init(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const app_id = a[1];
  PyObject* const api_key = a[2];
  PyObject* const api_secret = a[3];
  PyObject* const enabled = a[4];
  c.at(20);
  set_attr(self, k_app_id, app_id);
  c.at(21);
  set_attr(self, k_api_key, api_key);
  c.at(22);
  set_attr(self, k_api_secret, api_secret);
  c.at(23);
  set_attr(self, k_enabled, enabled);
  c.at(24);
  set_attr(self, k_params,
           call({c.global(k_DictationParams), attr(self, k_app_id), attr(self, k_api_key), attr(self, k_api_secret)},
                kw_params));
  c.at(25);
  set_attr(self, k_url, call_method(attr(self, k_params), k_signed_url));
  c.at(26);
  set_attr(self, k_ws, Py_None);
  c.at(27);
  set_attr(self, k_ws_lock, call({attr(c.global(k_threading), k_Lock)}));
  c.at(29);
  set_attr(self, k_audio_queue, call({attr(c.global(k_queue), k_Queue)}));
  c.at(30);
  set_attr(self, k_replay_buffer, new_list());
  c.at(31);
  set_attr(self, k_sentence_receiver, Py_None);
  c.at(32);
  set_attr(self, k_handed_indices, new_dict());
  c.at(34);
  set_attr(self, k_sentences, list_of({Py_None}));
  c.at(35);
  set_attr(self, k_sentence_archive, list_of({Py_None}));
  c.at(36);
  set_attr(self, k_slice_size, k_5120);
  c.at(38);
  set_attr(self, k_trigger_time, Py_None);
  c.at(39);
  Ref stamp = call_method(now(c), k_strftime, k_stamp_format);
  c.at(40);
  Ref label = join_texts({k_label_head, stamp, k_label_tail});
  c.at(41);
  set_attr(self, k_logger, call({c.global(k_get_logger), k_logger_name, label}));
  c.at(43);
  call({attr(c.global(k_thread), k_start_new_thread), attr(self, k_send_audio_loop), no_arguments});
  c.at(44);
  call({attr(c.global(k_thread), k_start_new_thread), attr(self, k_send_trigger), no_arguments});
  return {};
}
const FunctionInfo init_info = Def{
    .owner = transcriber_class,
    .name = "__init__",
    .line = 19,
    .params = {"self", "app_id", "api_key", "api_secret", "enabled"},
    .locals = {"stamp", "label"},
    .body = init,
};

const Int k_53{53};

// self.ws is not None and self.ws.is_open == True and self.ws.audio_count <op> 53
bool open_with_count(PyObject* self, int op) {
  if (is_none(attr(self, k_ws))) return false;
  if (!truth(compare(attr(attr(self, k_ws), k_is_open), Py_True, Py_EQ))) return false;
  return truth(compare(attr(attr(self, k_ws), k_audio_count), k_53, op));
}

// def valify_ws(self):                                                line 46
const Text k_start_new_ws{"start_new_ws"};
const Text k_replayed{"replayed the buffered audio on the new connection"};

Ref valify_ws(Call& c, Args a) {
  PyObject* const self = a[0];
  c.at(48);
  if (open_with_count(self, Py_LT)) {
    c.at(49);
    return none();
  }
  c.at(51);
  const bool replay = open_with_count(self, Py_GE);
  c.at(53);
  call({attr(self, k_close_ws), attr(self, k_ws)});
  c.at(54);
  set_attr(self, k_trigger_time, now(c));
  c.at(55);
  with_block(c, attr(self, k_ws_lock), [&](PyObject*) {
    c.at(56);
    call_method(self, k_start_new_ws);
    c.at(57);
    if (replay) {
      for_each(c, 58, attr(self, k_replay_buffer), [&](PyObject* audio) {
        send_slices(c, self, audio, 59, 60, 61, [&] {
          c.at(62);
          wait(c, k_0_04);
        });
      });
      c.at(63);
      call({debug(self), k_replayed});
    }
    c.at(64);
    set_attr(self, k_replay_buffer, new_list());
  });
  return {};
}
const FunctionInfo valify_ws_info = Def{
    .owner = transcriber_class,
    .name = "valify_ws",
    .line = 46,
    .params = {"self"},
    .locals = {"replay", "audio", "i", "chunk"},
    .body = valify_ws,
};

// def start_new_ws(self):                                             line 66
const Text k_on_message{"on_message"};
const Text k_on_error{"on_error"};
const Text k_on_close{"on_close"};
const Text k_on_open{"on_open"};
const Text k_WebSocketApp{"WebSocketApp"};
const Text k_run_forever{"run_forever"};
const Text k_Thread{"Thread"};
const Text k_CERT_REQUIRED{"CERT_REQUIRED"};
const Text k_target{"target"};
const Text k_kwargs{"kwargs"};
const Text k_start{"start"};
const Text k_sslopt{"sslopt"};
const Text k_cert_reqs{"cert_reqs"};
const Text k_waiting_open{"waiting for the connection to open"};
const Tuple kw_callbacks{k_on_message, k_on_error, k_on_close};
const Tuple kw_runner{k_target, k_kwargs};

Ref start_new_ws(Call& c, Args a) {
  PyObject* const self = a[0];
  c.at(67);
  set_attr(self, k_ws,
           call({attr(c.global(k_websocket), k_WebSocketApp), attr(self, k_url), attr(self, k_on_message),
                 attr(self, k_on_error), attr(self, k_on_close)},
                kw_callbacks));
  c.at(68);
  set_attr(attr(self, k_ws), k_is_open, Py_False);
  c.at(69);
  {
    Ref state = c.global(k_FIRST_FRAME);
    set_attr(attr(self, k_ws), k_frame_state, state);
  }
  c.at(70);
  set_attr(attr(self, k_ws), k_audio_count, k_0);
  c.at(71);
  {
    Ref handler = attr(self, k_on_open);
    set_attr(attr(self, k_ws), k_on_open, handler);
  }
  c.at(72);
  Ref thread_factory = attr(c.global(k_threading), k_Thread);
  Ref connection = attr(self, k_ws);
  Ref target = attr(connection, k_run_forever);
  Ref options = dict_of({{k_cert_reqs, attr(c.global(k_ssl), k_CERT_REQUIRED)}});
  Ref runner_options = dict_of({{k_sslopt, options}});
  Ref runner = call({thread_factory, target, runner_options}, kw_runner);
  // Stored with the statement that makes it, before it starts: the client's
  // loop has ended exactly when this thread has, which close_ws needs to know.
  set_attr(connection, k_runner, runner);
  c.at(73);
  call_method(runner, k_start);
  c.at(74);
  while (!has_opened(attr(self, k_ws))) {
    c.at(75);
    wait(c, k_0_2);
    c.at(76);
    set_attr(self, k_trigger_time, now(c));
    c.at(77);
    call({info(self), k_waiting_open});
    c.at(74);
  }
  return {};
}
const FunctionInfo start_new_ws_info = Def{
    .owner = transcriber_class,
    .name = "start_new_ws",
    .line = 66,
    .params = {"self"},
    .locals = {"runner"},
    .body = start_new_ws,
};

// def stream_transcription(self, audio, separator=""):                line 79
const Text k_audio_block{"audio block received, length"};
const Tuple defaults_separator{k_separator};

Ref stream_transcription(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const audio = a[1];
  c.at(80);
  if (!truth(attr(self, k_enabled))) {
    c.at(81);
    return none();
  }
  c.at(82);
  call({info(self), k_audio_block, length_of(audio)});
  c.at(83);
  call({attr(attr(self, k_audio_queue), k_put), audio});
  return {};
}
const FunctionInfo stream_transcription_info = Def{
    .owner = transcriber_class,
    .name = "stream_transcription",
    .line = 79,
    .params = {"self", "audio", "separator"},
    .body = stream_transcription,
    .defaults = &defaults_separator,
};

// def close_ws(self, ws):                                             line 85
const Text k_close{"close"};
const Text k_is_alive{"is_alive"};
const Float k_0_1{0.1};

// Whether the connection's client still runs its loop. The client can leave
// its loop without reporting (websocket-client 0.59 does when close() lands
// while it reads a message) and shows no state of its own for that: close()
// already sets what its loop leaves behind. The thread that runs the loop
// does show it. A connection without a runner of its own counts as running.
bool client_running(PyObject* connection) {
  Ref runner = attr_or(connection, k_runner, Py_None);
  return is_none(runner) || truth(call_method(runner, k_is_alive));
}
const Bytes k_no_audio{""};

Ref close_ws(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const ws = a[1];
  c.at(86);
  if (is_none(ws) || !is_open(ws)) {
    c.at(87);
    return none();
  }
  c.at(91);
  Ref audio_text = encoded_text(c, k_no_audio);
  c.at(89);
  Ref frame = dict_of({{k_data, data_section(k_2, audio_text)}});
  c.at(93);
  send_frame(c, ws, frame);
  c.at(94);
  wait(c, k_1);
  c.at(98);
  call_method(attr(self, k_ws), k_close);
  c.at(99);
  while (is_open(ws) && client_running(ws)) {
    c.at(100);
    wait(c, k_0_1);
    c.at(99);
  }
  c.at(101);
  // One line for the test and the call: line 102 starts on_message. A client
  // that stopped without reporting gets the on_close it never made.
  if (is_open(ws)) call_method(self, k_on_close, ws);
  return {};
}
const FunctionInfo close_ws_info = Def{
    .owner = transcriber_class,
    .name = "close_ws",
    .line = 85,
    .params = {"self", "ws"},
    .locals = {"frame"},
    .body = close_ws,
};

// def on_message(self, ws, message):                                  line 102
const Text k_loads{"loads"};
const Text k_code{"code"};
const Text k_result{"result"};
const Text k_cw{"cw"};
const Text k_w{"w"};
const Text k_pgs{"pgs"};
const Text k_rg{"rg"};
const Text k_appending{"apd"};
const Text k_replacing{"rpl"};
const Text k_message_received{"message received, length"};
const Text k_service_error{"the service answered with an error: "};
const Text k_reply_failed{"failed to read a reply: "};

Ref on_message(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const message = a[2];
  c.at(103);
  return try_except(
      c,
      [&]() -> Ref {
        c.at(104);
        if (is_none(message)) {
          c.at(105);
          return none();
        }
        c.at(106);
        call({info(self), k_message_received, length_of(message)});
        c.at(107);
        Ref reply = call({attr(c.global(k_json), k_loads), message});
        c.at(108);
        if (is_none(reply)) {
          c.at(109);
          return none();
        }
        c.at(110);
        Ref code = call_method(reply, k_get, k_code, k_0);
        c.at(111);
        if (truth(compare(code, k_0, Py_NE))) {
          c.at(112);
          call({info(self), k_service_error, message});
          c.at(113);
          return none();
        }
        c.at(114);
        Ref pieces = new_list();
        for_each(c, 114, item(item(item(reply, k_data), k_result), k_ws), [&](PyObject* group) {
          for_each(c, 114, item(group, k_cw), [&](PyObject* word) { append(pieces, item(word, k_w)); });
        });
        c.at(115);
        Ref kind = item(item(item(reply, k_data), k_result), k_pgs);
        c.at(116);
        Ref range = contains(item(item(reply, k_data), k_result), k_rg)
                        ? item(item(item(reply, k_data), k_result), k_rg)
                        : none();
        c.at(117);
        Ref text = join(k_separator, pieces);
        c.at(118);
        Ref status = item(item(reply, k_data), k_status);
        c.at(122);
        if (equal(kind, k_appending)) {
          c.at(123);
          call_method(attr(self, k_sentences), k_append, text);
        } else {
          c.at(125);
          if (equal(kind, k_replacing) && truth(range)) {
            c.at(126);
            Ref first, last;
            unpack_pair(range, first, last);
            c.at(128);
            Ref replaced = call({b_range, first, add(last, k_1)});
            for_each(c, 128, replaced, [&](PyObject* i) {
              c.at(129);
              if (truth(compare(i, length_of(attr(self, k_sentences)), Py_LT))) {
                c.at(130);
                set_item(attr(self, k_sentences), i, Py_None);
              }
            });
            c.at(131);
            call_method(attr(self, k_sentences), k_append, text);
          }
        }
        c.at(133);
        if (equal(status, k_2)) {
          c.at(134);
          call_method(attr(self, k_sentences), k_append, Py_None);
        }
        return {};
      },
      [&](PyObject* e) {
        c.at(136);
        call({error(self), k_reply_failed, e, message});
      });
}
const FunctionInfo on_message_info = Def{
    .owner = transcriber_class,
    .name = "on_message",
    .line = 102,
    .params = {"self", "ws", "message"},
    .locals = {"reply", "code", "pieces", "kind", "rg", "text", "status", "e"},
    .body = on_message,
};

// def on_error(self, ws, error):                                      line 138
const Text k_connection_failed{"connection failed: "};

Ref on_error(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const ws = a[1];
  PyObject* const failure = a[2];
  c.at(139);
  set_attr(ws, k_is_open, Py_False);
  set_attr(ws, k_has_ended, Py_True);
  c.at(140);
  with_block(c, attr(self, k_ws_lock), [&](PyObject*) {
    c.at(141);
    // The test shares the line of the statement it guards.
    if (!holds_another(self, ws)) set_attr(self, k_ws, Py_None);
  });
  c.at(142);
  call({warning(self), join_texts({k_connection_failed, failure})});
  return {};
}
const FunctionInfo on_error_info = Def{
    .owner = transcriber_class,
    .name = "on_error",
    .line = 138,
    .params = {"self", "ws", "error"},
    .body = on_error,
};

// def on_close(self, ws):                                             line 144
const Text k_connection_closed{"connection closed"};

Ref on_close(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const ws = a[1];
  c.at(145);
  // The test shares the line of the first statement it guards (144 is the
  // def): the sentence list of another connection is left to that one.
  if (!holds_another(self, ws)) {
    call_method(attr(self, k_sentences), k_append, Py_None);
    c.at(146);
    {
      Ref archive = attr(self, k_sentence_archive);
      Ref extended = inplace_add(archive, attr(self, k_sentences));
      set_attr(self, k_sentence_archive, extended);
    }
    c.at(147);
    set_attr(self, k_sentences, list_of({Py_None}));
  }
  c.at(148);
  set_attr(ws, k_is_open, Py_False);
  set_attr(ws, k_has_ended, Py_True);
  c.at(149);
  with_block(c, attr(self, k_ws_lock), [&](PyObject*) {
    c.at(150);
    // The test shares the line of the statement it guards.
    if (!holds_another(self, ws)) set_attr(self, k_ws, Py_None);
  });
  c.at(151);
  call({info(self), k_connection_closed});
  return {};
}
const FunctionInfo on_close_info = Def{
    .owner = transcriber_class,
    .name = "on_close",
    .line = 144,
    .params = {"self", "ws"},
    .body = on_close,
};

// def on_open(self, ws):                                              line 153
const Text k_connection_open{"connection open"};

Ref on_open(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const ws = a[1];
  c.at(154);
  set_attr(ws, k_is_open, Py_True);
  c.at(155);
  call({info(self), k_connection_open});
  return {};
}
const FunctionInfo on_open_info = Def{
    .owner = transcriber_class,
    .name = "on_open",
    .line = 153,
    .params = {"self", "ws"},
    .body = on_open,
};

// def send_audio_loop(self):                                          line 157
const Text k_send_audio_loop_inner{"_send_audio_loop_"};
const Text k_sending_failed{"sending audio failed: "};

Ref send_audio_loop(Call& c, Args a) {
  PyObject* const self = a[0];
  for (;;) {
    c.at(159);
    try_except(
        c,
        [&] {
          c.at(160);
          call_method(self, k_send_audio_loop_inner);
        },
        [&](PyObject* e) {
          c.at(162);
          call({warning(self), k_sending_failed, e});
        });
  }
}
const FunctionInfo send_audio_loop_info = Def{
    .owner = transcriber_class,
    .name = "send_audio_loop",
    .line = 157,
    .params = {"self"},
    .locals = {"e"},
    .body = send_audio_loop,
};

// def _send_audio_loop_(self):                                        line 164
const Text k_save_backup{"save_backup"};
const Text k_valify_ws{"valify_ws"};
const Int k_32000{32000};

Ref send_audio_loop_inner(Call& c, Args a) {
  PyObject* const self = a[0];
  c.at(166);
  Ref audio = call_method(attr(self, k_audio_queue), k_get);
  c.at(167);
  if (equal(audio, k_marker)) {
    c.at(168);
    call({attr(self, k_close_ws), attr(self, k_ws)});
    c.at(169);
    return none();
  }
  c.at(170);
  set_attr(self, k_trigger_time, now(c));
  c.at(171);
  call_method(self, k_valify_ws);
  c.at(172);
  call({c.global(k_save_backup), attr(self, k_replay_buffer), audio});
  c.at(173);
  set_attr(self, k_trigger_time, now(c));
  c.at(174);
  if (is_none(attr(self, k_ws)) || !is_open(attr(self, k_ws))) {
    c.at(175);
    return none();
  }
  send_slices(c, self, audio, 176, 177, 178, [] {});
  c.at(179);
  if (!is_none(attr(self, k_ws))) {
    c.at(180);
    Ref ws = attr(self, k_ws);
    Ref count = attr(ws, k_audio_count);
    Ref share = true_divide(length_of(audio), k_32000);
    Ref total = inplace_add(count, share);
    set_attr(ws, k_audio_count, total);
  }
  c.at(181);
  set_attr(self, k_trigger_time, now(c));
  return {};
}
const FunctionInfo send_audio_loop_inner_info = Def{
    .owner = transcriber_class,
    .name = "_send_audio_loop_",
    .line = 164,
    .params = {"self"},
    .locals = {"audio", "i", "chunk"},
    .body = send_audio_loop_inner,
};

// def send_audio_frame(self, chunk):                                  line 183
const Text k_common_args{"common_args"};
const Text k_business_args{"business_args"};
const Text k_common{"common"};
const Text k_business{"business"};

Ref send_audio_frame(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const chunk = a[1];
  c.at(185);
  Ref ws = attr(self, k_ws);
  c.at(186);
  if (is_none(ws) || !is_open(ws)) {
    c.at(187);
    return none();
  }
  c.at(188);
  Ref audio_text = encoded_text(c, chunk);
  c.at(189);
  Ref state = attr(ws, k_frame_state);
  if (equal(state, c.global(k_FIRST_FRAME))) {
    c.at(191);
    Ref common = attr(attr(self, k_params), k_common_args);
    c.at(192);
    Ref business = attr(attr(self, k_params), k_business_args);
    c.at(193);
    Ref data = data_section(c.global(k_FIRST_FRAME), audio_text);
    c.at(191);
    Ref frame = dict_of({{k_common, common}, {k_business, business}, {k_data, data}});
    c.at(195);
    send_frame(c, ws, frame);
    c.at(196);
    Ref later = c.global(k_LATER_FRAME);
    set_attr(ws, k_frame_state, later);
  } else {
    c.at(198);
    Ref frame = dict_of({{k_data, data_section(c.global(k_LATER_FRAME), audio_text)}});
    c.at(199);
    send_frame(c, ws, frame);
  }
  c.at(201);
  wait(c, k_0_04);
  return {};
}
const FunctionInfo send_audio_frame_info = Def{
    .owner = transcriber_class,
    .name = "send_audio_frame",
    .line = 183,
    .params = {"self", "chunk"},
    .locals = {"ws", "audio_text", "frame"},
    .body = send_audio_frame,
};

// def get_sentences(self):                                            line 203
const Text k_process_statements{"process_statements"};
const Text k_sentence_handed{"sentence handed on:"};
const Text k_get_sentences_failed{"get_sentences failed: "};

Ref get_sentences(Call& c, Args a) {
  PyObject* const self = a[0];
  c.at(204);
  return try_except(
      c,
      [&]() -> Ref {
        c.at(205);
        Ref archive = attr(self, k_sentence_archive);
        Ref joined = add(archive, attr(self, k_sentences));
        c.at(206);
        Ref sentences, finished;
        unpack_pair(call({attr(self, k_process_statements), joined}), sentences, finished);
        c.at(207);
        const Py_ssize_t n = length(sentences);
        for (Py_ssize_t index = 0; index < n; ++index) {
          c.at(207);
          loop_step();
          Ref i = integer(index);
          c.at(208);
          if (index == length(sentences) - 1 && !truth(finished)) continue;
          c.at(210);
          if (contains(attr(self, k_handed_indices), i)) continue;
          c.at(212);
          if (is_none(attr(self, k_sentence_receiver))) continue;
          c.at(213);
          call({attr(attr(self, k_sentence_receiver), k_put), tuple_of({i, i})});
          c.at(214);
          set_item(attr(self, k_handed_indices), i, Py_True);
          c.at(215);
          call({debug(self), k_sentence_handed, i});
        }
        c.at(217);
        Ref rows = new_list();
        Py_ssize_t index = 0;
        for_each(c, 217, sentences, [&](PyObject* sentence) {
          Ref i = integer(index++);
          append(rows, list_of({sentence, i}));
        });
        return rows;
      },
      [&](PyObject* e) {
        c.at(220);
        call({error(self), join_texts({k_get_sentences_failed, e})});
      });
}
const FunctionInfo get_sentences_info = Def{
    .owner = transcriber_class,
    .name = "get_sentences",
    .line = 203,
    .params = {"self"},
    .locals = {"joined", "sentences", "finished", "i", "e"},
    .body = get_sentences,
};

// def send_trigger(self):                                             line 222
const Text k_seconds{"seconds"};
const Text k_pause_detected{"pause detected, ending the utterance"};
const Tuple kw_seconds{k_seconds};

Ref send_trigger(Call& c, Args a) {
  PyObject* const self = a[0];
  for (;;) {
    c.at(224);
    wait(c, k_0_2);
    c.at(226);
    if (is_none(attr(self, k_trigger_time))) continue;
    c.at(228);
    Ref fresh = now(c);
    Ref elapsed = subtract(fresh, attr(self, k_trigger_time));
    Ref span_maker = c.global(k_timedelta);
    Ref span = call({span_maker, add(c.global(k_SENTENCE_PAUSE), k_0_2)}, kw_seconds);
    if (truth(compare(elapsed, span, Py_LT))) continue;
    c.at(230);
    call({attr(attr(self, k_audio_queue), k_put), k_marker});
    c.at(231);
    call({debug(self), k_pause_detected});
    c.at(232);
    set_attr(self, k_trigger_time, Py_None);
    c.at(233);
    wait(c, k_2);
  }
}
const FunctionInfo send_trigger_info = Def{
    .owner = transcriber_class,
    .name = "send_trigger",
    .line = 222,
    .params = {"self"},
    .body = send_trigger,
};

// def manual_end_sentence(self):                                      line 235
Ref manual_end_sentence(Call&, Args) { return {}; }
const FunctionInfo manual_end_sentence_info = Def{
    .owner = transcriber_class,
    .name = "manual_end_sentence",
    .line = 235,
    .params = {"self"},
    .body = manual_end_sentence,
};

// def process_statements(self, statements):                           line 238
const Text k_process_statements_function{"_process_statements"};
const Text k_statements{"statements"};
const Text k_process_failed{"process_statements failed: "};
const Text k_statements_were{", statements: "};
const Tuple kw_statements{k_statements};

Ref process_statements(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const statements = a[1];
  c.at(239);
  return try_except(
      c,
      [&]() -> Ref {
        c.at(240);
        return call({c.global(k_process_statements_function), statements}, kw_statements);
      },
      [&](PyObject* e) {
        c.at(242);
        call({error(self), join_texts({k_process_failed, e, k_statements_were, statements})});
      });
}
const FunctionInfo process_statements_info = Def{
    .owner = transcriber_class,
    .name = "process_statements",
    .line = 238,
    .params = {"self", "statements"},
    .locals = {"e"},
    .body = process_statements,
};

}  // namespace

const FunctionInfo* const transcriber_table[] = {
    &init_info,           &valify_ws_info,        &start_new_ws_info,     &stream_transcription_info,
    &close_ws_info,       &on_message_info,       &on_error_info,         &on_close_info,
    &on_open_info,        &send_audio_loop_info,  &send_audio_loop_inner_info, &send_audio_frame_info,
    &get_sentences_info,  &send_trigger_info,     &manual_end_sentence_info,   &process_statements_info,
};

const std::span<const FunctionInfo* const> transcriber_methods{transcriber_table};

}  // namespace susurra
