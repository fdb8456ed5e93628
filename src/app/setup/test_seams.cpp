/*
 * Reads test overrides from environment variables and turns them into values the setup steps put
 * in place of the real ones: connection mappings, an extra CA, a host table and an update
 * configuration. The parsers are compiled in every build, while the getenv calls exist under
 * ORVI_TEST_SEAMS alone; without it the network and update functions return empty seams and the
 * setup keeps its normal behaviour. Errors come back as text, which the network and self-update
 * steps pass on to stop the start.
 */
#include "app/setup/test_seams.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

namespace launcher_app {

namespace {

// The whole text must be a decimal number from 1 to 65535: "443" passes, while "", "0", "80x",
// "+80" and "65536" give none.
std::optional<uint16_t> port_of(std::string_view s) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

launcher_core::Result<std::vector<launcher_core::net::ConnectTo>, std::string> parse_connect_to(std::string_view text) {
  std::vector<launcher_core::net::ConnectTo> out;
  size_t start = 0;
  // `<=` lets the last round start at the very end of the text, where the entry is empty and
  // skipped; so an empty text, a trailing separator and doubled separators are all accepted.
  while (start <= text.size()) {
    size_t end = text.find_first_of(",;", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view entry = text.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    std::vector<std::string_view> parts;
    size_t p = 0;
    while (true) {
      size_t colon = entry.find(':', p);
      parts.push_back(entry.substr(p, colon == std::string_view::npos ? std::string_view::npos : colon - p));
      if (colon == std::string_view::npos) break;
      p = colon + 1;
    }
    // Every colon splits, so an IPv6 literal gives more than four parts and is refused. An empty
    // port passes this check and fails in port_of.
    if (parts.size() != 4 || parts[0].empty() || parts[2].empty()) {
      return launcher_core::err("ORVI_TEST_CONNECT_TO: expected host:port:host:port, got \"" + std::string(entry) + "\"");
    }
    auto from = port_of(parts[1]);
    auto to = port_of(parts[3]);
    if (!from || !to) return launcher_core::err("ORVI_TEST_CONNECT_TO: bad port in \"" + std::string(entry) + "\"");
    out.push_back({std::string(parts[0]), *from, std::string(parts[2]), *to});
  }
  return out;
}

launcher_core::Result<launcher_core::net::doh::SystemLookup, std::string> parse_system_hosts(std::string_view text) {
  using launcher_core::ip::IpAddress;
  std::map<std::string, std::vector<IpAddress>, std::less<>> table;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view entry = text.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0)
      return launcher_core::err("ORVI_TEST_SYSTEM_HOSTS: expected name=addresses, got \"" + std::string(entry) + "\"");
    auto& addrs = table[std::string(entry.substr(0, eq))];
    std::string_view list = entry.substr(eq + 1);
    size_t p = 0;
    while (p < list.size()) {
      size_t blank = list.find(' ', p);
      if (blank == std::string_view::npos) blank = list.size();
      if (blank > p) {
        auto ip = launcher_core::ip::parse_ip_literal(list.substr(p, blank - p));
        if (!ip) return launcher_core::err("ORVI_TEST_SYSTEM_HOSTS: bad address in \"" + std::string(entry) + "\"");
        addrs.push_back(*ip);
      }
      p = blank + 1;
    }
  }
  // The look-up owns the table, so it does not depend on `text` after the return. Names are
  // matched exactly, and a listed name without addresses fails just like an unlisted one.
  return launcher_core::net::doh::SystemLookup(
      [table = std::move(table)](const std::string& host) -> launcher_core::Result<std::vector<IpAddress>, std::string> {
        auto it = table.find(host);
        if (it == table.end() || it->second.empty()) return launcher_core::err(host + " 解析不到地址");
        return it->second;
      });
}

launcher_core::Result<TestNetworkSeams, std::string> test_network_seams() {
  TestNetworkSeams seams;
#ifdef ORVI_TEST_SEAMS
  if (const char* mapping = std::getenv("ORVI_TEST_CONNECT_TO"); mapping != nullptr) {
    ORVI_TRY(parsed, parse_connect_to(mapping));
    seams.connect_to = std::move(parsed);
  }
  if (const char* ca = std::getenv("ORVI_TEST_CA_FILE"); ca != nullptr && *ca != '\0') {
    std::ifstream in(ca, std::ios::binary);
    if (!in) return launcher_core::err(std::string("ORVI_TEST_CA_FILE: cannot read ") + ca);
    std::ostringstream text;
    text << in.rdbuf();
    seams.extra_ca_pem = text.str();
  }
  // Set but empty still counts here: the table is then empty and every look-up fails, whereas an
  // empty ORVI_TEST_CA_FILE is treated as unset.
  if (const char* hosts = std::getenv("ORVI_TEST_SYSTEM_HOSTS"); hosts != nullptr) {
    ORVI_TRY(lookup, parse_system_hosts(hosts));
    seams.system_lookup = std::move(lookup);
  }
#endif
  return seams;
}

launcher_core::Result<std::optional<launcher_core::update::UpdateSettings>, std::string> test_update_seams() {
  std::optional<launcher_core::update::UpdateSettings> settings;
#ifdef ORVI_TEST_SEAMS
  if (const char* text = std::getenv("ORVI_TEST_UPDATE"); text != nullptr) {
    std::string_view v(text);
    const auto a = v.find('|');
    // A missing first bar carries over into b, so the one check below covers both bars.
    const auto b = a == std::string_view::npos ? a : v.find('|', a + 1);
    if (b == std::string_view::npos) return launcher_core::err(std::string("ORVI_TEST_UPDATE: expected package|feed|key"));
    launcher_core::update::UpdateSettings s;
    s.package = std::string(v.substr(0, a));
    s.official_feed = std::string(v.substr(a + 1, b - a - 1));
    s.endpoints = {s.official_feed};
    // The key is everything after the second bar, further bars included: "p|f|k1|k2" gives the key
    // "k1|k2".
    s.public_key = std::string(v.substr(b + 1));
    settings = std::move(s);
  }
#endif
  return settings;
}

bool test_upgrade_record_write_fails() {
#ifdef ORVI_TEST_SEAMS
  const char* text = std::getenv("ORVI_TEST_FAIL_UPGRADE_RECORD");
  // Nothing but exactly "1" turns the failure on; "true" or an empty value leaves it off.
  return text != nullptr && std::string_view(text) == "1";
#else
  return false;
#endif
}

}  // namespace launcher_app
