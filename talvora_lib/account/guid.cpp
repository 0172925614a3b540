// talvora_lib.account.guid: fetching the guide and showing it, in the
// host's guide window or in the user's browser. Each C++ statement below
// stands for one statement of the module, tagged with its source line, in
// source order.
#include "../frame/frame.hpp"
#include "../frame/host_access.hpp"

namespace guid {
namespace {

using namespace talvora::frame;

// The report builtin, fixed at import.
const Text k_print{"print"};
const Builtin b_print{k_print};

// Module names and the imports that bind them.
const Text k_guide_window_module{"talvora_host.guide_window"};
const Text k_talvora_host{"talvora_host"};
const Text k_webbrowser{"webbrowser"};
const Text k_requests{"requests"};
const Text k_typing{"typing"};
const Text k_Optional{"Optional"};

// Operations and attributes.
const Text k_guide_window{"guide_window"};
const Text k_create_window{"create_window"};
const Text k_start{"start"};
const Text k_open{"open"};
const Text k_get{"get"};
const Text k_text{"text"};
const Text k_replace{"replace"};
const Text k_width{"width"};
const Text k_height{"height"};
const Tuple kw_size{k_width, k_height};

// Fixed texts: the transform upgrades a plain-http address to https.
const Text k_plain_scheme{"http://"};
const Text k_secure_scheme{"https://"};
const Text k_window_title{"Talvora guide"};
const Text k_fetch_failed{"Could not fetch the guide:"};
const Text k_fallback_guide{
    "The guide could not be loaded. Check the network connection and open the guide again."};

const Int k_1000{1000};
const Tuple defaults_width_height{k_1000, k_1000};

// url.replace("http://", "https://"), shared by both display functions.
Ref secure_address(PyObject* url) { return call_method(url, k_replace, k_plain_scheme, k_secure_scheme); }

// ---------------------------------------------------------------------------
// def fetch_guide(url):                                               line 8

Ref fetch_guide(Call& c, Args a) {
  PyObject* const url = a[0];
  c.at(9);
  return try_except(
      c,
      [&] {
        c.at(10);
        Ref response = call({attr(c.global(k_requests), k_get), url});
        c.at(11);
        return attr(response, k_text);
      },
      [&](PyObject* error) {
        c.at(14);
        call({b_print, k_fetch_failed, error});
        c.at(15);
        return Ref::borrow(k_fallback_guide);
      });
}
const FunctionInfo fetch_guide_info = Def{
    .name = "fetch_guide",
    .line = 8,
    .params = {"url"},
    .locals = {"response", "error"},
    .body = fetch_guide,
};

// ---------------------------------------------------------------------------
// def show_guide_process(url, width=1000, height=1000):               line 17

Ref show_guide_process(Call& c, Args a) {
  Ref url = Ref::borrow(a[0]);
  PyObject* const width = a[1];
  PyObject* const height = a[2];
  c.at(19);
  url = secure_address(url);
  c.at(20);
  call({attr(attr(c.global(k_talvora_host), k_guide_window), k_create_window), k_window_title, url, width, height},
       kw_size);
  c.at(21);
  call({attr(attr(c.global(k_talvora_host), k_guide_window), k_start)});
  return {};
}
const FunctionInfo show_guide_process_info = Def{
    .name = "show_guide_process",
    .line = 17,
    .params = {"url", "width", "height"},
    .body = show_guide_process,
    .defaults = &defaults_width_height,
};

// ---------------------------------------------------------------------------
// def show_guide(url, width=1000, height=1000):                       line 23

Ref show_guide(Call& c, Args a) {
  Ref url = Ref::borrow(a[0]);
  c.at(24);
  url = secure_address(url);
  c.at(25);
  call({attr(c.global(k_webbrowser), k_open), url});
  return {};
}
const FunctionInfo show_guide_info = Def{
    .name = "show_guide",
    .line = 23,
    .params = {"url", "width", "height"},
    .body = show_guide,
    .defaults = &defaults_width_height,
};

void module_body(Call& c) {
  c.at(3);
  import_module(c, k_guide_window_module);
  c.at(4);
  import_module(c, k_webbrowser);
  c.at(5);
  import_module(c, k_requests);
  c.at(6);
  import_names(c, k_typing, {k_Optional});
  c.at(8);
  define(c, fetch_guide_info);
  c.at(17);
  define(c, show_guide_process_info);
  c.at(23);
  define(c, show_guide_info);
}

const ModuleSpec guid_spec{
    .short_name = "guid",
    .dotted_name = "talvora_lib.account.guid",
    .source_file = "guid",
    .body = module_body,
};

}  // namespace
}  // namespace guid

PyMODINIT_FUNC PyInit_guid() { return talvora::frame::module_init(guid::guid_spec); }
