/*
 * Reads JSON text with a cursor that moves forward through the buffer, and writes values back out
 * as text. Reader methods return false, or -1 from the container steps, after storing an error
 * with a line and column, and callers pass that failure straight up. Strings, numbers and
 * container steps are the building blocks that skip_value and read_generic combine. The detail
 * functions word the errors for records whose values do not fit. The writer turns numbers into
 * their shortest round-trip digits, escapes strings and walks generic values recursively.
 */
#include "core/json/json.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

namespace launcher_core::json {

std::string Error::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// ---- reader: errors ------------------------------------------------------------------------

Error Reader::make_error(std::string message, size_t consumed) const {
  Error e;
  e.message = std::move(message);
  if (!positions_) return e;
  size_t start_of_line = 0;
  size_t line = 1;
  for (size_t i = 0; i < consumed; ++i)
    if (begin_[i] == '\n') {
      ++line;
      start_of_line = i + 1;
    }
  e.line = line;
  e.column = consumed - start_of_line;
  return e;
}

bool Reader::fail_peek(std::string message) {
  size_t len = static_cast<size_t>(end_ - begin_);
  // Counts the byte being looked at as consumed, so the error points at it although p_ has not
  // moved past it. At the end of the text there is no such byte, hence the cap at the length.
  // fail_here, in contrast, counts just the bytes already passed.
  error_ = make_error(std::move(message), std::min(len, offset() + 1));
  return false;
}

bool Reader::fail_here(std::string message) {
  error_ = make_error(std::move(message), offset());
  return false;
}

bool Reader::fail_unpositioned(std::string message) {
  error_ = Error{std::move(message), 0, 0};
  return false;
}

// Matches the rest of null, true or false after the caller has consumed the first letter. A wrong
// byte is consumed before the error is raised, so "nulx" fails at column 4. What follows the word
// is not looked at here: in "nullx" the x is left for the next structural check or finish().
bool Reader::expect_ident(const char* rest) {
  for (; *rest; ++rest) {
    if (p_ == end_) return fail_here("EOF while parsing a value");
    char c = *p_++;
    if (c != *rest) return fail_here("expected ident");
  }
  return true;
}

namespace {

// Debug form of a string as the messages show it: "a\"b\n".
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// A float as the messages show it: shortest digits, no exponent, always a decimal point.
std::string float_text(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  // Fixed notation needs 309 digits for the largest double and 326 characters for the smallest
  // positive one, plus a sign, so 400 bytes hold any finite value.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string describe_number(const Reader::Number& n) {
  switch (n.kind) {
    case Reader::Number::U64: return "integer `" + std::to_string(n.u) + "`";
    case Reader::Number::I64: return "integer `" + std::to_string(n.i) + "`";
    case Reader::Number::F64: break;
  }
  return "floating point `" + float_text(n.f) + "`";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point in one to four bytes: U+00E9 becomes C3 A9, from 0xE9 >> 6 = 3 and 0xE9 &
// 0x3F = 0x29. Surrogates are not checked here; the string parser has already joined or refused
// them.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the valid UTF-8 sequence starting at p (first byte >= 0x80), or 0 when invalid.
size_t utf8_len(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  size_t n;
  uint32_t cp;
  // Lead bytes C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so
  // both groups fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
  else return 0;
  // Must come before the loop, which reads n - 1 bytes beyond the first.
  if (static_cast<size_t>(end - p) < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Refuses overlong forms and encoded surrogates, which the lead byte alone does not reveal: E0
  // 80 80 has the right shape but decodes to 0, which belongs in one byte.
  if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return n;
}

}  // namespace

// Reports that the next value has the wrong type and returns false on every path. A scalar is
// consumed first, so the message can quote it and the position falls behind it; a malformed scalar
// yields its own syntax error instead. An array or object is just named, and its opening bracket
// is not consumed.
bool Reader::invalid_type(std::string_view expected) {
  int c = peek();
  std::string what;
  switch (c) {
    case -1: return fail_peek("EOF while parsing a value");
    case '"': {
      std::string_view s;
      if (!read_string_view(s)) return false;
      what = "string " + quoted(s);
      break;
    }
    case 'n':
      advance();
      if (!expect_ident("ull")) return false;
      what = "null";
      break;
    case 't':
      advance();
      if (!expect_ident("rue")) return false;
      what = "boolean `true`";
      break;
    case 'f':
      advance();
      if (!expect_ident("alse")) return false;
      what = "boolean `false`";
      break;
    case '[': what = "sequence"; break;
    case '{': what = "map"; break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!read_number(n)) return false;
        what = describe_number(n);
        break;
      }
      return fail_peek("expected value");
  }
  std::string msg = "invalid type: " + what + ", expected ";
  msg += expected;
  return fail_here(std::move(msg));
}

// ---- reader: strings -------------------------------------------------------------------------

bool Reader::read_string(std::string& out) { return parse_string_into(out, nullptr); }

// The view points into the text, or into scratch_ when the string had escapes. In the second case
// a later call that meets an escape overwrites it, so use or copy the view before reading on.
bool Reader::read_string_view(std::string_view& out) { return parse_string_into(scratch_, &out); }

// Reads a string starting at '"'. With view set, a string without escapes is returned as a view
// into the text and out is untouched; otherwise the decoded text goes to out (and view).
bool Reader::parse_string_into(std::string& out, std::string_view* view) {
  ++p_;  // opening quote
  const char* start = p_;
  const auto* end = reinterpret_cast<const unsigned char*>(end_);
  // Fast path: plain text up to the closing quote.
  while (true) {
    if (p_ == end_) return fail_here("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      if (view) *view = std::string_view(start, static_cast<size_t>(p_ - start));
      else out.assign(start, p_);
      ++p_;
      return true;
    }
    if (c == '\\') break;
    if (c < 0x20) {
      ++p_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c < 0x80) {
      ++p_;
      continue;
    }
    // Multi-byte sequences are validated here and then skipped whole, so a returned view holds
    // valid UTF-8.
    size_t n = utf8_len(reinterpret_cast<const unsigned char*>(p_), end);
    if (n == 0) {
      ++p_;
      return fail_here("invalid unicode code point");
    }
    p_ += n;
  }
  // Slow path: escapes.
  out.assign(start, p_);
  while (true) {
    if (p_ == end_) return fail_here("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      if (view) *view = out;
      return true;
    }
    if (c < 0x20) {
      ++p_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c >= 0x80) {
      size_t n = utf8_len(reinterpret_cast<const unsigned char*>(p_), end);
      if (n == 0) {
        ++p_;
        return fail_here("invalid unicode code point");
      }
      out.append(p_, n);
      p_ += n;
      continue;
    }
    if (c != '\\') {
      // Plain ASCII is copied as one run; the loop stops at any byte that the branches above or
      // the escape code below must handle.
      const char* run = p_;
      while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
             static_cast<unsigned char>(*p_) < 0x80)
        ++p_;
      out.append(run, p_);
      continue;
    }
    ++p_;  // backslash
    if (p_ == end_) return fail_here("EOF while parsing a string");
    char e = *p_++;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // Reads exactly four hex digits, most significant first, and reports its own error: the
        // digits 00e9 give 0xE9.
        auto hex4 = [&](uint32_t& v) {
          v = 0;
          for (int i = 0; i < 4; ++i) {
            if (p_ == end_) return fail_here("EOF while parsing a string");
            int h = hex_value(*p_++);
            if (h < 0) return fail_here("invalid escape");
            v = (v << 4) | static_cast<uint32_t>(h);
          }
          return true;
        };
        uint32_t cp;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (p_ == end_) return fail_here("EOF while parsing a string");
          if (*p_ != '\\') {
            ++p_;
            return fail_here("unexpected end of hex escape");
          }
          ++p_;
          if (p_ == end_) return fail_here("EOF while parsing a string");
          if (*p_ != 'u') {
            ++p_;
            return fail_here("unexpected end of hex escape");
          }
          ++p_;
          uint32_t lo;
          if (!hex4(lo)) return false;
          if (lo < 0xDC00 || lo > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
          // Joins the pair by putting ten bits from each half above 0x10000: D83D and DE00 give
          // 0x10000 + 0xF400 + 0x200 = U+1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: return fail_here("invalid escape");
    }
  }
}

