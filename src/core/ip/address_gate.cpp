#include "core/ip/address_gate.h"

#include <vector>

#include "core/text/rules.h"

namespace launcher_core::ip {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Ipv4> parse_v4(std::string_view s) {
  Ipv4 out{};
  std::size_t part = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    unsigned value = 0;
    while (i < s.size() && is_digit(s[i]) && i - start < 3) value = value * 10 + (s[i++] - '0');
    const std::size_t len = i - start;
    if (len == 0 || value > 255 || (len > 1 && s[start] == '0')) return std::nullopt;
    out[part++] = static_cast<uint8_t>(value);
    if (part == 4) break;
    if (i >= s.size() || s[i] != '.') return std::nullopt;
    ++i;
  }
  if (i != s.size()) return std::nullopt;
  return out;
}

// Parses colon-separated groups; the last one may be a dotted IPv4 tail when `allow_v4`.
bool parse_groups(std::string_view s, bool allow_v4, std::vector<uint16_t>& out) {
  if (s.empty()) return true;
  std::size_t i = 0;
  while (true) {
    std::size_t end = s.find(':', i);
    const std::string_view group = s.substr(i, end == std::string_view::npos ? s.npos : end - i);
    if (end == std::string_view::npos && allow_v4 && group.find('.') != std::string_view::npos) {
      const auto v4 = parse_v4(group);
      if (!v4) return false;
      out.push_back(static_cast<uint16_t>(((*v4)[0] << 8) | (*v4)[1]));
      out.push_back(static_cast<uint16_t>(((*v4)[2] << 8) | (*v4)[3]));
      return true;
    }
    if (group.empty() || group.size() > 4) return false;
    unsigned value = 0;
    for (char c : group) {
      const int h = hex_value(c);
      if (h < 0) return false;
      value = value * 16 + static_cast<unsigned>(h);
    }
    out.push_back(static_cast<uint16_t>(value));
    if (end == std::string_view::npos) return true;
    i = end + 1;
  }
}

std::optional<Ipv6> parse_v6(std::string_view s) {
  const std::size_t gap = s.find("::");
  std::vector<uint16_t> head;
  std::vector<uint16_t> tail;
  if (gap == std::string_view::npos) {
    if (!parse_groups(s, true, head) || head.size() != 8) return std::nullopt;
  } else {
    if (s.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    if (!parse_groups(s.substr(0, gap), false, head)) return std::nullopt;
    if (!parse_groups(s.substr(gap + 2), true, tail)) return std::nullopt;
    if (head.size() + tail.size() > 7) return std::nullopt;
  }
  Ipv6 out{};
  for (std::size_t g = 0; g < head.size(); ++g) {
    out[2 * g] = static_cast<uint8_t>(head[g] >> 8);
    out[2 * g + 1] = static_cast<uint8_t>(head[g] & 0xFF);
  }
  const std::size_t tail_at = 8 - tail.size();
  for (std::size_t g = 0; g < tail.size(); ++g) {
    out[2 * (tail_at + g)] = static_cast<uint8_t>(tail[g] >> 8);
    out[2 * (tail_at + g) + 1] = static_cast<uint8_t>(tail[g] & 0xFF);
  }
  return out;
}

std::string format_v4(const Ipv4& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

bool is_v4_mapped(const Ipv6& a) {
  for (int i = 0; i < 10; ++i) {
    if (a[i] != 0) return false;
  }
  return a[10] == 0xFF && a[11] == 0xFF;
}

Ipv4 mapped_v4(const Ipv6& a) { return {a[12], a[13], a[14], a[15]}; }

std::string format_v6(const Ipv6& a) {
  if (is_v4_mapped(a)) return "::ffff:" + format_v4(mapped_v4(a));
  uint16_t groups[8];
  for (int g = 0; g < 8; ++g) groups[g] = static_cast<uint16_t>((a[2 * g] << 8) | a[2 * g + 1]);
  // The longest run of zero groups (the first of equal runs), only when it is two or longer.
  int best_at = -1, best_len = 0;
  for (int g = 0; g < 8;) {
    if (groups[g] != 0) {
      ++g;
      continue;
    }
    int len = 0;
    while (g + len < 8 && groups[g + len] == 0) ++len;
    if (len > best_len) best_at = g, best_len = len;
    g += len;
  }
  if (best_len < 2) best_at = -1;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int g = 0; g < 8; ++g) {
    if (g == best_at) {
      out += "::";
      g += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int nibble = (groups[g] >> shift) & 0xF;
      if (nibble != 0 || started || shift == 0) {
        out += kHex[nibble];
        started = true;
      }
    }
  }
  return out;
}

bool v4_is_public(const Ipv4& a) {
  const uint32_t v = (uint32_t{a[0]} << 24) | (uint32_t{a[1]} << 16) | (uint32_t{a[2]} << 8) | a[3];
  struct Range {
    uint32_t base;
    int prefix;
  };
  static constexpr Range kRefused[] = {
      {0x0A000000, 8},   // 10.0.0.0/8
      {0x7F000000, 8},   // 127.0.0.0/8
      {0xA9FE0000, 16},  // 169.254.0.0/16
      {0xAC100000, 12},  // 172.16.0.0/12
      {0xC0A80000, 16},  // 192.168.0.0/16
      {0x64400000, 10},  // 100.64.0.0/10
      {0xC0000000, 24},  // 192.0.0.0/24
      {0xC0000200, 24},  // 192.0.2.0/24
      {0xC6120000, 15},  // 198.18.0.0/15
      {0xC6336400, 24},  // 198.51.100.0/24
      {0xCB007100, 24},  // 203.0.113.0/24
      {0xE0000000, 4},   // 224.0.0.0/4
      {0xF0000000, 4},   // 240.0.0.0/4
  };
  if (v == 0) return false;
  for (const Range& r : kRefused) {
    const uint32_t mask = ~uint32_t{0} << (32 - r.prefix);
    if ((v & mask) == r.base) return false;
  }
  return true;
}

bool v6_is_public(const Ipv6& a) {
  if (is_v4_mapped(a)) return v4_is_public(mapped_v4(a));
  bool all_zero_but_last = true;
  for (int i = 0; i < 15; ++i) all_zero_but_last = all_zero_but_last && a[i] == 0;
  if (all_zero_but_last && (a[15] == 0 || a[15] == 1)) return false;  // :: and ::1
  if ((a[0] & 0xFE) == 0xFC) return false;                              // fc00::/7
  const unsigned first = (unsigned{a[0]} << 8) | a[1];
  return first < 0xFE80;  // fe80::/10, fec0::/10, ff00::/8
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A name whose last label is a number (decimal, or hexadecimal after "0x") is read by URL
// parsers and by the HTTP client as an IPv4 address in a short or octal form ("127.1",
// "0177.0.0.1"), so it would slip past the address checks.
bool ends_in_number(std::string_view host) {
  const std::size_t dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  std::string_view digits = last;
  bool hex = false;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    digits = last.substr(2);
    hex = true;
  }
  for (char c : digits) {
    if (hex ? hex_value(c) < 0 : !is_digit(c)) return false;
  }
  return true;
}

bool is_refused_char(char32_t c) {
  return text::rules::is_white_space(c) || text::rules::is_control(c);
}

}  // namespace

