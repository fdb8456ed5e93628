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

// The JSON texts of the elements of an array (an error when the text is not an array).
launcher_core::Result<std::vector<std::string>, std::string> array_elements(std::string_view json);

template <class T>
struct WireCodec<std::vector<T>, std::enable_if_t<!std::is_same_v<T, std::string>>> {
  static launcher_core::Result<std::vector<T>, std::string> decode(std::string_view json) {
    auto elements = array_elements(json);
    if (!elements) return launcher_core::err(std::move(elements).error());
    std::vector<T> out;
    for (const auto& e : *elements) {
      auto v = WireCodec<T>::decode(e);
      if (!v) return launcher_core::err(std::move(v).error());
      out.push_back(std::move(v).value());
    }
    return out;
  }
  static std::string encode(const std::vector<T>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      out += WireCodec<T>::encode(v[i]);
    }
    return out + "]";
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