// ---- reader: numbers -------------------------------------------------------------------------

bool Reader::read_number(Number& n) {
  const char* start = p_;
  bool neg = false;
  if (*p_ == '-') {
    neg = true;
    ++p_;
  }
  if (p_ == end_) return fail_here("EOF while parsing a value");
  uint64_t mag = 0;
  bool overflow = false;
  // A leading zero must stand alone: "0" and "0.5" pass, "01" does not.
  if (*p_ == '0') {
    ++p_;
    if (p_ != end_ && *p_ >= '0' && *p_ <= '9') return fail_peek("invalid number");
  } else if (*p_ >= '1' && *p_ <= '9') {
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
      uint64_t d = static_cast<uint64_t>(*p_ - '0');
      // Tests before multiplying, as unsigned arithmetic would wrap silently. 18446744073709551615
      // still fits; with a final 6 the limit for the last step is 1844674407370955160, one below
      // mag, so the number is read as a float. After that mag is no longer used.
      if (mag > (UINT64_MAX - d) / 10) overflow = true;
      else mag = mag * 10 + d;
      ++p_;
    }
  } else {
    return fail_peek("invalid number");
  }
  bool is_float = overflow;
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_) return fail_peek("EOF while parsing a value");
    if (!(*p_ >= '0' && *p_ <= '9')) return fail_peek("invalid number");
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    is_float = true;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return fail_peek("EOF while parsing a value");
    if (!(*p_ >= '0' && *p_ <= '9')) return fail_peek("invalid number");
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    is_float = true;
  }
  if (!is_float) {
    if (!neg) {
      n.kind = Number::U64;
      n.u = mag;
    } else if (mag == 0 || mag > (uint64_t{1} << 63)) {
      n.kind = Number::F64;  // "-0" and integers below i64 read as floats
      n.f = -static_cast<double>(mag);
    } else {
      n.kind = Number::I64;
      // Subtracting in unsigned arithmetic also covers -9223372036854775808, whose magnitude does
      // not fit in int64_t and so could not be negated there.
      n.i = static_cast<int64_t>(0 - mag);
    }
    return true;
  }
  n.kind = Number::F64;
  auto r = std::from_chars(start, p_, n.f);
  // from_chars gives the same code for too large and too small and leaves the value unset. strtod
  // tells them apart: 1e999 becomes infinity and is refused, while 1e-999 becomes zero and is
  // kept.
  if (r.ec == std::errc::result_out_of_range) {
    std::string copy(start, p_);
    double d = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(d)) return fail_here("number out of range");
    n.f = d;  // underflow reads as (signed) zero or a subnormal
  } else if (r.ec != std::errc()) {
    return fail_here("invalid number");
  }
  return true;
}