std::optional<IpAddress> parse_ip_literal(std::string_view text) {
  if (auto v4 = parse_v4(text)) return IpAddress{*v4};
  if (auto v6 = parse_v6(text)) return IpAddress{*v6};
  return std::nullopt;
}

std::string format_ip(const IpAddress& ip) {
  if (const auto* v4 = std::get_if<Ipv4>(&ip)) return format_v4(*v4);
  return format_v6(std::get<Ipv6>(ip));
}

bool url_ip_is_public(const IpAddress& ip) {
  if (const auto* v4 = std::get_if<Ipv4>(&ip)) return v4_is_public(*v4);
  return v6_is_public(std::get<Ipv6>(ip));
}

std::optional<std::string> normalize_public_https_url(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  std::string s = text::rules::trim(*url);
  while (!s.empty() && s.back() == '/') s.pop_back();
  if (s.empty() || s.size() > 512) return std::nullopt;
  if (text::rules::any_char(s, is_refused_char)) return std::nullopt;
  if (s.size() < 8 || !text::rules::iequals_ascii(std::string_view(s).substr(0, 8), "https://")) {
    return std::nullopt;
  }
  const std::string_view rest = std::string_view(s).substr(8);
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  if (s.find_first_of("?#") != std::string::npos) return std::nullopt;

  std::string_view host_text;
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after != ":443") return std::nullopt;
    host_text = authority.substr(1, close - 1);
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    if (authority.substr(colon + 1) != "443") return std::nullopt;
    host_text = authority.substr(0, colon);
  } else {
    host_text = authority;
  }
  std::string host = text::rules::trim(host_text);
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (host.empty()) return std::nullopt;

  if (const auto ip = parse_ip_literal(host)) {
    if (!url_ip_is_public(*ip)) return std::nullopt;
    const bool v6 = std::holds_alternative<Ipv6>(*ip);
    return "https://" + (v6 ? "[" + format_ip(*ip) + "]" : format_ip(*ip)) + std::string(path);
  }

  if (host.find('.') == std::string::npos) return std::nullopt;
  for (std::string_view suffix : {".local", ".lan", ".internal", ".arpa"}) {
    if (ends_with(host, suffix)) return std::nullopt;
  }
  if (host.front() == '.' || host.back() == '.' || host.find("..") != std::string::npos) {
    return std::nullopt;
  }
  // A name taken from brackets could still carry a port; numeric last labels are addresses.
  if (host.find(':') != std::string::npos || ends_in_number(host)) return std::nullopt;
  return "https://" + host + std::string(path);
}

}  // namespace launcher_core::ip
