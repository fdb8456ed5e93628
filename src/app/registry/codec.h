// Reading one argument value and writing one result value as JSON text. Every type the
// commands use goes through WireCodec<T>; the reader's error text describes the mismatch
// ("invalid type: integer `5`, expected a string").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/result.h"

namespace launcher_app::registry {

template <class T, class = void>
struct WireCodec;

#define ORVI_APP_WIRE_CODEC(T)                                                  \
  template <>                                                                   \
  struct WireCodec<T> {                                                         \
    static launcher_core::Result<T, std::string> decode(std::string_view json); \
    static std::string encode(const T& v);                                      \
  };
ORVI_APP_WIRE_CODEC(std::string)
ORVI_APP_WIRE_CODEC(bool)
ORVI_APP_WIRE_CODEC(uint32_t)
ORVI_APP_WIRE_CODEC(uint64_t)
ORVI_APP_WIRE_CODEC(int64_t)
ORVI_APP_WIRE_CODEC(double)
ORVI_APP_WIRE_CODEC(std::vector<std::string>)
#undef ORVI_APP_WIRE_CODEC

template <>
struct WireCodec<launcher_core::Unit> {
  static launcher_core::Result<launcher_core::Unit, std::string> decode(std::string_view json);
  static std::string encode(const launcher_core::Unit&) { return "null"; }
};

template <class T>
struct WireCodec<std::optional<T>> {
  static launcher_core::Result<std::optional<T>, std::string> decode(std::string_view json) {
    if (json == "null") return std::optional<T>{};
    auto r = WireCodec<T>::decode(json);
    if (!r) return launcher_core::err(std::move(r).error());
    return std::optional<T>(std::move(r).value());
  }
  static std::string encode(const std::optional<T>& v) {
    return v ? WireCodec<T>::encode(*v) : std::string("null");
  }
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
