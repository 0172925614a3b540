// talvora_lib.account.cipherette: texts turned into cipher texts and back
// with the key configured in CIPHERETTE_KEY. Each C++ statement below
// stands for one statement of the module, tagged with its source line, in
// source order.
#include <string>

#include "../frame/frame.hpp"
#include "../frame/host_access.hpp"

namespace cipherette {
namespace {

using namespace talvora::frame;

// Module names and the imports that bind them.
const Text k_base64{"base64"};
const Text k_cryptography_fernet{"cryptography.fernet"};
const Text k_Fernet{"Fernet"};
const Text k_key{"_key"};
const Text k_cipher{"_cipher"};

// Operations.
const Text k_urlsafe_b64encode{"urlsafe_b64encode"};
const Text k_encrypt{"encrypt"};
const Text k_decrypt{"decrypt"};
const Text k_encode{"encode"};
const Text k_decode{"decode"};
const Text k_pop{"pop"};

// The setting that holds the key text, and the conversion text.
const Text k_key_setting{"CIPHERETTE_KEY"};
const Text k_utf_8{"utf-8"};

// Runs a step that hands the key text on. When the step refuses the key,
// the error names the setting and carries nothing of the key: the refused
// value, its pieces and the frames that held them are dropped, and so is
// whatever forget drops (run once the refused error is gone).
template <class F, class G>
Ref refusing_unusable_key(F&& step, G&& forget) {
  std::string refusal;
  try {
    return step();
  } catch (const PyError&) {
    HeldError refused;
    if (!refused.is(PyExc_Exception) || refused.is(PyExc_MemoryError)) {
      // Not a refusal (an interrupt, no memory): it goes on as it is, but
      // without the entries of the frames that held the key, and nothing
      // of the key stays behind in the namespace.
      refused.clear_traceback();
      forget();
      throw;
    }
    refusal = type_name(refused.value());
    refused.drop();
  }
  forget();
  raise_format(PyExc_ValueError,
               "%U is not a usable key (refused with %s): it must be a text of exactly 32 bytes in UTF-8",
               k_key_setting.get(), refusal.c_str());
}

// ---------------------------------------------------------------------------
// def encrypt(text):                                                  line 10

Ref encrypt(Call& c, Args a) {
  PyObject* const text = a[0];
  c.at(14);
  Ref plain_bytes = call_method(text, k_encode, k_utf_8);
  c.at(15);
  Ref token = call({attr(c.global(k_cipher), k_encrypt), plain_bytes});
  c.at(16);
  return call_method(token, k_decode, k_utf_8);
}
const FunctionInfo encrypt_info = Def{
    .name = "encrypt",
    .line = 10,
    .params = {"text"},
    .locals = {"plain_bytes", "token"},
    .body = encrypt,
    .doc = "\n    Encrypt a plain text string using a fixed key.\n    ",
};

// ---------------------------------------------------------------------------
// def decrypt(cipher_text):                                           line 18

Ref decrypt(Call& c, Args a) {
  PyObject* const cipher_text = a[0];
  c.at(22);
  Ref token = call_method(cipher_text, k_encode, k_utf_8);
  c.at(23);
  Ref plain_bytes = call({attr(c.global(k_cipher), k_decrypt), token});
  c.at(24);
  return call_method(plain_bytes, k_decode, k_utf_8);
}
const FunctionInfo decrypt_info = Def{
    .name = "decrypt",
    .line = 18,
    .params = {"cipher_text"},
    .locals = {"token", "plain_bytes"},
    .body = decrypt,
    .doc = "\n    Decrypt an encrypted string using a fixed key.\n    ",
};

void module_body(Call& c) {
  c.at(2);
  import_module(c, k_base64);
  c.at(3);
  import_names(c, k_cryptography_fernet, {k_Fernet});
  // _key = base64.urlsafe_b64encode(<CIPHERETTE_KEY>.encode("utf-8"))
  c.at(5);
  {
    Ref make_key = attr(c.global(k_base64), k_urlsafe_b64encode);
    Ref key_text = environment_setting(k_key_setting);
    if (!key_text) {
      raise_format(PyExc_RuntimeError,
                   "%U is not set: the text cipher needs its key (a text of exactly 32 bytes in UTF-8)",
                   k_key_setting.get());
    }
    Ref key = refusing_unusable_key(
        [&] { return call({make_key, call_method(key_text, k_encode, k_utf_8)}); }, [] {});
    store(c, k_key, key);
  }
  // _cipher = Fernet(_key). A refused key object must not outlive the
  // failed load in the namespace that the error's entry holds as globals.
  c.at(8);
  store(c, k_cipher, refusing_unusable_key([&] { return call({c.global(k_Fernet), c.global(k_key)}); },
                                           [&] { call_method(c.globals(), k_pop, k_key, Py_None); }));
  c.at(10);
  define(c, encrypt_info);
  c.at(18);
  define(c, decrypt_info);
}

const ModuleSpec cipherette_spec{
    .short_name = "cipherette",
    .dotted_name = "talvora_lib.account.cipherette",
    .source_file = "cipherette",
    .body = module_body,
};

}  // namespace
}  // namespace cipherette

PyMODINIT_FUNC PyInit_cipherette() { return talvora::frame::module_init(cipherette::cipherette_spec); }