// ---- reader: structure -----------------------------------------------------------------------

int Reader::array_next(bool first) {
  // Moves to the next element: 1 means a value follows, 0 that the closing bracket was consumed,
  // and -1 that an error is set. `first` must be true just after '[', since no comma is expected
  // there. In the error returns the comma operator discards fail_peek's false and yields -1.
  int c = peek();
  if (c == ']') {
    ++p_;
    return 0;
  }
  if (first) {
    if (c < 0) return fail_peek("EOF while parsing a list"), -1;
    return 1;
  }
  if (c == ',') {
    ++p_;
    // Looks past the comma so that "[1,]" is reported as a trailing comma and not as a missing
    // value.
    if (peek() == ']') return fail_peek("trailing comma"), -1;
    return 1;
  }
  if (c < 0) return fail_peek("EOF while parsing a list"), -1;
  return fail_peek("expected `,` or `]`"), -1;
}

int Reader::object_next(bool first) {
  // Same results as array_next, but 1 means that the opening quote of a key is next. The caller
  // must read that key and then call object_colon before the value.
  int c = peek();
  if (c == '}') {
    ++p_;
    return 0;
  }
  if (first) {
    if (c < 0) return fail_peek("EOF while parsing an object"), -1;
  } else if (c == ',') {
    ++p_;
    c = peek();
    if (c == '}') return fail_peek("trailing comma"), -1;
    if (c < 0) return fail_peek("EOF while parsing a value"), -1;
  } else if (c < 0) {
    return fail_peek("EOF while parsing an object"), -1;
  } else {
    return fail_peek("expected `,` or `}`"), -1;
  }
  if (c != '"') return fail_peek("key must be a string"), -1;
  return 1;
}

