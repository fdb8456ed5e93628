// Fuzz target for the settings inputs that come from outside: settings documents (the file and
// imported files), the texts a player types (window title, arguments, hooks, variables, proxy
// host, folders), the custom DNS-over-HTTPS address (through the public https gate) and IP
// literals. Checks that normalisation is idempotent, that a normalised record survives both JSON
// forms unchanged, that the gate's result is a fixed point and keeps its promises, and that
// literal parsing and formatting round-trip.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/config/normalize.h"
#include "core/config/settings_json.h"
#include "core/ip/address_gate.h"

namespace {

const std::string* current_input = nullptr;

// Prints the input (non-printable bytes as \xNN) and stops the run.
void check(bool condition) {
  if (condition) return;
  std::fputs("failing input: \"", stderr);
  for (unsigned char c : *current_input) {
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", c);
    }
  }
  std::fputs("\"\n", stderr);
  std::abort();
}

void fuzz_gate(const std::string& text) {
  using namespace launcher_core::ip;
  const auto url = normalize_public_https_url(text);
  if (url) {
    check(url->rfind("https://", 0) == 0);
    check(url->size() <= 512);
    check(url->find_first_of("?# \t\r\n") == std::string::npos);
    check(url->substr(0, url->find('/', 8)).find('@') == std::string::npos);
    check(url->back() != '/');
    check(normalize_public_https_url(*url) == url);
  }
  if (const auto ip = parse_ip_literal(text)) {
    const auto again = parse_ip_literal(format_ip(*ip));
    check(again.has_value() && *again == *ip);
  }
}

void fuzz_document(const std::string& text) {
  using namespace launcher_core::config;
  const auto read = settings_from_document(text);
  if (!read) return;
  const Settings n = normalize(*read);
  check(normalize(n) == n);
  const auto from_file = settings_from_document(serialize_settings(n));
  check(from_file.ok() && *from_file == n);
  const auto from_wire = settings_from_wire(settings_to_wire(n));
  check(from_wire.ok() && *from_wire == n);
}

// The raw input as every free text of a record: one normalisation must be final whatever the
// bytes (a removal or a cut must not leave something the next pass takes away).
void fuzz_texts(const std::string& text) {
  using namespace launcher_core::config;
  Settings s;
  s.game.custom_window_title = text;
  s.game.jvm_args = text;
  s.game.game_args = text;
  s.game.hooks = {text, text + text};
  s.game.env_vars = {{text, text}, {"V", text}};
  s.game.directory = text;
  s.download.proxy.host = text;
  s.download.claim_folder = text;
  s.worlds.backup_dir = text;
  // Long enough to reach every cut.
  std::string long_text;
  while (long_text.size() < 4100) long_text += text.empty() ? std::string(" ") : text;
  s.download.custom_doh_url = long_text;
  Settings wide = s;
  wide.game.custom_window_title = long_text;
  wide.game.jvm_args = long_text;
  wide.game.hooks = {long_text, long_text};
  wide.game.env_vars = {{"V", long_text}};
  wide.download.proxy.host = long_text;
  for (const Settings& record : {s, wide}) {
    const Settings n = normalize(record);
    check(normalize(n) == n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  current_input = &text;
  fuzz_gate(text);
  fuzz_document(text);
  fuzz_texts(text);
  return 0;
}
