// talvora_lib.frame_probe: the frame's test module, built only when CMake's
// TALVORA_TEST_MODULES is ON (tools/test.sh turns it on), never shipped.
// It holds one of each statement shape the frame offers, and a class on the
// shared layer (services.hpp); its source reads:
//
//  1  # The frame's test module: one of each statement shape the frame offers.
//  2  import os
//  3  from probe_host import Base, stamp
//  5  LIMIT = 3
//  7  def no_params():
//  8      return LIMIT
// 10  def one(value):
// 11      return value
// 13  def defaults(first, second, third="c", fourth=None):
// 14      "Gives its parameters back."
// 15      return (first, second, third, fourth)
// 17  def many(p1, p2, p3, p4, p5, p6, p7, p8, p9, p10=10, p11=11, p12=12):
// 18      l1 = stamp(p1)                  ... one line each, to
// 29      l12 = stamp(p12)
// 30      return f"{l1}/{l2}/{l3}/{l4}/{l5}/{l6}/{l7}/{l8}/{l9}/{l10}/{l11}/{l12}"
// 32  def captured(items, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10):
// 33      return list((item, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10) for item in items)
// 35  def fails(action):
// 36      value = action()
// 37      return value
// 39  def outer(action):
// 40      return fails(action)
// 42  def guarded(action, fallback):
// 43      try:
// 44          return action()
// 45      except Exception as e:
// 46          return fallback(e)
// 48  def within(manager, action):
// 49      with manager as value:
// 50          return action(value)
// 52  def maybe(flag):
// 53      if flag:
// 54          found = flag
// 55      return found
// 57  def joined(words, convert):
// 58      return "|".join(convert(word) for word in words)
// 60  def total(items, step):
// 61      result = 0
// 62      for item in items:
// 63          result = step(result, item)
// 64      return result
// 66  def spelled(first, second, third):
// 67      return f"{first}{second}{third}"
// 69  def shown(value):
// 70      return f"{value}"
// 72  def swapped(pair):
// 73      first, second = pair
// 74      return second, first
// 76  class Probe(Base):
// 77      def __init__(self, value):
// 78          self.value = value
// 80      def method(self, first, second=2):
// 81          return (self, first, second)
// 83  DONE = True
// 85  import json.decoder
// 87  def setting(name):
// 88      return os.environ.get(name)
// 90  import json as coder
// 92  def kept(words, keep):
// 93      return "|".join(word for word in words if keep(word))
// 95  import time
// 96  from datetime import datetime
// 98  class Watcher:
// 99      def notes(self, text):
//100          self.logger.info(f"info {text}")
//101          self.logger.debug(text)
//102          self.logger.warning(text)
//103          self.logger.error(text)
//105      def pause(self, seconds):
//106          time.sleep(seconds)
//107          return datetime.now()
//109      def watch(self, span):
//110          while True:
//111              time.sleep(0.5)
//112              mark = self.mark
//113              if mark is None:
//114                  continue
//115              if datetime.now() - mark < span():
//116                  continue
//117              self.act()
//119  def base_of(holder, fallback):
//120      try:
//121          base = holder.base
//122      except Exception:
//123          base = fallback()
//124      return base
//126  def gather(items, target, wanted):
//127      for item in items:
//128          if item in wanted:
//129              target.append(str(item))
//130      return target
//132  def masked(secrets, value):             # every readable form of each secret masked
//133      return mask_within(secrets, "***", value)
//135  def redacted(secrets, action, fallback):
//136      try:
//137          return action()
//138      except Exception as e:
//139          return fallback(e)                # escapes unlinked from forms of the secrets
//141  def gated(values, action):                # values None: alone
//142      with settings_gate(values):
//143          return action()
//145  def until(items, stop):
//146      seen = []
//147      for item in items:
//148          if item == stop:
//149              break
//150          seen.append(item)
//151      return seen
//153  def values_until(mapping, stop):
//154      seen = []
//155      for key, value in mapping.items():
//156          if key == stop:
//157              break
//158          seen.append(value)
//159      return seen
//161  def added_up(start, pieces):
//162      seen = []
//163      current = start
//164      for piece in pieces:
//165          if piece is None:
//166              seen.append(current)
//167              current = start
//168          else:
//169              current += piece
//170      seen.append(current)
//171      return seen
//173  def first_marked(s, marks, more):
//174      return s[0] in marks or s[0] in more
//176  def counted(text, lower, upper):
//177      return sum(1 for ch in text if lower <= ch <= upper)
//179  def compared(a, b):
//180      return (a < b, a <= b, a == b, a != b, a > b, a >= b, a + b)
#include "frame/frame.hpp"
#include "frame/host_access.hpp"

