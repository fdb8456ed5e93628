// Fuzz target for what reaches the sign-in from outside: the browser's callback (method, path,
// Host and form body, on a listener any local program can connect to) and the profile reply of
// the Minecraft services. Checks that only a callback carrying the expected state reports an
// outcome, that a reported code is printable ASCII, and that a parsed profile has a name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/auth/callback.h"
#include "core/auth/profile.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  using namespace launcher_core::auth;

  // The first line picks method, target and Host; the rest is the body.
  const size_t nl = input.find('\n');
  const std::string_view head = input.substr(0, nl);
  const std::string_view body = nl == std::string_view::npos ? std::string_view{} : input.substr(nl + 1);
  const std::string_view method = head.substr(0, head.find(' '));
  const std::string_view target = head.find(' ') == std::string_view::npos ? "/" : head.substr(head.find(' ') + 1);
  const CallbackExpect expect{"localhost:5000", "en", "sSsSsSsSsSsSsSsSsSsSsSsSsSsSsSsSsSsSsSsSsSs", "/"};
  const CallbackAnswer answer = answer_callback(method, target, "localhost:5000", body, expect);
  if (answer.outcome) {
    check(method == "POST");
    bool state_seen = false;
    for (const auto& [name, value] : parse_form(body)) {
      if (name == "state") {
        check(value == expect.state);  // the first state of the form is the one judged
        state_seen = true;
        break;
      }
    }
    check(state_seen);
    if (answer.outcome->code) {
      check(!answer.outcome->code->empty());
      for (unsigned char c : *answer.outcome->code) check(c >= 33 && c <= 126);
    }
  }

  auto profile = parse_minecraft_profile(input);
  if (profile) check(!profile->name.empty());
  return 0;
}
