/*
 * Holds the parts of the status query that need no network: reading a typed address, building the
 * packets to send, and turning the reply into a ServerStatus and then into JSON text. A reply
 * passes through status_document, which checks the framing and parses it, and online_from_json,
 * which picks out the fields. A field that is missing or of the wrong type gets a default or stays
 * empty instead of failing the query. Apart from constants, the functions share no state.
 */
#include "core/net/status/status.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ip/address_gate.h"
#include "core/text/unicode.h"

namespace launcher_core::net::status {

namespace {

constexpr size_t kMaxAddressBytes = 255;
constexpr size_t kMaxVersionChars = 64;
constexpr size_t kMaxMotdChars = 200;
constexpr size_t kMaxMotdLines = 2;
constexpr size_t kMaxFaviconBytes = 131072;
constexpr std::string_view kPngDataUrl = "data:image/png;base64,";
constexpr uint32_t kProtocolVersion = 767;
// Deeper documents are no status any server sends; refusing them keeps parsing and the walk of
// the description bounded.
constexpr int kMaxJsonDepth = 64;

// Code points of a valid UTF-8 text, with their byte ranges.
template <class F>
void for_each_char(std::string_view s, F&& f) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The lead byte gives the length and the top bits, and each following byte adds six. C2 A7
    // gives 2 * 64 + 39 = 0xA7, the section sign.
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    // Clips a sequence that the end of the text cuts off, so substr and the step stay within s.
    const size_t n = std::min(len, s.size() - i);
    if (!f(c, s.substr(i, n))) return;
    i += n;
  }
}

// Counts code points, not bytes, so the cut never falls inside a multi-byte character.
std::string first_chars(std::string_view s, size_t n) {
  std::string out;
  size_t count = 0;
  for_each_char(s, [&](char32_t, std::string_view bytes) {
    if (count++ >= n) return false;
    out.append(bytes);
    return true;
  });
  return out;
}

bool has_white_space(std::string_view s) {
  bool found = false;
  for_each_char(s, [&](char32_t c, std::string_view) {
    found = text::is_white_space(c);
    return !found;
  });
  return found;
}

// Accepts one leading plus sign and leading zeros. 0 is a valid result, so a caller that does not
// want it must refuse it.
std::optional<uint16_t> parse_port(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint32_t(c - '0');
    // Checking after each digit keeps v from overflowing on long input: it never exceeds 65535 *
    // 10 + 9.
    if (v > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(v);
}

// Scans the raw text so that the limit applies before the parser builds anything. Brackets inside
// strings do not count: {"a":"[["} has depth 1. Unbalanced text is left for the parser to reject.
bool depth_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// Appends text in reading order, an object's own text before its extra parts:
// {"text":"A","extra":["B",{"text":"C"}]} gives "ABC". Numbers, booleans and nulls add nothing.
void flatten_into(const nlohmann::json& v, std::string& out, int depth) {
  if (depth > kMaxJsonDepth) return;
  if (v.is_string()) {
    out += v.get_ref<const std::string&>();
  } else if (v.is_array()) {
    for (const auto& e : v) flatten_into(e, out, depth + 1);
  } else if (v.is_object()) {
    if (auto t = v.find("text"); t != v.end() && t->is_string()) out += t->get_ref<const std::string&>();
    if (auto x = v.find("extra"); x != v.end() && x->is_array()) {
      for (const auto& e : *x) flatten_into(e, out, depth + 1);
    }
  }
}

uint32_t count_at(const nlohmann::json& doc, const char* pointer) {
  const nlohmann::json::json_pointer p(pointer);
  if (!doc.contains(p)) return 0;
  const auto& v = doc.at(p);
  constexpr double kMax = std::numeric_limits<uint32_t>::max();
  // Must come before the next test, because is_number_integer is also true for unsigned values.
  // Counts too large for uint32_t are capped, not wrapped.
  if (v.is_number_unsigned()) return uint32_t(std::min<uint64_t>(v.get<uint64_t>(), uint64_t(kMax)));
  if (v.is_number_integer()) return 0;  // negative
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Whole floats are accepted, so 20.0 gives 20, while 20.5 gives 0. The check also keeps the
    // cast below within range.
    if (!std::isfinite(d) || d < 0 || std::floor(d) != d) return 0;
    return uint32_t(std::min(d, kMax));
  }
  return 0;
}

