/*
 * Reads the release feed and puts version texts in order. parse_version splits a text into three
 * numbers and a pre-release part kept as text; compare_versions compares the numbers first and
 * leaves that part to compare_pre. parse_release_document runs parse_version on the feed's
 * version, so a document it returns carries one that parses.
 */
#include "core/update/release.h"

#include <charconv>
#include <vector>

namespace launcher_core::update {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<unsigned long> number(std::string_view s) {
  // "0" is a number, "01" is not.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars reports a value too large for unsigned long, so such a version is refused instead
  // of wrapping.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty pieces, so "1..2" gives "1", "" and "2" and parse_version can refuse it. The pieces
// are views into `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    const auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// Pre-release identifiers: numeric ones compare as numbers and sort before alphanumeric ones.
int compare_pre(std::string_view a, std::string_view b) {
  // No pre-release part ranks highest: 1.2.3 is newer than 1.2.3-beta.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  auto pa = split(a, '.'), pb = split(b, '.');
  for (size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    const bool na = all_digits(pa[i]), nb = all_digits(pb[i]);
    if (na && nb) {
      // Length decides before digits, which puts 10 above 2 without converting either, so long
      // identifiers cannot overflow.
      if (pa[i].size() != pb[i].size()) return pa[i].size() < pb[i].size() ? -1 : 1;
      if (int c = pa[i].compare(pb[i]); c != 0) return c < 0 ? -1 : 1;
    } else if (na != nb) {
      return na ? -1 : 1;
    } else if (int c = pa[i].compare(pb[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  // When the shared identifiers are equal, the longer list is newer: beta.1 comes after beta.
  return pa.size() == pb.size() ? 0 : (pa.size() < pb.size() ? -1 : 1);
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Cut before the search for "-", since build metadata may hold one: in 1.2.3+a-b the "b" is no
  // pre-release part.
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (pre.empty()) return std::nullopt;
    for (auto id : split(pre, '.')) {
      if (id.empty()) return std::nullopt;
    }
  }
  auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  auto a = number(parts[0]), b = number(parts[1]), c = number(parts[2]);
  if (!a || !b || !c) return std::nullopt;
  return Version{*a, *b, *c, std::string(pre)};
}

int compare_versions(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  return compare_pre(a.pre, b.pre);
}

Result<ReleaseDocument, std::string> parse_release_document(std::string_view text) {
  auto doc = json::from_json<ReleaseDocument>(text);
  if (!doc) return err(doc.error().to_string());
  if (!parse_version(doc->version)) return err("版本号不合法：" + doc->version);
  return std::move(doc).value();
}

}  // namespace launcher_core::update