bool Reader::object_colon() {
  int c = peek();
  if (c == ':') {
    ++p_;
    return true;
  }
  if (c < 0) return fail_peek("EOF while parsing an object");
  return fail_peek("expected `:`");
}

bool Reader::finish() {
  // Whitespace may follow the document; any other byte is an error. Without this call, "1 2" would
  // read as 1.
  if (peek() >= 0) return fail_peek("trailing characters");
  return true;
}

// Skips one string, number or word with the same checks as reading it, so malformed text in an
// ignored value is still an error.
bool Reader::skip_scalar() {
  int c = peek();
  switch (c) {
    case '"': {
      std::string_view s;
      return read_string_view(s);
    }
    case 't': ++p_; return expect_ident("rue");
    case 'f': ++p_; return expect_ident("alse");
    case 'n': ++p_; return expect_ident("ull");
    case -1: return fail_peek("EOF while parsing a value");
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        return read_number(n);
      }
      return fail_peek("expected value");
  }
}

// The open containers are kept in a list rather than on the call stack, so a value nested in a
// document (an unknown key's value, say) is skipped whatever its depth, at no cost of stack. A
// value skipped as the whole document (a body checked before it is handed on) keeps the depth
// limit that reading it would meet.
bool Reader::skip_value() {
  const bool limited = at_top();
  std::vector<char> open;  // '{' or '[' for each container not yet closed, innermost last
  for (;;) {
    // Tells the step functions that a container was just opened, so that "{}" may close at once
    // and the first element needs no comma.
    bool first = false;
    const int c = peek();
    if (c == '{' || c == '[') {
      if (limited && !enter()) return false;
      ++p_;
      open.push_back(static_cast<char>(c));
      first = true;
    } else if (!skip_scalar()) {
      return false;
    }
    // Close what ends here, up to the next value inside a container.
    for (;;) {
      if (open.empty()) return true;
      // One value can end several containers. In {"a":[1]}, after the 1, array_next returns 0 and
      // pops '[', then object_next returns 0 and pops '{', which leaves `open` empty and ends the
      // skip.
      const int k = open.back() == '{' ? object_next(first) : array_next(first);
      if (k < 0) return false;
      if (k > 0) break;
      open.pop_back();
      // Balances the enter() made when this container was opened, so the depth counts open
      // containers and not those met so far.
      if (limited) leave();
      first = false;
    }
    // In an object the key and colon are consumed here, so each turn of the outer loop starts at a
    // value.
    if (open.back() == '{') {
      std::string_view key;
      if (!read_string_view(key) || !object_colon()) return false;
    }
  }
}

// Builds a generic value by calling itself for nested ones, with enter() limiting how deep the
// call stack can go. On failure `out` may hold part of a value, and enter() is not undone, so use
// neither the result nor the reader after false.
bool Reader::read_generic(nlohmann::json& out) {
  int c = peek();
  switch (c) {
    case '"': {
      std::string s;
      if (!read_string(s)) return false;
      out = std::move(s);
      return true;
    }
    case '{': {
      if (!enter()) return false;
      ++p_;
      out = nlohmann::json::object();
      std::string key;
      for (bool first = true;; first = false) {
        int k = object_next(first);
        if (k < 0) return false;
        if (k == 0) break;
        if (!read_string(key) || !object_colon()) return false;
        nlohmann::json v;
        if (!read_generic(v)) return false;
        out[key] = std::move(v);  // a repeated key keeps the last value
      }
      leave();
      return true;
    }
    case '[': {
      if (!enter()) return false;
      ++p_;
      out = nlohmann::json::array();
      for (bool first = true;; first = false) {
        int k = array_next(first);
        if (k < 0) return false;
        if (k == 0) break;
        nlohmann::json v;
        if (!read_generic(v)) return false;
        out.push_back(std::move(v));
      }
      leave();
      return true;
    }
    // `out` is set before the remaining letters are checked, so it counts only when the call
    // returns true.
    case 't': ++p_; out = true; return expect_ident("rue");
    case 'f': ++p_; out = false; return expect_ident("alse");
    case 'n': ++p_; out = nullptr; return expect_ident("ull");
    case -1: return fail_peek("EOF while parsing a value");
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!read_number(n)) return false;
        // The number kind is kept, so integers up to UINT64_MAX stay exact and Writer::generic can
        // write them back as integers.
        switch (n.kind) {
          case Number::U64: out = n.u; break;
          case Number::I64: out = n.i; break;
          case Number::F64: out = n.f; break;
        }
        return true;
      }
      return fail_peek("expected value");
  }
}