// Format codes go first, so a line holding nothing but codes counts as blank. Blank lines do not
// use up the two-line limit: "\n\nHello\r\n World " becomes "Hello\nWorld".
std::string motd_of(const nlohmann::json& description) {
  const std::string flat = strip_format_codes(flatten_description(description));
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= flat.size() && lines.size() < kMaxMotdLines) {
    size_t end = flat.find('\n', pos);
    if (end == std::string::npos) end = flat.size();
    std::string_view line(flat.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim(line);
    if (!line.empty()) lines.emplace_back(line);
    pos = end + 1;
  }
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
  return first_chars(joined, kMaxMotdChars);
}

std::optional<std::string> favicon_of(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string f;
  for (char c : value.get_ref<const std::string&>())
    if (c != '\r' && c != '\n') f.push_back(c);
  // The text must be longer than the prefix, so at least one data character follows. The upper
  // limit counts the prefix too, but not the line breaks removed above.
  if (f.size() <= kPngDataUrl.size() || f.size() > kMaxFaviconBytes || f.compare(0, kPngDataUrl.size(), kPngDataUrl) != 0)
    return std::nullopt;
  // Checks only the alphabet; whether the data decodes to an image is not tested.
  const bool base64 = std::all_of(f.begin() + kPngDataUrl.size(), f.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
  });
  if (!base64) return std::nullopt;
  return f;
}

