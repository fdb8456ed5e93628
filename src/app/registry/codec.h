// Reading one argument value and writing one result value as JSON text, through the JSON
// toolkit (strict reading; its error text describes the mismatch, e.g.
// "invalid type: integer `5`, expected a string"). The unit value is written as null.
#pragma once

#include <string>
#include <string_view>

#include "core/json/json.h"
#include "base/result.h"

namespace launcher_app::registry {

template <class T, class = void>
struct WireCodec {
  static launcher_core::Result<T, std::string> decode(std::string_view json) {
    auto r = launcher_core::json::from_json<T>(json);
    if (!r) return launcher_core::err(std::move(r).error().message);
    return std::move(r).value();
  }
  static std::string encode(const T& v) { return launcher_core::json::to_json(v); }
};

template <>
struct WireCodec<launcher_core::Unit> {
  static launcher_core::Result<launcher_core::Unit, std::string> decode(std::string_view json) {
    if (json != "null") return launcher_core::err(std::string("invalid type: expected unit"));
    return launcher_core::Unit{};
  }
  static std::string encode(const launcher_core::Unit&) { return "null"; }
};

template <class T>
launcher_core::Result<T, std::string> decode_value(std::string_view json) {
  return WireCodec<T>::decode(json);
}
template <class T>
std::string encode_value(const T& v) {
  return WireCodec<T>::encode(v);
}

}  // namespace launcher_app::registry
