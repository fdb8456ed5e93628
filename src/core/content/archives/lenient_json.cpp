/*
 * Turns lenient JSON into strict JSON text in one pass from left to right, without checking how
 * values nest. `to_strict` looks at the byte it stands on: a quote starts a string copied to its
 * end, a blank or comment goes to `skip_blanks`, a separator is copied or replaced, and the rest
 * is a bare word that is quoted unless it is a JSON literal. The smaller functions keep no state,
 * so another walk over the same text can follow the same rules.
 */
#include "core/content/archives/lenient_json.h"

namespace launcher_core::content::archives::lenient_json {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view w) {
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < w.size() && w[i] >= '0' && w[i] <= '9') ++i;
    return i > from;
  };
  if (i < w.size() && w[i] == '-') ++i;
  // After a leading zero only a fraction, an exponent or the end may follow, so `007` fails the
  // last check and becomes the string "007".
  if (i < w.size() && w[i] == '0') ++i;
  else if (!digits()) return false;
  if (i < w.size() && w[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    ++i;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
    if (!digits()) return false;
  }
  // The whole word must be used up: `1.7.10` stops at its second dot, three characters in, and is
  // therefore a string.
  return i == w.size();
}

}  // namespace

bool ends_word(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '\f':
    case '{': case '}': case '[': case ']': case ':': case ',':
    case ';': case '#': case '=': case '/': case '\\':
      return true;
    default:
      return false;
  }
}

std::optional<size_t> skip_blanks(std::string_view text, size_t at) {
  while (at < text.size()) {
    const char c = text[at];
    if (is_blank(c)) {
      ++at;
    } else if (c == '#' || text.substr(at, 2) == "//") {
      // Stops on the line break, not after it; the next round takes the break as a blank.
      at = text.find_first_of("\r\n", at);
      if (at == std::string_view::npos) return text.size();
    } else if (text.substr(at, 2) == "/*") {
      const size_t end = text.find("*/", at + 2);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 2;
    } else {
      break;
    }
  }
  return at;
}

bool is_comma(char c) { return c == ',' || c == ';'; }

size_t colon_at(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  if (text[at] == ':') return 1;
  if (text[at] == '=') return text.substr(at, 2) == "=>" ? 2 : 1;
  return 0;
}

void append_string_byte(std::string& out, char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Unsigned, so bytes of 0x80 and up, the parts of UTF-8 characters, count as above 0x20 and pass
  // unchanged.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20) {
    out.push_back(c);
    return;
  }
  switch (c) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += std::string("\\u00") + kHex[byte >> 4] + kHex[byte & 15];
  }
}

std::optional<std::string> to_strict(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      // A string to its closing quote, escapes kept, raw control characters escaped.
      out.push_back(c);
      for (++i; i < text.size(); ++i) {
        // The escaped character is copied along with its backslash, so `\"` does not end the
        // string.
        if (text[i] == '\\' && i + 1 < text.size()) {
          out.push_back(text[i]);
          out.push_back(text[++i]);
          continue;
        }
        append_string_byte(out, text[i]);
        if (text[i] == '"') break;
      }
      // Steps past the closing quote. A string never closed leaves the output without one, and the
      // JSON parser refuses it.
      ++i;
      continue;
    }
    if (is_blank(c) || c == '#' || c == '/') {
      const auto end = skip_blanks(text, i);
      if (!end) return std::nullopt;
      if (*end == i) {  // a lone `/`: no comment, no JSON
        out.push_back(c);
        ++i;
        continue;
      }
      const std::string_view gap = text.substr(i, *end - i);
      out.append(gap.find_first_of("#/") == std::string_view::npos ? gap : std::string_view(" "));
      i = *end;
      continue;
    }
    // `=>` is taken whole, as its `>` would otherwise begin a bare word.
    if (const size_t colon = c == '=' ? colon_at(text, i) : 0) {
      out.push_back(':');
      i += colon;
      continue;
    }
    if (ends_word(c)) {
      out.push_back(is_comma(c) ? ',' : c);
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !ends_word(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    if (word == "true" || word == "false" || word == "null" || is_json_number(word)) {
      out += word;
    } else {
      out.push_back('"');
      for (const char w : word) {
        // Only the quote needs a backslash here: a backslash ends a word, so none can be inside
        // one.
        if (w == '"') out.push_back('\\');
        append_string_byte(out, w);
      }
      out.push_back('"');
    }
    i = end;
  }
  return out;
}

}  // namespace launcher_core::content::archives::lenient_json