// ---- messages of record reading ---------------------------------------------------------------

namespace detail {

// Fits a parsed number into an integer type described by its range. A non-negative number sets
// both outputs, a negative one sets out_i alone, so signed targets must read out_i and unsigned
// ones out_u. With min -128 and max 127, -3 is accepted, 200 is an invalid value, and 1.5 is an
// invalid type. Even 2.0 is refused, because the kind comes from how the number was written.
bool number_to_int(Reader& r, const Reader::Number& n, bool is_signed, int64_t min, uint64_t max,
                   std::string_view name, uint64_t& out_u, int64_t& out_i) {
  switch (n.kind) {
    case Reader::Number::U64:
      if (n.u <= max) {
        out_u = n.u;
        out_i = static_cast<int64_t>(n.u);
        return true;
      }
      break;
    case Reader::Number::I64:
      if (is_signed && n.i >= min) {
        out_i = n.i;
        return true;
      }
      break;
    case Reader::Number::F64:
      return r.fail_here("invalid type: " + describe_number(n) + ", expected " + std::string(name));
  }
  return r.fail_here("invalid value: " + describe_number(n) + ", expected " + std::string(name));
}

namespace {
// Errors raised after a value: outside any container they carry no position; inside one they
// point past the whitespace that follows.
bool fail_after_value(Reader& r, std::string msg) {
  if (r.at_top()) return r.fail_unpositioned(std::move(msg));
  r.peek();
  return r.fail_here(std::move(msg));
}
}  // namespace

// Lists the accepted names, worded for none, one, two or more: with two, "expected `a` or `b`".
// Always returns false, so a caller can return the result directly.
bool unknown_variant(Reader& r, std::string_view got, const std::string_view* names, size_t n) {
  std::string msg = "unknown variant `" + std::string(got) + "`, ";
  if (n == 0) {
    msg += "there are no variants";
  } else if (n == 1) {
    msg += "expected `" + std::string(names[0]) + "`";
  } else if (n == 2) {
    msg += "expected `" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  } else {
    msg += "expected one of ";
    for (size_t i = 0; i < n; ++i) {
      if (i) msg += ", ";
      msg += "`" + std::string(names[i]) + "`";
    }
  }
  return fail_after_value(r, std::move(msg));
}

bool invalid_length(Reader& r, size_t got, std::string_view record, size_t fields) {
  return r.fail_here("invalid length " + std::to_string(got) + ", expected struct " +
                     std::string(record) + " with " + std::to_string(fields) +
                     (fields == 1 ? " element" : " elements"));
}

bool invalid_length_longer(Reader& r, size_t got) {
  return r.fail_here("invalid length " + std::to_string(got) + ", expected fewer elements in array");
}

// Positioned at the bytes consumed so far, unlike duplicate_field, which goes through
// fail_after_value and loses its position at top level.
bool missing_field(Reader& r, std::string_view name) {
  return r.fail_here("missing field `" + std::string(name) + "`");
}

bool duplicate_field(Reader& r, std::string_view name) {
  return fail_after_value(r, "duplicate field `" + std::string(name) + "`");
}

bool is_empty_json_value(const nlohmann::json& v) { return v.is_null(); }

// Malformed text throws nlohmann's parse exception here and does not set a Reader error, so the
// caller must know that the text is valid JSON.
nlohmann::json parse_generic_unchecked(std::string_view text) { return nlohmann::json::parse(text); }

}  // namespace detail

// ---- writer ----------------------------------------------------------------------------------