namespace frame_probe {
namespace {

using namespace talvora::frame;

const Text k_os{"os"};
const Text k_probe_host{"probe_host"};
const Text k_Base{"Base"};
const Text k_stamp{"stamp"};
const Text k_LIMIT{"LIMIT"};
const Text k_fails{"fails"};
const Text k_value{"value"};
const Text k_Probe{"Probe"};
const Text k_DONE{"DONE"};
const Int k_0{0};
const Int k_3{3};

// def no_params():                                                    line 7
Ref no_params(Call& c, Args) {
  c.at(8);
  return c.global(k_LIMIT);
}
const FunctionInfo no_params_info = Def{
    .name = "no_params",
    .line = 7,
    .body = no_params,
};

// def one(value):                                                     line 10
Ref one(Call&, Args a) {
  PyObject* const value = a[0];
  return Ref::borrow(value);
}
const FunctionInfo one_info = Def{
    .name = "one",
    .line = 10,
    .params = {"value"},
    .body = one,
};

// def defaults(first, second, third="c", fourth=None):                line 13
const Text k_c{"c"};
const Cached defaults_of_defaults{[] { return PyTuple_Pack(2, k_c.get(), Py_None); }};

Ref defaults(Call& c, Args a) {
  PyObject* const first = a[0];
  PyObject* const second = a[1];
  PyObject* const third = a[2];
  PyObject* const fourth = a[3];
  c.at(15);
  return own(PyTuple_Pack(4, first, second, third, fourth));
}
const FunctionInfo defaults_info = Def{
    .name = "defaults",
    .line = 13,
    .params = {"first", "second", "third", "fourth"},
    .body = defaults,
    .defaults = &defaults_of_defaults,
    .doc = "Gives its parameters back.",
};

// def many(p1, ..., p9, p10=10, p11=11, p12=12):                     line 17
const Int k_10{10};
const Int k_11{11};
const Int k_12{12};
const Cached defaults_of_many{[] { return PyTuple_Pack(3, k_10.get(), k_11.get(), k_12.get()); }};
const Text k_slash{"/"};

Ref many(Call& c, Args a) {
  PyObject* const p1 = a[0];
  PyObject* const p2 = a[1];
  PyObject* const p3 = a[2];
  PyObject* const p4 = a[3];
  PyObject* const p5 = a[4];
  PyObject* const p6 = a[5];
  PyObject* const p7 = a[6];
  PyObject* const p8 = a[7];
  PyObject* const p9 = a[8];
  PyObject* const p10 = a[9];
  PyObject* const p11 = a[10];
  PyObject* const p12 = a[11];
  c.at(18);
  Ref l1 = call({c.global(k_stamp), p1});
  c.at(19);
  Ref l2 = call({c.global(k_stamp), p2});
  c.at(20);
  Ref l3 = call({c.global(k_stamp), p3});
  c.at(21);
  Ref l4 = call({c.global(k_stamp), p4});
  c.at(22);
  Ref l5 = call({c.global(k_stamp), p5});
  c.at(23);
  Ref l6 = call({c.global(k_stamp), p6});
  c.at(24);
  Ref l7 = call({c.global(k_stamp), p7});
  c.at(25);
  Ref l8 = call({c.global(k_stamp), p8});
  c.at(26);
  Ref l9 = call({c.global(k_stamp), p9});
  c.at(27);
  Ref l10 = call({c.global(k_stamp), p10});
  c.at(28);
  Ref l11 = call({c.global(k_stamp), p11});
  c.at(29);
  Ref l12 = call({c.global(k_stamp), p12});
  c.at(30);
  return join_texts({l1, k_slash, l2, k_slash, l3, k_slash, l4, k_slash, l5, k_slash, l6, k_slash, l7, k_slash, l8,
                     k_slash, l9, k_slash, l10, k_slash, l11, k_slash, l12});
}
const FunctionInfo many_info = Def{
    .name = "many",
    .line = 17,
    .params = {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11", "p12"},
    .locals = {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10", "l11", "l12"},
    .body = many,
    .defaults = &defaults_of_many,
};

// def captured(items, v1, ..., v10):                                 line 32
const Text k_list{"list"};
const Builtin b_list{k_list};

// (item, v1, ..., v10): the item, then the ten captured values.
Ref captured_row(Call& c, PyObject* item, PyObject* const* captures) {
  c.at(33);
  Ref row = own(PyTuple_New(11));
  PyTuple_SET_ITEM(row.get(), 0, Py_NewRef(item));
  for (Py_ssize_t k = 0; k < 10; ++k) PyTuple_SET_ITEM(row.get(), k + 1, Py_NewRef(captures[k]));
  return row;
}

Ref captured(Call& c, Args a) {
  PyObject* const items = a[0];
  PyObject* const v1 = a[1];
  PyObject* const v2 = a[2];
  PyObject* const v3 = a[3];
  PyObject* const v4 = a[4];
  PyObject* const v5 = a[5];
  PyObject* const v6 = a[6];
  PyObject* const v7 = a[7];
  PyObject* const v8 = a[8];
  PyObject* const v9 = a[9];
  PyObject* const v10 = a[10];
  c.at(33);
  return call({b_list, generator_expression(c, items, captured_row, {v1, v2, v3, v4, v5, v6, v7, v8, v9, v10})});
}
const FunctionInfo captured_info = Def{
    .name = "captured",
    .line = 32,
    .params = {"items", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10"},
    .body = captured,
};

// def fails(action):                                                  line 35
Ref fails(Call& c, Args a) {
  PyObject* const action = a[0];
  c.at(36);
  Ref value = call({action});
  c.at(37);
  return value;
}
const FunctionInfo fails_info = Def{
    .name = "fails",
    .line = 35,
    .params = {"action"},
    .locals = {"value"},
    .body = fails,
};

// def outer(action):                                                  line 39
Ref outer(Call& c, Args a) {
  PyObject* const action = a[0];
  c.at(40);
  return call({c.global(k_fails), action});
}
const FunctionInfo outer_info = Def{
    .name = "outer",
    .line = 39,
    .params = {"action"},
    .body = outer,
};

// def guarded(action, fallback):                                      line 42
Ref guarded(Call& c, Args a) {
  PyObject* const action = a[0];
  PyObject* const fallback = a[1];
  c.at(43);
  return try_except(
      c,
      [&]() -> Ref {
        c.at(44);
        return call({action});
      },
      [&](PyObject* e) -> Ref {
        c.at(46);
        return call({fallback, e});
      });
}
const FunctionInfo guarded_info = Def{
    .name = "guarded",
    .line = 42,
    .params = {"action", "fallback"},
    .locals = {"e"},
    .body = guarded,
};

// def within(manager, action):                                        line 48
Ref within(Call& c, Args a) {
  PyObject* const manager = a[0];
  PyObject* const action = a[1];
  c.at(49);
  return with_block(c, manager, [&](PyObject* value) -> Ref {
    c.at(50);
    return call({action, value});
  });
}
const FunctionInfo within_info = Def{
    .name = "within",
    .line = 48,
    .params = {"manager", "action"},
    .locals = {"value"},
    .body = within,
};

// def maybe(flag):                                                    line 52
Ref maybe(Call& c, Args a) {
  PyObject* const flag = a[0];
  Local found{"found"};
  c.at(53);
  if (truth(flag)) {
    c.at(54);
    found = Ref::borrow(flag);
  }
  c.at(55);
  return Ref::borrow(found.get());
}
const FunctionInfo maybe_info = Def{
    .name = "maybe",
    .line = 52,
    .params = {"flag"},
    .locals = {"found"},
    .body = maybe,
};

// def joined(words, convert):                                         line 57
const Text k_bar{"|"};

Ref converted(Call& c, PyObject* word, PyObject* const* captures) {
  PyObject* const convert = captures[0];
  c.at(58);
  return call({convert, word});
}

Ref joined(Call& c, Args a) {
  PyObject* const words = a[0];
  PyObject* const convert = a[1];
  c.at(58);
  return join(k_bar, generator_expression(c, words, converted, {convert}));
}
const FunctionInfo joined_info = Def{
    .name = "joined",
    .line = 57,
    .params = {"words", "convert"},
    .body = joined,
};

// def total(items, step):                                             line 60
Ref total(Call& c, Args a) {
  PyObject* const items = a[0];
  PyObject* const step = a[1];
  c.at(61);
  Ref result = Ref::borrow(k_0);
  for_each(c, 62, items, [&](PyObject* item) {
    c.at(63);
    result = call({step, result, item});
  });
  c.at(64);
  return result;
}
const FunctionInfo total_info = Def{
    .name = "total",
    .line = 60,
    .params = {"items", "step"},
    .locals = {"result", "item"},
    .body = total,
};

// def spelled(first, second, third):                                 line 66
Ref spelled(Call& c, Args a) {
  PyObject* const first = a[0];
  PyObject* const second = a[1];
  PyObject* const third = a[2];
  c.at(67);
  return join_texts({first, second, third});
}
const FunctionInfo spelled_info = Def{
    .name = "spelled",
    .line = 66,
    .params = {"first", "second", "third"},
    .body = spelled,
};

// def shown(value):                                                   line 69
Ref shown(Call& c, Args a) {
  PyObject* const value = a[0];
  c.at(70);
  return text_form(value);
}
const FunctionInfo shown_info = Def{
    .name = "shown",
    .line = 69,
    .params = {"value"},
    .body = shown,
};

// def swapped(pair):                                                  line 72
Ref swapped(Call& c, Args a) {
  PyObject* const pair = a[0];
  c.at(73);
  Ref first, second;
  unpack_pair(pair, first, second);
  c.at(74);
  return own(PyTuple_Pack(2, second.get(), first.get()));
}
const FunctionInfo swapped_info = Def{
    .name = "swapped",
    .line = 72,
    .params = {"pair"},
    .locals = {"first", "second"},
    .body = swapped,
};

// class Probe(Base):                                                  line 76
constexpr char probe_class[] = "Probe";

// def __init__(self, value):                                          line 77
Ref probe_init(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const value = a[1];
  c.at(78);
  set_attr(self, k_value, value);
  return {};
}
const FunctionInfo probe_init_info = Def{
    .owner = probe_class,
    .name = "__init__",
    .line = 77,
    .params = {"self", "value"},
    .body = probe_init,
};

// def method(self, first, second=2):                                 line 80
const Int k_2{2};
const Cached defaults_of_method{[] { return PyTuple_Pack(1, k_2.get()); }};

Ref probe_method(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const first = a[1];
  PyObject* const second = a[2];
  c.at(81);
  return own(PyTuple_Pack(3, self, first, second));
}
const FunctionInfo probe_method_info = Def{
    .owner = probe_class,
    .name = "method",
    .line = 80,
    .params = {"self", "first", "second"},
    .body = probe_method,
    .defaults = &defaults_of_method,
};

const FunctionInfo* const probe_methods[] = {&probe_init_info, &probe_method_info};

const Text k_json_decoder{"json.decoder"};

// def setting(name):                                                  line 87
Ref setting(Call& c, Args a) {
  PyObject* const name = a[0];
  c.at(88);
  Ref value = environment_setting(name);
  return value ? value : none();
}
const FunctionInfo setting_info = Def{
    .name = "setting",
    .line = 87,
    .params = {"name"},
    .body = setting,
};

const Text k_json{"json"};
const Text k_coder{"coder"};

// def kept(words, keep):                                              line 92
// word if keep(word): an empty result leaves the word out.
Ref kept_word(Call& c, PyObject* word, PyObject* const* captures) {
  PyObject* const keep = captures[0];
  c.at(93);
  if (!truth(call({keep, word}))) return {};
  return Ref::borrow(word);
}

Ref kept(Call& c, Args a) {
  PyObject* const words = a[0];
  PyObject* const keep = a[1];
  c.at(93);
  return join(k_bar, generator_expression(c, words, kept_word, {keep}));
}
const FunctionInfo kept_info = Def{
    .name = "kept",
    .line = 92,
    .params = {"words", "keep"},
    .body = kept,
};

// class Watcher:                                                     line 98
constexpr char watcher_class[] = "Watcher";
const Text k_time{"time"};
const Text k_datetime{"datetime"};
const Text k_Watcher{"Watcher"};
const Cached no_bases{[] { return PyTuple_New(0); }};

// def notes(self, text):                                              line 99
const Text k_info_head{"info "};

Ref notes(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const text = a[1];
  c.at(100);
  call({info(self), join_texts({k_info_head, text})});
  c.at(101);
  call({debug(self), text});
  c.at(102);
  call({warning(self), text});
  c.at(103);
  call({error(self), text});
  return {};
}
const FunctionInfo notes_info = Def{
    .owner = watcher_class,
    .name = "notes",
    .line = 99,
    .params = {"self", "text"},
    .body = notes,
};

// def pause(self, seconds):                                           line 105
Ref pause(Call& c, Args a) {
  PyObject* const seconds = a[1];
  c.at(106);
  wait(c, seconds);
  c.at(107);
  return now(c);
}
const FunctionInfo pause_info = Def{
    .owner = watcher_class,
    .name = "pause",
    .line = 105,
    .params = {"self", "seconds"},
    .body = pause,
};

// def watch(self, span):                                              line 109
const Text k_mark{"mark"};
const Text k_act{"act"};
const Float k_0_5{0.5};

Ref watch(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const span = a[1];
  const MarkWatch watched{.wait_line = 111, .period = k_0_5, .read_line = 112, .mark = k_mark, .test_line = 115};
  watch_mark(
      c, self, watched, [&] { return call({span}); },
      [&] {
        c.at(117);
        call_method(self, k_act);
      });
}
const FunctionInfo watch_info = Def{
    .owner = watcher_class,
    .name = "watch",
    .line = 109,
    .params = {"self", "span"},
    .locals = {"mark"},
    .body = watch,
};

const FunctionInfo* const watcher_methods[] = {&notes_info, &pause_info, &watch_info};

// def base_of(holder, fallback):                                     line 119
const Text k_base{"base"};

Ref base_of(Call& c, Args a) {
  PyObject* const holder = a[0];
  PyObject* const fallback = a[1];
  Ref base;
  c.at(121);
  // The lookup that is expected to fail enters the handler without a throw.
  try_attr(
      c, base, [&] { return Ref::borrow(holder); }, k_base,
      [&](PyObject*) {
        c.at(123);
        base = call({fallback});
      });
  c.at(124);
  return base;
}
const FunctionInfo base_of_info = Def{
    .name = "base_of",
    .line = 119,
    .params = {"holder", "fallback"},
    .locals = {"base"},
    .body = base_of,
};

// def gather(items, target, wanted):                                  line 126
Ref gather(Call& c, Args a) {
  PyObject* const items = a[0];
  PyObject* const target = a[1];
  PyObject* const wanted = a[2];
  for_each(c, 127, items, [&](PyObject* item) {
    c.at(128);
    if (!contains(wanted, item)) return;
    c.at(129);
    append(target, text_of(item));
  });
  c.at(130);
  return Ref::borrow(target);
}
const FunctionInfo gather_info = Def{
    .name = "gather",
    .line = 126,
    .params = {"items", "target", "wanted"},
    .locals = {"item"},
    .body = gather,
};

const Text k_mask{"***"};

Redaction secrets_of(PyObject* secrets) {
  Redaction redaction{k_mask};
  Ref all = own(PySequence_List(secrets));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(all.get()); ++i) redaction.add(PyList_GET_ITEM(all.get(), i));
  return redaction;
}

// def masked(secrets, value):                                        line 132
Ref masked(Call& c, Args a) {
  c.at(133);
  return secrets_of(a[0]).within(a[1]);
}
const FunctionInfo masked_info = Def{
    .name = "masked",
    .line = 132,
    .params = {"secrets", "value"},
    .body = masked,
};

// def redacted(secrets, action, fallback):                           line 135
Ref redacted(Call& c, Args a) {
  const Redaction secrets = secrets_of(a[0]);
  c.at(136);
  return try_except(
      c,
      [&] {
        c.at(137);
        return call({a[1]});
      },
      [&](PyObject* e) {
        c.at(139);
        return redacting_handler(secrets, e, [&] { return call({a[2], e}); });
      });
}
const FunctionInfo redacted_info = Def{
    .name = "redacted",
    .line = 135,
    .params = {"secrets", "action", "fallback"},
    .locals = {"e"},
    .body = redacted,
};

SettingsGate gate{"a call nested in this thread's own needs other settings"};

// def gated(values, action):                                         line 141
Ref gated(Call& c, Args a) {
  c.at(142);
  if (is_none(a[0])) return gate.alone([&] { return call({a[1]}); });
  Ref values = own(PySequence_Tuple(a[0]));
  if (PyTuple_GET_SIZE(values.get()) == 1) return gate.with_values({PyTuple_GET_ITEM(values.get(), 0)}, [&] {
    return call({a[1]});
  });
  return gate.with_values({PyTuple_GET_ITEM(values.get(), 0), PyTuple_GET_ITEM(values.get(), 1)},
                          [&] { return call({a[1]}); });
}
const FunctionInfo gated_info = Def{
    .name = "gated",
    .line = 141,
    .params = {"values", "action"},
    .body = gated,
};

// def until(items, stop):                                             line 145
Ref until(Call& c, Args a) {
  PyObject* const items = a[0];
  PyObject* const stop = a[1];
  c.at(146);
  Ref seen = new_list();
  for_each(c, 147, items, [&](PyObject* item) {
    c.at(148);
    if (equal(item, stop)) return Loop::stop;
    c.at(150);
    append(seen, item);
    return Loop::next;
  });
  c.at(151);
  return seen;
}
const FunctionInfo until_info = Def{
    .name = "until",
    .line = 145,
    .params = {"items", "stop"},
    .locals = {"seen", "item"},
    .body = until,
};

// def values_until(mapping, stop):                                    line 153
Ref values_until(Call& c, Args a) {
  PyObject* const mapping = a[0];
  PyObject* const stop = a[1];
  c.at(154);
  Ref seen = new_list();
  for_each_item(c, 155, mapping, [&](PyObject* key, PyObject* value) {
    c.at(156);
    if (equal(key, stop)) return Loop::stop;
    c.at(158);
    append(seen, value);
    return Loop::next;
  });
  c.at(159);
  return seen;
}
const FunctionInfo values_until_info = Def{
    .name = "values_until",
    .line = 153,
    .params = {"mapping", "stop"},
    .locals = {"seen", "key", "value"},
    .body = values_until,
};

// def added_up(start, pieces):                                       line 161
Ref added_up(Call& c, Args a) {
  PyObject* const start = a[0];
  PyObject* const pieces = a[1];
  c.at(162);
  Ref seen = new_list();
  c.at(163);
  Accumulator current(start);
  for_each(c, 164, pieces, [&](PyObject* piece) {
    c.at(165);
    if (is_none(piece)) {
      c.at(166);
      append(seen, current.value());
      c.at(167);
      current.assign(start);
      return;
    }
    c.at(169);
    current.add(piece);
  });
  c.at(170);
  append(seen, current.value());
  c.at(171);
  return seen;
}
const FunctionInfo added_up_info = Def{
    .name = "added_up",
    .line = 161,
    .params = {"start", "pieces"},
    .locals = {"seen", "current", "piece"},
    .body = added_up,
};

// def first_marked(s, marks, more):                                   line 173
Ref first_marked(Call& c, Args a) {
  PyObject* const s = a[0];
  PyObject* const marks = a[1];
  PyObject* const more = a[2];
  c.at(174);
  return boolean(first_in(s, marks) || first_in(s, more));
}
const FunctionInfo first_marked_info = Def{
    .name = "first_marked",
    .line = 173,
    .params = {"s", "marks", "more"},
    .body = first_marked,
};

// def counted(text, lower, upper):                                    line 176
const Text k_sum{"sum"};
const Builtin b_sum{k_sum};

Ref counted(Call& c, Args a) {
  PyObject* const text = a[0];
  PyObject* const lower = a[1];
  PyObject* const upper = a[2];
  c.at(177);
  return count_between(c, b_sum, text, lower, upper);
}
const FunctionInfo counted_info = Def{
    .name = "counted",
    .line = 176,
    .params = {"text", "lower", "upper"},
    .body = counted,
};

// def compared(a, b):                                                line 179
Ref compared(Call& c, Args a) {
  PyObject* const x = a[0];
  PyObject* const y = a[1];
  c.at(180);
  return tuple_of({compare(x, y, Py_LT), compare(x, y, Py_LE), compare(x, y, Py_EQ), compare(x, y, Py_NE),
                   compare(x, y, Py_GT), compare(x, y, Py_GE), add(x, y)});
}
const FunctionInfo compared_info = Def{
    .name = "compared",
    .line = 179,
    .params = {"a", "b"},
    .body = compared,
};

void module_body(Call& c) {
  c.at(2);
  import_module(c, k_os);
  c.at(3);
  import_names(c, k_probe_host, {k_Base, k_stamp});
  c.at(5);
  store(c, k_LIMIT, k_3);
  c.at(7);
  define(c, no_params_info);
  c.at(10);
  define(c, one_info);
  c.at(13);
  define(c, defaults_info);
  c.at(17);
  define(c, many_info);
  c.at(32);
  define(c, captured_info);
  c.at(35);
  define(c, fails_info);
  c.at(39);
  define(c, outer_info);
  c.at(42);
  define(c, guarded_info);
  c.at(48);
  define(c, within_info);
  c.at(52);
  define(c, maybe_info);
  c.at(57);
  define(c, joined_info);
  c.at(60);
  define(c, total_info);
  c.at(66);
  define(c, spelled_info);
  c.at(69);
  define(c, shown_info);
  c.at(72);
  define(c, swapped_info);
  c.at(76);
  {
    Ref bases = own(PyTuple_Pack(1, c.global(k_Base).get()));
    define_class(c, k_Probe, bases, probe_methods);
  }
  c.at(83);
  store(c, k_DONE, Py_True);
  c.at(85);
  import_module(c, k_json_decoder);
  c.at(87);
  define(c, setting_info);
  c.at(90);
  import_module_as(c, k_json, k_coder);
  c.at(92);
  define(c, kept_info);
  c.at(95);
  import_module(c, k_time);
  c.at(96);
  import_names(c, k_datetime, {k_datetime});
  c.at(98);
  define_class(c, k_Watcher, no_bases, watcher_methods);
  c.at(119);
  define(c, base_of_info);
  c.at(126);
  define(c, gather_info);
  c.at(132);
  define(c, masked_info);
  c.at(135);
  define(c, redacted_info);
  c.at(141);
  define(c, gated_info);
  c.at(145);
  define(c, until_info);
  c.at(153);
  define(c, values_until_info);
  c.at(161);
  define(c, added_up_info);
  c.at(173);
  define(c, first_marked_info);
  c.at(176);
  define(c, counted_info);
  c.at(179);
  define(c, compared_info);
}

const ModuleSpec frame_probe_spec{
    .short_name = "frame_probe",
    .dotted_name = "talvora_lib.frame_probe",
    .source_file = "talvora_lib\\\\frame_probe",
    .body = module_body,
};

}  // namespace
}  // namespace frame_probe

PyMODINIT_FUNC PyInit_frame_probe() { return talvora::frame::module_init(frame_probe::frame_probe_spec); }
