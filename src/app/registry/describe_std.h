// Describe<T> for the standard kinds: numbers, booleans, text, optional values, lists, maps of
// text, the unit value, and self-describing records. Included by registry/types.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/util/result.h"

namespace launcher_app::registry {

namespace detail {
template <class T>
constexpr Primitive primitive_of() {
  if constexpr (std::is_same_v<T, bool>) return Primitive::Bool;
  else if constexpr (std::is_same_v<T, double>) return Primitive::F64;
  else if constexpr (std::is_same_v<T, float>) return Primitive::F32;
  else if constexpr (std::is_same_v<T, int8_t>) return Primitive::I8;
  else if constexpr (std::is_same_v<T, int16_t>) return Primitive::I16;
  else if constexpr (std::is_same_v<T, int32_t>) return Primitive::I32;
  else if constexpr (std::is_same_v<T, int64_t>) return Primitive::I64;
  else if constexpr (std::is_same_v<T, uint8_t>) return Primitive::U8;
  else if constexpr (std::is_same_v<T, uint16_t>) return Primitive::U16;
  else if constexpr (std::is_same_v<T, uint32_t>) return Primitive::U32;
  else if constexpr (std::is_same_v<T, uint64_t>) return Primitive::U64;
}
}  // namespace detail

template <class T>
  requires std::is_arithmetic_v<T>
struct Describe<T, void> {
  static TypeDesc describe(TypeMap&) { return TypeDesc::prim(detail::primitive_of<T>()); }
  static std::string full_name() { return std::string(primitive_name(detail::primitive_of<T>())); }
};

template <>
struct Describe<std::string> {
  static TypeDesc describe(TypeMap& map) {
    return map.register_named(std::string(kStringKey), "String", "std::string", "", {},
                              [](TypeMap&) { return TypeDesc::prim(Primitive::String); });
  }
  static std::string full_name() { return std::string(kStringKey); }
};

template <>
struct Describe<launcher_core::Unit> {
  static TypeDesc describe(TypeMap&) { return TypeDesc::unit(); }
  static std::string full_name() { return "()"; }
};

template <class T>
struct Describe<std::optional<T>> {
  static TypeDesc describe(TypeMap& map) { return TypeDesc::nullable(Describe<T>::describe(map)); }
  static std::string full_name() { return "core::option::Option<" + Describe<T>::full_name() + ">"; }
};

template <class T>
struct Describe<std::vector<T>> {
  static TypeDesc describe(TypeMap& map) {
    TypeDesc element = Describe<T>::describe(map);
    return map.register_named(std::string(kListKey), "Vec", "std::vec", "", {"T"},
                              [](TypeMap&) { return TypeDesc::list(TypeDesc::generic("T")); },
                              {{"T", {element}, Describe<T>::full_name()}});
  }
  static std::string full_name() { return std::string(kListKey) + "<" + Describe<T>::full_name() + ">"; }
};

template <class V>
struct Describe<std::map<std::string, V>> {
  static TypeDesc describe(TypeMap& map) {
    TypeDesc key = Describe<std::string>::describe(map);
    TypeDesc value = Describe<V>::describe(map);
    return map.register_named(
        std::string(kOrderedMapKey), "BTreeMap", "std::collections", "", {"K", "V"},
        [](TypeMap&) { return TypeDesc::map(TypeDesc::generic("K"), TypeDesc::generic("V")); },
        {{"K", {key}, Describe<std::string>::full_name()}, {"V", {value}, Describe<V>::full_name()}});
  }
  static std::string full_name() {
    return std::string(kOrderedMapKey) + "<" + Describe<std::string>::full_name() + ", " +
           Describe<V>::full_name() + ">";
  }
};

template <SelfDescribing T>
struct Describe<T, void> {
  static TypeDesc describe(TypeMap& map) { return T::describe_type(map); }
  static std::string full_name() { return T::full_name(); }
};

}  // namespace launcher_app::registry
