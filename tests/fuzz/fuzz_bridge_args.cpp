// What the page sends: the bridge message and the arguments of every command and facility call,
// decoded the way the handlers decode them; and the line a second launch sends.
#include <string>

#include "fuzz_support.h"
#include "lib/args.h"
#include "passport_http/passport_http.h"
#include "shell/bridge_message.h"
#include "shell/single_instance.h"
#include "shell/store_file.h"
#include "shell/url_scope.h"

using namespace orvyn;

namespace {

// Error texts reach the page through a C string: a NUL would cut them short.
template <class T>
void expect_clean_error(const Result<T>& r) {
  if (!r) {
    ORVYN_FUZZ_CHECK(r.error().find('\0') == std::string::npos);
  }
}

void decode_every_argument(const shell::BridgeCall& call) {
  const Args a(call.command, call.args);
  for (const char* key : {"url", "host", "server", "resolveIp"}) {
    auto text = a.required<SystemText>(key);
    expect_clean_error(text);
    if (text) {
      ORVYN_FUZZ_CHECK(text->text.find('\0') == std::string::npos);
    }
    expect_clean_error(a.optional<SystemText>(key));
  }
  for (const char* key : {"path", "key", "configJson", "method", "level", "message", "body"}) {
    expect_clean_error(a.required<std::string>(key));
    expect_clean_error(a.optional<std::string>(key));
  }
  expect_clean_error(a.required<std::uint16_t>("port"));
  expect_clean_error(a.required<std::uint64_t>("timeoutMs"));
  expect_clean_error(a.required<bool>("tunMode"));
  expect_clean_error(a.required<TextMap>("headers"));
  expect_clean_error(a.optional<Json>("value"));
  expect_clean_error(passport_http::decode_request(a));
  if (auto path = a.required<std::string>("path")) {
    if (auto name = shell::validate_store_name(*path)) {
      ORVYN_FUZZ_CHECK(name->find('/') == std::string::npos && name->front() != '.');
    }
  }
  if (auto url = a.required<std::string>("url")) {
    if (shell::check_openable_url(*url)) {
      for (char c : *url) {  // handed to the opener as one argument
        ORVYN_FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = fuzz::text(data, size);
  if (auto call = shell::decode_bridge_message(in)) {
    ORVYN_FUZZ_CHECK(call->args.is_object());
    decode_every_argument(*call);
  }
  // The arguments object alone, as if the message around it were well formed.
  Json args = Json::parse(in, nullptr, false);
  if (!args.is_discarded() && args.is_object()) {
    decode_every_argument({"fuzz", std::move(args)});
  }
  if (auto launch = shell::decode_launch(in)) {
    auto again = shell::decode_launch(shell::encode_launch(*launch));
    ORVYN_FUZZ_CHECK(again && again->argv.size() == launch->argv.size());
  }
  return 0;
}
