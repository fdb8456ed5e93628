// Describe<T> for the standard kinds: numbers, booleans, text, optional values, lists, maps of
// text, the unit value, and self-describing records. Included by registry/types.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "base/result.h"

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

// A set is a list whose elements are unique (written in ascending order).
template <class T>
struct Describe<std::set<T>> {
  static TypeDesc describe(TypeMap& map) {
    TypeDesc d = TypeDesc::list(Describe<T>::describe(map));
    d.attributes.emplace_back("unique", "true");
    return d;
  }
  static std::string full_name() { return "std::collections::BTreeSet<" + Describe<T>::full_name() + ">"; }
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

// Records and enumerations declared for the JSON toolkit describe themselves from their field
// declarations. A type may name its module with `std::string_view orvi_registry_module(const T*)`
// and give documentation with `std::string_view orvi_registry_doc(const T*)` (both found by ADL).
namespace detail {
template <class T>
std::string registry_module() {
  if constexpr (requires { orvi_registry_module(static_cast<const T*>(nullptr)); })
    return std::string(orvi_registry_module(static_cast<const T*>(nullptr)));
  else
    return "launcher";
}
template <class T>
std::string registry_doc() {
  if constexpr (requires { orvi_registry_doc(static_cast<const T*>(nullptr)); })
    return std::string(orvi_registry_doc(static_cast<const T*>(nullptr)));
  else
    return "";
}
}  // namespace detail

// A record that stands for a choice on the wire (one object tagged by an enumeration field, the
// other fields present only for some values) says so beside its declaration:
//   constexpr std::string_view orvi_registry_tag(const T*) { return "kind"; }
//   constexpr std::array<std::pair<std::string_view, std::string_view>, N>
//   orvi_registry_variant_fields(const T*) { return {{{"wrong", "got"}}}; }  // (value, field)
// (a tag held as text lists its values with their documentation in
//   constexpr std::array<std::pair<std::string_view, std::string_view>, N>
//   orvi_registry_tag_values(const T*))
// and is then described as that choice: one variant per value of the tag's enumeration, with the
// value's documentation, carrying the named fields (an optional field left out when empty as its
// value).
template <class T>
concept TaggedRecord = requires { orvi_registry_tag(static_cast<const T*>(nullptr)); };

namespace detail {
template <class T>
TypeDesc tagged_record_definition(TypeMap& m) {
  namespace json = launcher_core::json;
  const std::string_view tag = orvi_registry_tag(static_cast<const T*>(nullptr));
  std::vector<Variant> variants;
  json::for_each_field<T>([&](const auto& f) {
    using M = typename std::decay_t<decltype(f)>::member_type;
    if constexpr (json::Enum<M>) {
      if (f.name != tag) return;
      for (const auto& e : json::enum_entries<M>())
        variants.push_back(Variant{std::string(e.name), TypeDesc::Shape::Unit, {}, std::string(e.doc)});
    }
  });
  // A tag held as text names its values (with their documentation) beside the record instead.
  if constexpr (requires { orvi_registry_tag_values(static_cast<const T*>(nullptr)); }) {
    for (const auto& [value, doc] : orvi_registry_tag_values(static_cast<const T*>(nullptr)))
      variants.push_back(Variant{std::string(value), TypeDesc::Shape::Unit, {}, std::string(doc)});
  }
  json::for_each_field<T>([&](const auto& f) {
    using M = typename std::decay_t<decltype(f)>::member_type;
    if (f.name == tag || f.has(json::kSkip)) return;
    if constexpr (requires { orvi_registry_variant_fields(static_cast<const T*>(nullptr)); }) {
      for (const auto& [value, field] : orvi_registry_variant_fields(static_cast<const T*>(nullptr))) {
        if (field != f.name) continue;
        for (auto& v : variants) {
          if (v.name != value) continue;
          v.shape = TypeDesc::Shape::Named;
          // A field left out when empty is absent only because its value is another's.
          if constexpr (json::is_optional_v<M>) {
            TypeDesc type = f.has(json::kSkipIfEmpty) ? Describe<typename M::value_type>::describe(m)
                                                      : Describe<M>::describe(m);
            v.fields.push_back(named_field(std::string(f.name), std::move(type), std::string(f.doc)));
          } else
            v.fields.push_back(named_field(std::string(f.name), Describe<M>::describe(m), std::string(f.doc)));
        }
      }
    }
  });
  return tagged_enum(std::move(variants), std::string(tag), false);
}
}  // namespace detail

template <launcher_core::json::Record T>
  requires(!SelfDescribing<T> && TaggedRecord<T>)
struct Describe<T, void> {
  static TypeDesc describe(TypeMap& map) {
    return map.register_named(full_name(), std::string(launcher_core::json::record_name<T>()),
                              detail::registry_module<T>(), detail::registry_doc<T>(), {},
                              [](TypeMap& m) { return detail::tagged_record_definition<T>(m); });
  }
  static std::string full_name() {
    return detail::registry_module<T>() + "::" + std::string(launcher_core::json::record_name<T>());
  }
};

template <launcher_core::json::Record T>
  requires(!SelfDescribing<T> && !TaggedRecord<T>)
struct Describe<T, void> {
  static TypeDesc describe(TypeMap& map) {
    return map.register_named(full_name(), std::string(launcher_core::json::record_name<T>()),
                              detail::registry_module<T>(), detail::registry_doc<T>(), {}, [](TypeMap& m) {
                                std::vector<Field> fields;
                                constexpr bool all_default =
                                    (launcher_core::json::record_desc<T>.flags & launcher_core::json::kRecordAllDefault) != 0;
                                launcher_core::json::for_each_field<T>([&](const auto& f) {
                                  using M = typename std::decay_t<decltype(f)>::member_type;
                                  if (f.has(launcher_core::json::kSkip)) {
                                    // Never written nor read: listed without a type, so the
                                    // interface's types do not have it.
                                    Field skipped;
                                    skipped.name = std::string(f.name);
                                    skipped.optional = true;
                                    skipped.doc = std::string(f.doc);
                                    fields.push_back(std::move(skipped));
                                    return;
                                  }
                                  Field field = named_field(std::string(f.name), Describe<M>::describe(m),
                                                            std::string(f.doc));
                                  field.optional = all_default || f.has(launcher_core::json::kDefault) ||
                                                   f.has(launcher_core::json::kSkipIfEmpty) ||
                                                   launcher_core::json::is_optional_v<M>;
                                  fields.push_back(std::move(field));
                                });
                                // The declared names are the wire names already.
                                return record_struct(std::move(fields), false);
                              });
  }
  static std::string full_name() {
    return detail::registry_module<T>() + "::" + std::string(launcher_core::json::record_name<T>());
  }
};

template <launcher_core::json::Enum E>
  requires(!SelfDescribing<E>)
struct Describe<E, void> {
  static TypeDesc describe(TypeMap& map) {
    return map.register_named(full_name(), std::string(launcher_core::json::enum_name<E>()),
                              detail::registry_module<E>(), detail::registry_doc<E>(), {}, [](TypeMap&) {
                                std::vector<Variant> values;
                                for (const auto& e : launcher_core::json::enum_entries<E>())
                                  values.push_back(Variant{std::string(e.name), TypeDesc::Shape::Unit, {}, std::string(e.doc)});
                                return documented_enum(std::move(values), false);
                              });
  }
  static std::string full_name() {
    return detail::registry_module<E>() + "::" + std::string(launcher_core::json::enum_name<E>());
  }
};

template <SelfDescribing T>
struct Describe<T, void> {
  static TypeDesc describe(TypeMap& map) { return T::describe_type(map); }
  static std::string full_name() { return T::full_name(); }
};

}  // namespace launcher_app::registry
