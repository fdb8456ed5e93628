/*
 * Turns the JSON text of one command value into a C++ value and back. Each decode runs the text
 * through parse, tests the kind of the resulting JSON value itself, and hands a mismatch to
 * invalid_type, which describes what was found and what was expected. Integer decoding shares
 * decode_int, which adds the range check. No state is kept between calls, and malformed or
 * mistyped input comes back as an error string rather than an exception.
 */
#include "app/registry/codec.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace launcher_app::registry {
namespace {

using nlohmann::json;

// The dumps here use the library's strict handler, which throws on broken UTF-8; that cannot
// happen for a value that came out of parse, because the parser refuses such text.
std::string unexpected(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + j.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + j.dump() + "`";
    case json::value_t::number_float: return "floating point `" + j.dump() + "`";
    case json::value_t::string: return "string " + j.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// With exceptions switched off the library returns a discarded value for bad input, including text
// left over after the first value, so every syntax error gets the same message.
launcher_core::Result<json, std::string> parse(std::string_view text) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) return launcher_core::err(std::string("expected value"));
  return j;
}

std::string invalid_type(const json& j, std::string_view expected) {
  return "invalid type: " + unexpected(j) + ", expected " + std::string(expected);
}

template <class I>
launcher_core::Result<I, std::string> decode_int(std::string_view text, std::string_view expected) {
  auto p = parse(text);
  if (!p) return launcher_core::err(std::move(p).error());
  const json& j = *p;
  // This test must come first: is_number_integer is also true for unsigned values. Parsed
  // non-negative integers arrive as unsigned, so for u32 the text 4294967296 exceeds 4294967295
  // and is refused here, while 5 passes.
  if (j.is_number_unsigned()) {
    auto v = j.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<I>::max()))
      return launcher_core::err("invalid value: integer `" + j.dump() + "`, expected " + std::string(expected));
    return static_cast<I>(v);
  }
  // Only negative integers get this far, hence an unsigned target refuses them outright and a
  // signed one needs just the lower bound checked.
  if (j.is_number_integer()) {
    auto v = j.get<int64_t>();
    if (std::is_unsigned_v<I> || v < static_cast<int64_t>(std::numeric_limits<I>::min()))
      return launcher_core::err("invalid value: integer `" + j.dump() + "`, expected " + std::string(expected));
    return static_cast<I>(v);
  }
  // Fractions end here, even 5.0, as do integers too large for 64 bits, which the library reads as
  // floating point.
  return launcher_core::err(invalid_type(j, expected));
}

}  // namespace

launcher_core::Result<std::string, std::string> WireCodec<std::string>::decode(std::string_view text) {
  auto p = parse(text);
  if (!p) return launcher_core::err(std::move(p).error());
  if (!p->is_string()) return launcher_core::err(invalid_type(*p, "a string"));
  return p->get<std::string>();
}
// Strings from the program may hold invalid UTF-8; the replace handler substitutes U+FFFD where
// the default would throw.
std::string WireCodec<std::string>::encode(const std::string& v) {
  return json(v).dump(-1, ' ', false, json::error_handler_t::replace);
}

launcher_core::Result<bool, std::string> WireCodec<bool>::decode(std::string_view text) {
  auto p = parse(text);
  if (!p) return launcher_core::err(std::move(p).error());
  if (!p->is_boolean()) return launcher_core::err(invalid_type(*p, "a boolean"));
  return p->get<bool>();
}
std::string WireCodec<bool>::encode(const bool& v) { return v ? "true" : "false"; }

launcher_core::Result<uint32_t, std::string> WireCodec<uint32_t>::decode(std::string_view text) {
  return decode_int<uint32_t>(text, "u32");
}
std::string WireCodec<uint32_t>::encode(const uint32_t& v) { return std::to_string(v); }

launcher_core::Result<uint64_t, std::string> WireCodec<uint64_t>::decode(std::string_view text) {
  return decode_int<uint64_t>(text, "u64");
}
std::string WireCodec<uint64_t>::encode(const uint64_t& v) { return std::to_string(v); }

launcher_core::Result<int64_t, std::string> WireCodec<int64_t>::decode(std::string_view text) {
  return decode_int<int64_t>(text, "i64");
}
std::string WireCodec<int64_t>::encode(const int64_t& v) { return std::to_string(v); }

// Integers are accepted too, so 5 reads as 5.0; above 2^53 the conversion may round.
launcher_core::Result<double, std::string> WireCodec<double>::decode(std::string_view text) {
  auto p = parse(text);
  if (!p) return launcher_core::err(std::move(p).error());
  if (!p->is_number()) return launcher_core::err(invalid_type(*p, "f64"));
  return p->get<double>();
}
std::string WireCodec<double>::encode(const double& v) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(v)) return "null";
  std::string s = json(v).dump();
  // Keeps a whole number recognisable as floating point: 5 leaves as 5.0, while 1e+20 already
  // carries its mark.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

launcher_core::Result<std::vector<std::string>, std::string> WireCodec<std::vector<std::string>>::decode(
    std::string_view text) {
  auto p = parse(text);
  if (!p) return launcher_core::err(std::move(p).error());
  if (!p->is_array()) return launcher_core::err(invalid_type(*p, "a sequence"));
  std::vector<std::string> out;
  for (const auto& e : *p) {
    // One element of another kind fails the whole list, and the message describes that element,
    // not its position.
    if (!e.is_string()) return launcher_core::err(invalid_type(e, "a string"));
    out.push_back(e.get<std::string>());
  }
  return out;
}
std::string WireCodec<std::vector<std::string>>::encode(const std::vector<std::string>& v) {
  return json(v).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Splits an array into the JSON text of its elements, whatever their kinds. The text is written
// anew, not cut from the input, so spacing goes and object keys come out sorted: [1, {"b": 2, "a":
// 1}] gives 1 and {"a":1,"b":2}.
launcher_core::Result<std::vector<std::string>, std::string> array_elements(std::string_view text) {
  auto p = parse(text);
  if (!p) return launcher_core::err(std::move(p).error());
  if (!p->is_array()) return launcher_core::err(invalid_type(*p, "a sequence"));
  std::vector<std::string> out;
  for (const auto& e : *p) out.push_back(e.dump(-1, ' ', false, json::error_handler_t::replace));
  return out;
}

launcher_core::Result<launcher_core::Unit, std::string> WireCodec<launcher_core::Unit>::decode(
    std::string_view text) {
  auto p = parse(text);
  if (!p) return launcher_core::err(std::move(p).error());
  if (!p->is_null()) return launcher_core::err(invalid_type(*p, "unit"));
  return launcher_core::Unit{};
}

}  // namespace launcher_app::registry
