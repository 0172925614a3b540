// talvora_lib.gpt.relaygate: chat answers over one of several configured
// service lines, a connectivity probe, a sliding-window GPT-4 rate limit and
// the device address. Each C++ statement below stands for one statement of
// the module, tagged with its source line, in source order.
#include "../frame/frame.hpp"

namespace relaygate {
namespace {

using namespace talvora::frame;

// Module names and the imports that bind them.
const Text k_openai{"openai"};
const Text k_uuid{"uuid"};
const Text k_host_prompts{"talvora_host.prompts"};
const Text k_build_prompt{"build_prompt"};
const Text k_datetime{"datetime"};
const Text k_timedelta{"timedelta"};
const Text k_host_log{"talvora_host.log"};
const Text k_get_logger{"get_logger"};
const Text k_json{"json"};
const Text k_requests{"requests"};
const Text k_host_alerts_module{"talvora_host.alerts"};
const Text k_host_alerts{"host_alerts"};
const Text k_reserved{"_reserved"};

// Names of the class, the function, attributes and operations.
const Text k_RelaygateChatGPTResponder{"RelaygateChatGPTResponder"};
const Text k_get_mac_address{"get_mac_address"};
const Text k_history_size{"history_size"};
const Text k_tag{"tag"};
const Text k_logger{"logger"};
const Text k_key_stem{"key_stem"};
const Text k_prompt{"prompt"};
const Text k_api_base{"api_base"};
const Text k_lines{"lines"};
const Text k_enabled{"enabled"};
const Text k_retries{"retries"};
const Text k_max_tokens{"max_tokens"};
const Text k_gpt4_enabled{"gpt4_enabled"};
const Text k_gpt4_suffix{"gpt4_suffix"};
const Text k_gpt4_model{"gpt4_model"};
const Text k_gpt4_window{"gpt4_window"};
const Text k_gpt4_limit{"gpt4_limit"};
const Text k_gpt4_api_key{"gpt4_api_key"};
const Text k_gpt4_marks{"gpt4_marks"};
const Text k_api_key{"api_key"};
const Text k_model{"model"};
const Text k_gpt4_rate_limit{"gpt4_rate_limit"};
const Text k_strftime{"strftime"};
const Text k_get{"get"};
const Text k_ChatCompletion{"ChatCompletion"};
const Text k_create{"create"};
const Text k_post{"post"};
const Text k_dumps{"dumps"};
const Text k_banner{"banner"};
const Text k_show{"show"};
const Text k_UUID{"UUID"};
const Text k_getnode{"getnode"};
const Text k_hex{"hex"};

// Keys of the settings mapping and of its service lines; the keys of a
// service line are also their own fallbacks.
const Text k_gpt{"gpt"};
const Text k_relaygate{"relaygate"};
const Text k_gpt4{"gpt4"};
const Text k_suffix{"suffix"};
const Text k_window_seconds{"window_seconds"};
const Text k_limit{"limit"};
const Text k_fallback{""};

// Keys and texts of the chat request and the probe; the reply key, the
// message keys, the role text and the two markers serve both.
const Text k_messages{"messages"};
const Text k_temperature{"temperature"};
const Text k_stream{"stream"};
const Text k_url{"url"};
const Text k_headers{"headers"};
const Text k_data{"data"};
const Text k_timeout{"timeout"};
const Text k_seconds{"seconds"};
const Text k_int{"int"};
const Text k_role{"role"};
const Text k_content{"content"};
const Text k_user{"user"};
const Text k_reply_key{"error"};
const Text k_inner_key{"message"};
const Text k_choices{"choices"};
const Text k_content_type_key{"Content-Type"};
const Text k_content_type{"application/json"};
const Text k_authorization_key{"Authorization"};
const Text k_bearer{"Bearer "};
const Text k_device_key{"X-Device-Id"};
const Text k_ping{"ping"};
const Text k_probe_path{"/chat/completions"};
const Text k_first_marker{"You exceeded your current quota"};
const Text k_second_marker{"deactivated account"};

// Fixed texts of the responder.
const Text k_stamp_format{"%Y%m%d_%H%M%S"};
const Text k_label_head{"relaygate_"};
const Text k_label_tail{".log"};
const Text k_key_head{"sk-"};
const Text k_key_separator{"-"};
const Text k_refused{"service line index out of range: %s"};
const Text k_line_chosen{"service line chosen, model "};
const Text k_probing{"probing "};
const Text k_probe_reply{"probe reply: "};
const Text k_probe_failed{" probe failed: "};
const Text k_quota_title{"Service line"};
const Text k_quota_text{"The quota of this service line is used up."};
const Text k_switch_over{"GPT-4 switch-over for this request"};
const Text k_request_is{" request: "};
const Text k_request_failed{" request failed: "};
const Text k_rate_needle{"Rate limit reached"};
const Text k_key_needle{"Incorrect API key provided"};
const Text k_no_key_needle{"You didn't provide an API key"};
const Text k_length_needle{"maximum context length"};
const Text k_busy_text{"The service line is busy; please try again in a moment."};
const Text k_refused_key_text{"The service line refused its key; please choose another line."};
const Text k_too_long_text{"The transcript is too long for one request; please shorten it."};
const Text k_no_answer_text{"No answer could be fetched; please check the connection and try again."};
const Text k_group_separator{":"};
const Text k_mask{"***"};

// Numbers.
const Float k_0_8{0.8};
const Int k_0{0};
const Int k_3{3};
const Int k_5{5};
const Int k_10{10};
const Int k_20{20};
const Int k_500{500};
const Int k_minus_12{-12};

// Fixed tuples and slices.
const Tuple defaults_use_gpt4{Py_False};
const Tuple defaults_index{k_0};
const Tuple kw_seconds{k_seconds};
const Tuple kw_int{k_int};
const Tuple kw_probe{k_url, k_headers, k_data, k_timeout};
const Tuple kw_create{k_model, k_messages, k_temperature, k_stream, k_max_tokens};
const Slice last_12{k_minus_12, Py_None};

// A line text is the line's credential: whatever a report, a shown message
// or an error result carries from outside (a reply, an exception's text)
// has every line text this responder holds masked, in each form a reader
// could turn back into it (a service may echo it quoted, escaped, as JSON or
// in a URL). A request's or probe's reports also mask the line text it sent
// (null before it has one): another thread may have chosen another line
// while it waited for its reply.
Redaction line_texts(PyObject* self, PyObject* sent) {
  Redaction secrets{k_mask};
  secrets.add(own_attribute(self, k_api_key));
  secrets.add(own_attribute(self, k_gpt4_api_key));
  secrets.add(sent);
  return secrets;
}
Ref masked(PyObject* self, PyObject* sent, Ref text) { return line_texts(self, sent).text(text); }

// The chat client's two settings belong to the process and the client reads
// them while it sends: a request relies on them from bringing them into line
// until its send has been made, and nobody changes them in between. Requests
// over the same line are inside together; host code that the client runs
// while it sends (a log handler) may make one over the same line, but none
// that needs other settings.
SettingsGate client_settings{
    "a chat request or probe on another service line cannot start inside this thread's own chat request "
    "(in host code that the chat client runs while it sends, such as a log handler): the chat client's "
    "settings belong to that request until it has sent"};

// mapping.get(key, {}) with a new empty mapping as the fallback.
Ref get_or_new_mapping(PyObject* mapping, PyObject* key) {
  Ref fallback = new_dict();
  return call_method(mapping, k_get, key, fallback);
}

// [{reply key: text}], new at every error.
Ref error_result(PyObject* text) { return list_of({dict_of({{k_reply_key, text}})}); }

// [{"role": "user", "content": content}], the messages of a request.
Ref user_messages(PyObject* content) { return list_of({dict_of({{k_role, k_user}, {k_content, content}})}); }

// "sk-" + self.key_stem + "-" + str(suffix()): a line text, its suffix read
// after the head.
template <class Suffix>
Ref line_key(PyObject* self, Suffix&& suffix) {
  Ref head = add(add(k_key_head, attr(self, k_key_stem)), k_key_separator);
  return add(head, text_of(suffix()));
}

// Brings one module-level setting of the chat client into line:
// if openai.<name> != self.<name>: openai.<name> = self.<name>
// A change waits until the requests relying on the old value have sent.
// Gives the value the setting is to hold.
Ref bring_into_line(Call& c, PyObject* self, PyObject* name, int compare_line) {
  c.at(compare_line);
  Ref current = attr(c.global(k_openai), name);
  Ref wanted = attr(self, name);
  if (!truth(compare(current, wanted, Py_NE))) return wanted;
  c.at(compare_line + 1);
  Ref value = attr(self, name);
  client_settings.alone([&] { set_attr(c.global(k_openai), name, value); });
  return value;
}

// The same, for a value already in hand, by a request inside the gate.
void settle(Call& c, PyObject* name, PyObject* wanted) {
  Ref current = attr(c.global(k_openai), name);
  if (truth(compare(current, wanted, Py_NE))) set_attr(c.global(k_openai), name, wanted);
}

// self.gpt4_marks = [mark for mark in self.gpt4_marks
//                    if mark > datetime.now() - timedelta(seconds=self.gpt4_window)]
void prune_marks(Call& c, PyObject* self, int line) {
  c.at(line);
  Ref marks = attr(self, k_gpt4_marks);
  Ref kept = new_list();
  for_each(c, line, marks, [&](PyObject* mark) {
    Ref fresh = now(c);
    Ref span = call({c.global(k_timedelta), attr(self, k_gpt4_window)}, kw_seconds);
    Ref oldest = subtract(fresh, span);
    if (truth(compare(mark, oldest, Py_GT))) append(kept, mark);
  });
  set_attr(self, k_gpt4_marks, kept);
}

// len(self.gpt4_marks) < self.gpt4_limit
bool below_limit(PyObject* self) {
  Ref count = length_of(attr(self, k_gpt4_marks));
  return truth(compare(count, attr(self, k_gpt4_limit), Py_LT));
}

// ===========================================================================
// class RelaygateChatGPTResponder:                                   line 11

constexpr char responder_class[] = "RelaygateChatGPTResponder";

// def __init__(self, settings):                                      line 12
Ref init(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const settings = a[1];
  c.at(13);
  set_attr(self, k_history_size, k_20);
  c.at(14);
  set_attr(self, k_tag, k_relaygate);
  c.at(15);
  Ref stamp = call_method(now(c), k_strftime, k_stamp_format);
  c.at(16);
  Ref label = join_texts({k_label_head, stamp, k_label_tail});
  c.at(17);
  set_attr(self, k_logger, call({c.global(k_get_logger), k_relaygate, label}));

  c.at(19);
  set_attr(self, k_key_stem, call_method(settings, k_get, k_key_stem, k_key_stem));
  c.at(20);
  set_attr(self, k_prompt, call_method(get_or_new_mapping(settings, k_gpt), k_get, k_prompt, k_fallback));

  c.at(22);
  Ref section = get_or_new_mapping(get_or_new_mapping(settings, k_gpt), k_relaygate);
  c.at(23);
  set_attr(self, k_api_base, call_method(section, k_get, k_api_base, k_fallback));
  c.at(24);
  set_attr(self, k_lines, call_method(section, k_get, k_lines, k_fallback));
  c.at(25);
  set_attr(self, k_enabled, call_method(section, k_get, k_enabled, Py_False));
  c.at(26);
  set_attr(self, k_retries, call_method(section, k_get, k_retries, k_3));
  c.at(27);
  set_attr(self, k_max_tokens, call_method(section, k_get, k_max_tokens, k_500));

  c.at(29);
  set_attr(self, k_gpt4_enabled, Py_False);
  c.at(30);
  Ref gpt4 = call_method(section, k_get, k_gpt4, Py_None);
  c.at(31);
  if (is_none(gpt4)) return {};
  c.at(32);
  set_attr(self, k_gpt4_enabled, Py_True);
  c.at(33);
  set_attr(self, k_gpt4_suffix, call_method(gpt4, k_get, k_suffix, Py_None));
  c.at(34);
  set_attr(self, k_gpt4_model, call_method(gpt4, k_get, k_model, Py_None));
  c.at(35);
  set_attr(self, k_gpt4_window, call_method(gpt4, k_get, k_window_seconds, k_0));
  c.at(36);
  set_attr(self, k_gpt4_limit, call_method(gpt4, k_get, k_limit, k_0));
  c.at(37);
  set_attr(self, k_gpt4_api_key, line_key(self, [&] { return attr(self, k_gpt4_suffix); }));
  c.at(38);
  set_attr(self, k_gpt4_marks, new_list());
  return {};
}
const FunctionInfo init_info = Def{
    .owner = responder_class,
    .name = "__init__",
    .line = 12,
    .params = {"self", "settings"},
    .locals = {"stamp", "label", "section", "gpt4"},
    .body = init,
};

// def is_delta_stream(self):                                         line 40
Ref is_delta_stream(Call& c, Args) {
  c.at(41);
  return boolean(true);
}
const FunctionInfo is_delta_stream_info = Def{
    .owner = responder_class,
    .name = "is_delta_stream",
    .line = 40,
    .params = {"self"},
    .body = is_delta_stream,
};

// def is_stream(self):                                               line 43
Ref is_stream(Call& c, Args) {
  c.at(44);
  return boolean(false);
}
const FunctionInfo is_stream_info = Def{
    .owner = responder_class,
    .name = "is_stream",
    .line = 43,
    .params = {"self"},
    .body = is_stream,
};

// def check_internet_connection(self):                               line 46
Ref check_internet_connection(Call& c, Args a) {
  PyObject* const self = a[0];
  bring_into_line(c, self, k_api_base, 47);
  bring_into_line(c, self, k_api_key, 49);
  Ref sent;
  c.at(51);
  return try_except(
      c,
      [&]() -> Ref {
        c.at(52);
        Ref device = call({c.global(k_get_mac_address)});

        c.at(54);
        Ref headers = new_dict();
        set_item(headers, k_content_type_key, k_content_type);
        c.at(55);
        sent = attr(self, k_api_key);
        set_item(headers, k_authorization_key, join_texts({k_bearer, sent}));
        set_item(headers, k_device_key, device);

        c.at(59);
        Ref data = new_dict();
        set_item(data, k_model, attr(self, k_model));
        set_item(data, k_temperature, k_0);
        set_item(data, k_max_tokens, k_5);
        c.at(63);
        set_item(data, k_messages, user_messages(k_ping));

        c.at(69);
        Ref url = add(attr(self, k_api_base), k_probe_path);
        c.at(70);
        call({info(self), masked(self, sent, join_texts({k_probing, url}))});
        c.at(71);
        Ref post = attr(c.global(k_requests), k_post);
        c.at(74);
        Ref body = call({attr(c.global(k_json), k_dumps), data});
        c.at(71);
        Ref response = call({post, url, headers, body, k_10}, kw_probe);
        c.at(77);
        call({debug(self), masked(self, sent, join_texts({k_probe_reply, call_method(response, k_json)}))});

        c.at(79);
        Ref nested = call_method(get_or_new_mapping(call_method(response, k_json), k_reply_key), k_get,
                                 k_inner_key, k_fallback);
        c.at(80);
        if (contains(nested, k_first_marker)) {
          c.at(81);
          call({attr(attr(c.global(k_host_alerts), k_banner), k_show), k_quota_title, k_quota_text});
          c.at(82);
          return boolean(true);
        }
        c.at(83);
        if (contains(nested, k_second_marker)) {
          c.at(84);
          Ref show = attr(attr(c.global(k_host_alerts), k_banner), k_show);
          Ref shown = line_texts(self, sent).within(nested);
          call({show, k_second_marker, shown});
          c.at(85);
          return boolean(false);
        }
        c.at(87);
        Ref choices = get_or_new_mapping(call_method(response, k_json), k_choices);
        c.at(88);
        return boolean(truth(choices));
      },
      [&](PyObject* e) -> Ref {
        c.at(93);
        const Redaction secrets = line_texts(self, sent);
        return redacting_handler(secrets, e, [&] {
          call({error(self), secrets.text(join_texts({attr(self, k_tag), k_probe_failed, e}))});
          c.at(94);
          return boolean(false);
        });
      });
}
const FunctionInfo check_internet_connection_info = Def{
    .owner = responder_class,
    .name = "check_internet_connection",
    .line = 46,
    .params = {"self"},
    .locals = {"device", "headers", "data", "url", "response", "message", "choices", "e"},
    .body = check_internet_connection,
};

// def generate_response_from_transcript(self, transcript, use_gpt4=False):   line 96
Ref generate_response_from_transcript(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const transcript = a[1];
  PyObject* const use_gpt4 = a[2];
  c.at(97);
  if (!truth(attr(self, k_enabled))) {
    c.at(98);
    return none();
  }
  Ref base = bring_into_line(c, self, k_api_base, 99);
  Ref key = bring_into_line(c, self, k_api_key, 101);

  c.at(104);
  Ref model = attr(self, k_model);

  c.at(106);
  if (truth(use_gpt4) && truth(attr(self, k_gpt4_enabled)) && truth(call_method(self, k_gpt4_rate_limit))) {
    c.at(107);
    call({debug(self), k_switch_over});
    c.at(108);
    key = attr(self, k_gpt4_api_key);
    client_settings.alone([&] { set_attr(c.global(k_openai), k_api_key, key); });
    c.at(109);
    model = attr(self, k_gpt4_model);
  }
  c.at(110);
  return try_except(
      c,
      [&]() -> Ref {
        c.at(112);
        call({info(self),
              masked(self, key, join_texts({attr(self, k_tag), k_request_is,
                                            call({c.global(k_build_prompt), transcript, attr(self, k_prompt)})}))});
        c.at(113);
        Ref create = attr(attr(c.global(k_openai), k_ChatCompletion), k_create);
        c.at(115);
        Ref messages = user_messages(call({c.global(k_build_prompt), transcript, attr(self, k_prompt)}));
        c.at(118);
        Ref max_tokens = attr(self, k_max_tokens);
        c.at(113);
        return client_settings.with_values({base, key}, [&] {
          // Others may have changed the settings since this request brought
          // them into line.
          settle(c, k_api_base, base);
          settle(c, k_api_key, key);
          return call({create, model, messages, k_0_8, Py_True, max_tokens}, kw_create);
        });
      },
      [&](PyObject* e) -> Ref {
        c.at(121);
        const Redaction secrets = line_texts(self, key);
        return redacting_handler(secrets, e, [&]() -> Ref {
          call({error(self), secrets.text(join_texts({attr(self, k_tag), k_request_failed, e}))});
          c.at(122);
          Ref text = text_form(e);
          c.at(123);
          if (contains(text, k_rate_needle)) {
            c.at(124);
            return error_result(k_busy_text);
          }
          c.at(125);
          if (contains(text, k_key_needle)) {
            c.at(126);
            return error_result(k_refused_key_text);
          }
          c.at(127);
          if (contains(text, k_no_key_needle)) {
            c.at(128);
            return error_result(k_refused_key_text);
          }
          c.at(129);
          if (contains(text, k_first_marker)) {
            c.at(130);
            return error_result(secrets.text(text));
          }
          c.at(131);
          if (contains(text, k_length_needle)) {
            c.at(132);
            return error_result(k_too_long_text);
          }
          c.at(133);
          if (contains(text, k_second_marker)) {
            c.at(134);
            return error_result(secrets.text(text));
          }
          c.at(135);
          return error_result(k_no_answer_text);
        });
      });
}
const FunctionInfo generate_response_from_transcript_info = Def{
    .owner = responder_class,
    .name = "generate_response_from_transcript",
    .line = 96,
    .params = {"self", "transcript", "use_gpt4"},
    .locals = {"model", "e", "text"},
    .body = generate_response_from_transcript,
    .defaults = &defaults_use_gpt4,
};

// def change_gpt_line(self, index=0):                                line 138
Ref change_gpt_line(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const index = a[1];
  c.at(139);
  if (length(attr(self, k_lines)) == 0) {
    c.at(140);
    return none();
  }
  c.at(141);
  Ref count = length_of(attr(self, k_lines));
  if (truth(compare(count, index, Py_LE))) {
    c.at(142);
    call({warning(self), k_refused, index});
    c.at(143);
    return none();
  }
  c.at(144);
  Ref line = item(attr(self, k_lines), index);

  c.at(146);
  set_attr(self, k_api_key, line_key(self, [&] { return call_method(line, k_get, k_suffix, k_suffix); }));
  c.at(147);
  set_attr(self, k_model, call_method(line, k_get, k_model, k_model));
  c.at(148);
  call({info(self), masked(self, nullptr, join_texts({k_line_chosen, attr(self, k_model)}))});
  return {};
}
const FunctionInfo change_gpt_line_info = Def{
    .owner = responder_class,
    .name = "change_gpt_line",
    .line = 138,
    .params = {"self", "index"},
    .locals = {"line"},
    .body = change_gpt_line,
    .defaults = &defaults_index,
};

// def gpt4_rate_limit(self):                                         line 150
Ref gpt4_rate_limit(Call& c, Args a) {
  PyObject* const self = a[0];
  c.at(151);
  if (equal(attr(self, k_gpt4_enabled), Py_False)) {
    c.at(152);
    return boolean(false);
  }
  prune_marks(c, self, 153);
  c.at(156);
  if (below_limit(self)) {
    c.at(157);
    Ref marks = attr(self, k_gpt4_marks);
    Ref fresh = now(c);
    append(marks, fresh);
    c.at(158);
    return boolean(true);
  }
  c.at(159);
  return boolean(false);
}
const FunctionInfo gpt4_rate_limit_info = Def{
    .owner = responder_class,
    .name = "gpt4_rate_limit",
    .line = 150,
    .params = {"self"},
    .locals = {"mark"},
    .body = gpt4_rate_limit,
};

// def consul_gpt4_rate_limit(self):                                  line 162
Ref consul_gpt4_rate_limit(Call& c, Args a) {
  PyObject* const self = a[0];
  c.at(163);
  if (equal(attr(self, k_gpt4_enabled), Py_False)) {
    c.at(164);
    return boolean(false);
  }
  prune_marks(c, self, 165);
  c.at(168);
  return boolean(below_limit(self));
}
const FunctionInfo consul_gpt4_rate_limit_info = Def{
    .owner = responder_class,
    .name = "consul_gpt4_rate_limit",
    .line = 162,
    .params = {"self"},
    .locals = {"mark"},
    .body = consul_gpt4_rate_limit,
};

const FunctionInfo* const responder_methods[] = {
    &init_info,
    &is_delta_stream_info,
    &is_stream_info,
    &check_internet_connection_info,
    &generate_response_from_transcript_info,
    &change_gpt_line_info,
    &gpt4_rate_limit_info,
    &consul_gpt4_rate_limit_info,
};

// ---------------------------------------------------------------------------
// def get_mac_address():                                             line 174

Ref get_mac_address(Call& c, Args) {
  c.at(175);
  Ref factory = attr(c.global(k_uuid), k_UUID);
  Ref node = call({attr(c.global(k_uuid), k_getnode)});
  Ref address = call({factory, node}, kw_int);
  Ref mac = slice(attr(address, k_hex), last_12);
  c.at(176);
  Ref groups = new_list();
  // [mac[e:e + 2] for e in range(0, 11, 2)]: six fixed steps, counted in C++.
  for (Py_ssize_t e = 0; e < 11; e += 2) {
    Ref start = integer(e);
    Ref stop = integer(e + 2);
    append(groups, slice(mac, start, stop));
  }
  return join(k_group_separator, groups);
}
const FunctionInfo get_mac_address_info = Def{
    .name = "get_mac_address",
    .line = 174,
    .locals = {"mac", "e"},
    .body = get_mac_address,
};

void module_body(Call& c) {
  c.at(2);
  import_module(c, k_openai);
  c.at(3);
  import_module(c, k_uuid);
  c.at(4);
  import_names(c, k_host_prompts, {k_build_prompt});
  c.at(5);
  import_names(c, k_datetime, {k_datetime, k_timedelta});
  c.at(6);
  import_names(c, k_host_log, {k_get_logger});
  c.at(7);
  import_module(c, k_json);
  c.at(8);
  import_module(c, k_requests);
  c.at(9);
  import_module_as(c, k_host_alerts_module, k_host_alerts);

  c.at(11);
  define_class(c, k_RelaygateChatGPTResponder, responder_methods);

  c.at(174);
  define(c, get_mac_address_info);

  c.at(1);
  store(c, k_reserved, new_dict());
}

const ModuleSpec relaygate_spec{
    .short_name = "relaygate",
    .dotted_name = "talvora_lib.gpt.relaygate",
    .source_file = "relaygate",
    .body = module_body,
};

}  // namespace
}  // namespace relaygate

PyMODINIT_FUNC PyInit_relaygate() { return talvora::frame::module_init(relaygate::relaygate_spec); }
