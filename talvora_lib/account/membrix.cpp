// talvora_lib.account.membrix: the user's record from the account service.
// Each C++ statement below stands for one statement of the module, tagged
// with its source line, in source order.
#include "../frame/frame.hpp"

namespace membrix {
namespace {

using namespace talvora::frame;

// Module names and the imports that bind them.
const Text k_requests{"requests"};
const Text k_json{"json"};
const Text k_logging{"logging"};
const Text k_sys{"sys"};
const Text k_platform{"platform"};
const Text k_datetime{"datetime"};
const Text k_uuid{"uuid"};
const Text k_getnode{"getnode"};

// Operations and attributes.
const Text k_post{"post"};
const Text k_warning{"warning"};
const Text k_status_code{"status_code"};

// The request: the service's address, and the keys of its mapping, which
// goes under the keyword "json". Redirects are not followed: the account
// data goes to this address alone, over verified HTTPS, and a redirect
// (to plain HTTP, another host or another path) is answered as a status
// that is not 200.
const Text k_account_url{"https://account.talvora.example/api/v1/membership"};
const Text k_account{"account"};
const Text k_device{"device"};
const Text k_remember{"remember"};
const Text k_allow_redirects{"allow_redirects"};
const Tuple kw_request{k_json, k_allow_redirects};

// The reply body's keys.
const Text k_success{"success"};
const Text k_data{"data"};

// Report texts, each followed by the account reply's text form.
const Text k_bad_status{"account service answered with an error status: "};
const Text k_not_granted{"account service refused the request: "};
const Text k_no_record{"account service sent no record: "};

const Int k_200{200};

const Tuple defaults_remember{Py_True};

// ---------------------------------------------------------------------------
// def get_membrix(account, remember=True):                            line 7

// logging.warning(f"{text}{response}")
void report(Call& c, PyObject* text, PyObject* response) {
  call({attr(c.global(k_logging), k_warning), join_texts({text, response})});
}

Ref get_membrix(Call& c, Args a) {
  PyObject* const account = a[0];
  PyObject* const remember = a[1];
  c.at(8);
  Ref url = Ref::borrow(k_account_url);
  c.at(9);
  Ref device = call({c.global(k_getnode)});
  c.at(10);
  Ref response;
  {
    Ref post = attr(c.global(k_requests), k_post);
    Ref request =
        dict_of({{k_account, account}, {k_device, device}, {k_remember, remember}, {k_platform, c.global(k_platform)}});
    response = call({post, url, request, Py_False}, kw_request);
  }
  c.at(13);
  if (truth(compare(attr(response, k_status_code), k_200, Py_NE))) {
    c.at(14);
    report(c, k_bad_status, response);
    c.at(15);
    return none();
  }
  c.at(16);
  Ref body = call_method(response, k_json);
  c.at(17);
  if (!truth(item(body, k_success))) {
    c.at(18);
    report(c, k_not_granted, response);
    c.at(19);
    return none();
  }
  c.at(21);
  Ref record = item(body, k_data);
  c.at(22);
  if (is_none(record)) {
    c.at(23);
    report(c, k_no_record, response);
    c.at(24);
    return none();
  }
  c.at(26);
  set_item(record, k_account, account);
  c.at(27);
  return record;
}
const FunctionInfo get_membrix_info = Def{
    .name = "get_membrix",
    .line = 7,
    .params = {"account", "remember"},
    .locals = {"url", "device", "response", "body", "record"},
    .body = get_membrix,
    .defaults = &defaults_remember,
};

void module_body(Call& c) {
  c.at(2);
  import_module(c, k_requests);
  import_module(c, k_json);
  import_module(c, k_logging);
  c.at(3);
  import_names(c, k_sys, {k_platform});
  c.at(4);
  import_names(c, k_datetime, {k_datetime});
  c.at(5);
  import_names(c, k_uuid, {k_getnode});
  c.at(7);
  define(c, get_membrix_info);
}

const ModuleSpec membrix_spec{
    .short_name = "membrix",
    .dotted_name = "talvora_lib.account.membrix",
    .source_file = "membrix",
    .body = module_body,
};

}  // namespace
}  // namespace membrix

PyMODINIT_FUNC PyInit_membrix() { return talvora::frame::module_init(membrix::membrix_spec); }