namespace {

// Lays out the shortest round-trip digits the way documents carry them: plain decimals with ".0"
// for whole numbers up to `max_plain` digits, else "1e300" / "1.5e-7".
std::string layout(const char* sci, const char* sci_end, int max_plain) {
  // The input is scientific text such as "1.5e-07". It is split into a sign, bare digits ("15")
  // and an exponent (-7).
  std::string out;
  const char* p = sci;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  std::string digits;
  for (; p != sci_end && *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  int exp = 0;
  // Integer from_chars accepts '-' but not '+', so a plus sign after the 'e' is stepped over.
  if (p != sci_end) std::from_chars(p + 1 + (p[1] == '+'), sci_end, exp);
  int n = static_cast<int>(digits.size());
  int k = exp - (n - 1);  // value = digits * 10^k
  // kk is where the decimal point falls, counted from the first digit. For 12.5 the digits are 125
  // and the exponent is 1, so k = -1 and kk = 2: the point goes after two digits.
  int kk = n + k;
  // Whole numbers: 1.5e+03 has k = 2 and kk = 4, giving "1500.0". With max_plain 16, 1e15 has kk =
  // 16 and stays plain, while 1e16 has kk = 17 and is written "1e16". Zero has kk = 1 and gives
  // "0.0".
  if (k >= 0 && kk <= max_plain) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_plain) {
    out.append(digits, 0, static_cast<size_t>(kk));
    out += '.';
    // Small fractions get up to four zeros after the point: 1e-5 has kk = -4 and gives "0.00001",
    // while 1e-6 has kk = -5 and takes the exponent form.
    out.append(digits, static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    // The exponent form puts one digit before the point, hence kk - 1: for 1.5e-7, kk is -6 and
    // the exponent is -7.
    out += std::to_string(kk - 1);
  }
  return out;
}

// A template so that a float gets the shortest digits that identify it as a float: 0.1f gives
// "0.1", where widening it to double first would give 0.10000000149011612. JSON has no NaN or
// infinity, so those become null.
template <class F>
std::string format_floating(F v, int max_plain) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return layout(buf, r.ptr, max_plain);
}

}  // namespace

std::string format_double(double v) { return format_floating(v, 16); }

void Writer::number(double v) {
  before_value();
  out_ += format_floating(v, 16);
}

void Writer::number(float v) {
  before_value();
  // Floats switch to the exponent form earlier than doubles: 1e13 is written "1e13" from a float
  // but "10000000000000.0" from a double.
  out_ += format_floating(v, 13);
}

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(stack_.size() * 2, ' ');
}

void Writer::key(std::string_view k) {
  // Needs an open container, as stack_.back() is read unconditionally. Its entry is true until the
  // first member is written, so the comma goes before each member except the first.
  if (!stack_.back()) out_ += ',';
  stack_.back() = false;
  if (pretty_) newline_indent();
  append_string(k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void Writer::append_string(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out_ += '"';
  const char* run = s.data();
  const char* end = s.data() + s.size();
  for (const char* p = run; p != end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Bytes that need no escape just extend the current run, which is copied in one append when an
    // escape or the end comes. Bytes from 0x80 up pass through as they are, without a UTF-8 check.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(run, p);
    run = p + 1;
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\n': out_ += "\\n"; break;
      case '\t': out_ += "\\t"; break;
      case '\r': out_ += "\\r"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      default:
        out_ += "\\u00";
        out_ += hex[c >> 4];
        out_ += hex[c & 15];
    }
  }
  out_.append(run, end);
  out_ += '"';
}

void Writer::generic(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::boolean: boolean(v.get<bool>()); return;
    case T::number_integer: integer(v.get<int64_t>()); return;
    case T::number_unsigned: integer(v.get<uint64_t>()); return;
    case T::number_float: number(v.get<double>()); return;
    case T::string: string(v.get_ref<const std::string&>()); return;
    case T::array:
      begin_array();
      for (const auto& e : v) generic(e);
      end_array();
      return;
    case T::object:
      begin_object();
      // nlohmann::json keeps object members sorted by key, so the output follows that order and
      // not the order in the source text.
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        generic(it.value());
      }
      end_object();
      return;
    // Null ends here, and so do nlohmann's binary and discarded kinds, which have no JSON form.
    default: null(); return;
  }
}

std::string generic_to_text(const nlohmann::json& v) {
  std::string out;
  Writer w(out);
  w.generic(v);
  return out;
}

}  // namespace launcher_core::json
