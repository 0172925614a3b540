// talvora_lib.guide_example: the frame guide's worked example, built with the
// frame's test module (TALVORA_TEST_MODULES=ON) so that it always compiles and
// its tests hold it to the source it stands for:
//
//  1  # The frame guide's worked example.
//  2  import json
//  3  import logging
//  4
//  5  LIMIT = 3
//  6
//  7  class Counter:
//  8      def __init__(self, name, start=0):
//  9          self.name = name
// 10          self.count = start
// 11          self.logger = logging.getLogger(name)
// 12
// 13      def add_all(self, items):
// 14          for item in items:
// 15              try:
// 16                  self.count += json.loads(item)
// 17              except Exception as e:
// 18                  self.logger.warning(f"skipped {item}: {e}")
// 19          return self.count
// 20
// 21  def short_words(words):
// 22      return sum(1 for word in words if len(word) <= LIMIT)
#include "frame/frame.hpp"

namespace guide_example {
namespace {

using namespace talvora::frame;

// Names the module body binds; module-level names are read at each use.
const Text k_json{"json"};
const Text k_logging{"logging"};
const Text k_LIMIT{"LIMIT"};
const Text k_Counter{"Counter"};
const Int k_3{3};

constexpr char counter_class[] = "Counter";

// def __init__(self, name, start=0):                                  line 8
const Text k_name{"name"};
const Text k_count{"count"};
const Text k_logger{"logger"};
const Text k_getLogger{"getLogger"};
const Int k_0{0};
const Tuple defaults_start{k_0};

Ref init(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const name = a[1];
  PyObject* const start = a[2];
  c.at(9);
  set_attr(self, k_name, name);
  c.at(10);
  set_attr(self, k_count, start);
  c.at(11);
  set_attr(self, k_logger, call({attr(c.global(k_logging), k_getLogger), name}));
  return {};
}
const FunctionInfo init_info = Def{
    .owner = counter_class,
    .name = "__init__",
    .line = 8,
    .params = {"self", "name", "start"},
    .body = init,
    .defaults = &defaults_start,
};

// def add_all(self, items):                                           line 13
const Text k_loads{"loads"};
const Text k_skipped{"skipped "};
const Text k_colon{": "};

Ref add_all(Call& c, Args a) {
  PyObject* const self = a[0];
  PyObject* const items = a[1];
  for_each(c, 14, items, [&](PyObject* item) {
    c.at(15);
    try_except(
        c,
        [&] {
          c.at(16);
          Ref count = attr(self, k_count);
          Ref value = call({attr(c.global(k_json), k_loads), item});
          set_attr(self, k_count, inplace_add(count, value));
        },
        [&](PyObject* e) {
          c.at(18);
          call({warning(self), join_texts({k_skipped, item, k_colon, e})});
        });
  });
  c.at(19);
  return attr(self, k_count);
}
const FunctionInfo add_all_info = Def{
    .owner = counter_class,
    .name = "add_all",
    .line = 13,
    .params = {"self", "items"},
    .locals = {"item", "e"},
    .body = add_all,
};

const FunctionInfo* const counter_methods[] = {&init_info, &add_all_info};

// def short_words(words):                                             line 21
const Text k_sum{"sum"};
const Builtin b_sum{k_sum};
const Int k_1{1};

// 1 for word in words if len(word) <= LIMIT: an empty result leaves the word out.
// Each operand is a local of its own, so len(word) runs before LIMIT is read.
Ref short_word_step(Call& c, PyObject* word, PyObject* const*) {
  Ref size = length_of(word);
  Ref limit = c.global(k_LIMIT);
  if (!truth(compare(size, limit, Py_LE))) return {};
  return Ref::borrow(k_1);
}

Ref short_words(Call& c, Args a) {
  PyObject* const words = a[0];
  c.at(22);
  return call({b_sum, generator_expression(c, words, short_word_step)});
}
const FunctionInfo short_words_info = Def{
    .name = "short_words",
    .line = 21,
    .params = {"words"},
    .body = short_words,
};

void module_body(Call& c) {
  c.at(2);
  import_module(c, k_json);
  c.at(3);
  import_module(c, k_logging);
  c.at(5);
  store(c, k_LIMIT, k_3);
  c.at(7);
  define_class(c, k_Counter, counter_methods);
  c.at(21);
  define(c, short_words_info);
}

const ModuleSpec guide_example_spec{
    .short_name = "guide_example",
    .dotted_name = "talvora_lib.guide_example",
    .source_file = "talvora_lib\\\\guide_example",
    .body = module_body,
};

}  // namespace
}  // namespace guide_example

PyMODINIT_FUNC PyInit_guide_example() { return talvora::frame::module_init(guide_example::guide_example_spec); }