// Moves pos past the bytes it reads, also when it fails. It fails when the text ends early or the
// fifth byte still announces another.
bool read_varint(std::string_view s, size_t& pos, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 5; ++i) {
    if (pos >= s.size()) return false;
    const auto b = static_cast<uint8_t>(s[pos++]);
    value |= uint32_t(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

std::string to_json(const ServerStatus& s) {
  auto text = [](const std::string& v) {
    // Invalid UTF-8 is written as the replacement character; the default handler would throw on
    // it.
    return nlohmann::json(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  auto text_or_null = [&](const std::optional<std::string>& v) { return v ? text(*v) : std::string("null"); };
  if (s.online) {
    const auto& o = *s.online;
    return "{\"kind\":\"online\",\"latencyMs\":" + std::to_string(o.latency_ms) +
           ",\"playersOnline\":" + std::to_string(o.players_online) +
           ",\"playersMax\":" + std::to_string(o.players_max) + ",\"version\":" + text_or_null(o.version) +
           ",\"motd\":" + text(o.motd) + ",\"favicon\":" + text_or_null(o.favicon) + "}";
  }
  // Stays in place if the reason holds a value that no case covers.
  const char* reason = "badReply";
  switch (s.reason) {
    case OfflineReason::BadAddress: reason = "badAddress"; break;
    case OfflineReason::NotFound: reason = "notFound"; break;
    case OfflineReason::Refused: reason = "refused"; break;
    case OfflineReason::Timeout: reason = "timeout"; break;
    case OfflineReason::BadReply: reason = "badReply"; break;
  }
  return std::string("{\"kind\":\"offline\",\"reason\":\"") + reason + "\"}";
}

std::optional<ServerAddress> parse_server_address(std::string_view input) {
  const std::string_view t = text::trim(input);
  if (t.empty() || t.size() > kMaxAddressBytes || has_white_space(t)) return std::nullopt;
  if (t.front() == '[') {
    // Brackets let an IPv6 address carry a port: "[::1]:25565" gives "::1" and 25565. Empty
    // brackets are refused.
    const size_t close = t.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    ServerAddress a{std::string(t.substr(1, close - 1)), std::nullopt};
    const std::string_view rest = t.substr(close + 1);
    if (rest.empty()) return a;
    if (rest.front() != ':') return std::nullopt;
    a.port = parse_port(rest.substr(1));  // 0 is accepted here; the connection then fails
    if (!a.port) return std::nullopt;
    return a;
  }
  const size_t colon = t.find(':');
  if (colon == std::string_view::npos) return ServerAddress{std::string(t), std::nullopt};
  // More than one colon means an IPv6 address without brackets, so "::1" is kept whole and no port
  // is split off.
  if (t.find(':', colon + 1) != std::string_view::npos) return ServerAddress{std::string(t), std::nullopt};
  if (colon == 0) return std::nullopt;
  // A colon promises a port: "host:" and "host:0" are refused and do not fall back to the default.
  auto port = parse_port(t.substr(colon + 1));
  if (!port || *port == 0) return std::nullopt;
  return ServerAddress{std::string(t.substr(0, colon)), port};
}

void put_varint(std::string& out, uint32_t v) {
  // The body must run once even for 0, which is written as a single zero byte. 767 becomes 0xFF
  // 0x05: the low seven bits with the continuation bit, then 5.
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (v);
}

std::string handshake_and_request(std::string_view host, uint16_t port) {
  std::string payload;
  payload.push_back(0x00);
  put_varint(payload, kProtocolVersion);
  // The length counts bytes, not characters, and must match what append writes next.
  put_varint(payload, static_cast<uint32_t>(host.size()));
  payload.append(host);
  payload.push_back(static_cast<char>(port >> 8));
  payload.push_back(static_cast<char>(port & 0xFF));
  payload.push_back(0x01);
  std::string out;
  // The prefix depends on the finished payload, which is why that is built in a string of its own.
  put_varint(out, static_cast<uint32_t>(payload.size()));
  out += payload;
  // The explicit length is needed because the literal contains a zero byte, at which the string
  // would otherwise end.
  out += std::string("\x01\x00", 2);
  return out;
}

std::string ping_packet(uint64_t unix_ms) {
  // The first byte is the packet length: one id byte plus the eight bytes of the time, highest
  // first. query_server_status compares the echo against this layout.
  std::string out("\x09\x01", 2);
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((unix_ms >> (8 * i)) & 0xFF));
  return out;
}

std::string strip_format_codes(std::string_view text) {
  std::string out;
  bool skip_next = false;
  for_each_char(text, [&](char32_t c, std::string_view bytes) {
    // The character after the sign is dropped whatever it is: "§aHi" gives "Hi", and in "§§a" the
    // second sign is the one dropped, leaving "a".
    if (skip_next) skip_next = false;
    else if (c == U'\u00A7') skip_next = true;
    else out.append(bytes);
    return true;
  });
  return out;
}

std::string flatten_description(const nlohmann::json& value) {
  std::string out;
  flatten_into(value, out, 0);
  return out;
}

OnlineStatus online_from_json(const nlohmann::json& doc, uint32_t latency_ms) {
  OnlineStatus o;
  o.latency_ms = latency_ms;
  const nlohmann::json::json_pointer version_name("/version/name");
  if (doc.contains(version_name) && doc.at(version_name).is_string()) {
    // Trims before cutting, so outer spaces do not use up the limit. The view points into a
    // temporary that lasts until this statement ends, and first_chars copies from it in time.
    std::string v = first_chars(text::trim(strip_format_codes(doc.at(version_name).get_ref<const std::string&>())),
                                kMaxVersionChars);
    if (!v.empty()) o.version = std::move(v);
  }
  o.players_online = count_at(doc, "/players/online");
  o.players_max = count_at(doc, "/players/max");
  if (doc.is_object()) {
    if (auto d = doc.find("description"); d != doc.end()) o.motd = motd_of(*d);
    if (auto f = doc.find("favicon"); f != doc.end()) o.favicon = favicon_of(*f);
  }
  return o;
}

std::optional<nlohmann::json> status_document(std::string_view payload) {
  size_t pos = 0;
  uint32_t id = 0, length = 0;
  if (!read_varint(payload, pos, id) || id != 0) return std::nullopt;
  // read_varint never moves pos past the end, so the subtraction cannot wrap. Bytes after the
  // stated length are ignored.
  if (!read_varint(payload, pos, length) || length > payload.size() - pos) return std::nullopt;
  const std::string_view text = payload.substr(pos, length);
  if (!depth_within(text, kMaxJsonDepth)) return std::nullopt;
  // With exceptions switched off, malformed text yields a discarded value, which is tested next.
  auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

}  // namespace launcher_core::net::status
