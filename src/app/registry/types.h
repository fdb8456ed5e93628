// Type descriptions of the command registry: what crosses the interface boundary, described once
// so that the interface bindings can be generated from it.
//
// A TypeDesc is one of: primitive, list, map, struct, enumeration, tuple (the empty tuple is the
// unit value, null on the wire), nullable, generic parameter, or a reference to a named type in
// the TypeMap. Named types are entered once under "<module>::<Name>"; every later use is a
// reference. Describe<T> gives the description of a C++ type and registers what it reaches.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace launcher_app::registry {

enum class Primitive {
  I8, I16, I32, I64, I128, Isize,
  U8, U16, U32, U64, U128, Usize,
  F16, F32, F64, F128,
  Bool, Char, String,
};
std::string_view primitive_name(Primitive p);

struct Field;
struct Variant;

struct TypeDesc {
  enum class Kind { Primitive, List, Map, Struct, Enum, Tuple, Nullable, Generic, Reference };
  enum class Shape { Unit, Unnamed, Named };

  Kind kind = Kind::Tuple;
  Primitive primitive = Primitive::String;
  // list: {element}; map: {key, value}; tuple: elements; nullable: {inner}
  std::vector<TypeDesc> items;
  // struct: shape and fields (named fields carry their names; unnamed ones an empty name)
  Shape shape = Shape::Unit;
  std::vector<Field> fields;
  // enumeration
  std::vector<Variant> variants;
  // how the record is written in JSON, e.g. {"rename_all", "camelCase"}
  std::vector<std::pair<std::string, std::string>> attributes;
  // generic: the parameter's name; reference: the named type's key
  std::string name;
  // reference: (parameter name, argument description, argument's full type name)
  struct TypeArg {
    std::string param;
    std::vector<TypeDesc> desc;  // exactly one element
    std::string full_name;
  };
  std::vector<TypeArg> type_args;

  static TypeDesc prim(Primitive p);
  static TypeDesc unit();
  static TypeDesc nullable(TypeDesc inner);
  static TypeDesc list(TypeDesc element);
  static TypeDesc map(TypeDesc key, TypeDesc value);
  static TypeDesc generic(std::string name);
  static TypeDesc reference(std::string key, std::vector<TypeArg> args = {});

  bool operator==(const TypeDesc&) const;
};

struct Field {
  std::string name;       // wire name for named fields, empty for unnamed ones
  bool optional = false;  // the key may be missing
  bool nullable = false;  // the value may be null
  std::vector<TypeDesc> type;  // exactly one element; empty for a skipped field
  std::string doc;
  bool operator==(const Field&) const;
};

struct Variant {
  std::string name;
  TypeDesc::Shape shape = TypeDesc::Shape::Unit;
  std::vector<Field> fields;
  std::string doc;
  bool operator==(const Variant&) const;
};

struct NamedType {
  std::string name;
  std::string module;
  std::string doc;
  std::vector<std::string> params;
  std::optional<TypeDesc> definition;  // empty while it is being built
};

// Keys of the standard named types.
inline constexpr std::string_view kStringKey = "std::string::String";
inline constexpr std::string_view kListKey = "std::vec::Vec";
inline constexpr std::string_view kResultKey = "std::result::Result";
inline constexpr std::string_view kOrderedMapKey = "std::collections::BTreeMap";

// The named types reached by the registry, by key. Deterministic (ordered by key).
class TypeMap {
 public:
  // Enters a named type unless its key is there already, building its definition once; the key
  // is entered before the definition is built, so a self-referring type gets a reference.
  // Returns the reference to it with the given type arguments.
  TypeDesc register_named(const std::string& key, std::string name, std::string module,
                          std::string doc, std::vector<std::string> params,
                          const std::function<TypeDesc(TypeMap&)>& build_definition,
                          std::vector<TypeDesc::TypeArg> args = {});

  const NamedType* find(std::string_view key) const;
  // The key of the first named type with this name (whatever its module), or empty.
  std::string find_key_by_name(std::string_view name) const;
  size_t size() const { return types_.size(); }
  const std::map<std::string, NamedType, std::less<>>& all() const { return types_; }

 private:
  std::map<std::string, NamedType, std::less<>> types_;
};

// Description of a C++ type; specialised below for the standard kinds, and for records.
template <class T, class = void>
struct Describe;

// A record or enumeration of this program describes itself with a static member
//   static TypeDesc describe_type(TypeMap&)
// (register_named under its key, returning the reference) plus `static std::string full_name()`.
template <class T>
concept SelfDescribing = requires(TypeMap& m) {
  { T::describe_type(m) } -> std::convertible_to<TypeDesc>;
  { T::full_name() } -> std::convertible_to<std::string>;
};

template <class T>
TypeDesc describe(TypeMap& map) {
  return Describe<T>::describe(map);
}
template <class T>
std::string full_type_name() {
  return Describe<T>::full_name();
}

// Helpers for hand-written descriptions.
Field named_field(std::string name, TypeDesc type, std::string doc = {});
TypeDesc record_struct(std::vector<Field> fields, bool camel_case = true);
TypeDesc newtype_struct(TypeDesc inner);
TypeDesc unit_struct();
TypeDesc string_enum(const std::vector<std::string>& wire_names, bool camel_case = true);
// An enumeration of the given values (each with its own documentation).
TypeDesc documented_enum(std::vector<Variant> values, bool camel_case = true);
// A choice written as one object tagged by `tag` (its value the variant's name), the variant's
// fields beside it.
TypeDesc tagged_enum(std::vector<Variant> variants, std::string tag, bool camel_case = true);

}  // namespace launcher_app::registry

#include "app/registry/describe_std.h"
#include "app/registry/describe_core.h"
