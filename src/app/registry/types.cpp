#include "app/registry/types.h"

namespace launcher_app::registry {

std::string_view primitive_name(Primitive p) {
  static constexpr std::string_view kNames[] = {
      "i8",  "i16", "i32", "i64",  "i128", "isize", "u8",   "u16", "u32",    "u64",
      "u128", "usize", "f16", "f32", "f64", "f128", "bool", "char", "String"};
  return kNames[static_cast<size_t>(p)];
}

TypeDesc TypeDesc::prim(Primitive p) {
  TypeDesc d;
  d.kind = Kind::Primitive;
  d.primitive = p;
  return d;
}
TypeDesc TypeDesc::unit() {
  TypeDesc d;
  d.kind = Kind::Tuple;
  return d;
}
TypeDesc TypeDesc::nullable(TypeDesc inner) {
  TypeDesc d;
  d.kind = Kind::Nullable;
  d.items.push_back(std::move(inner));
  return d;
}
TypeDesc TypeDesc::list(TypeDesc element) {
  TypeDesc d;
  d.kind = Kind::List;
  d.items.push_back(std::move(element));
  return d;
}
TypeDesc TypeDesc::map(TypeDesc key, TypeDesc value) {
  TypeDesc d;
  d.kind = Kind::Map;
  d.items.push_back(std::move(key));
  d.items.push_back(std::move(value));
  return d;
}
TypeDesc TypeDesc::generic(std::string name) {
  TypeDesc d;
  d.kind = Kind::Generic;
  d.name = std::move(name);
  return d;
}
TypeDesc TypeDesc::reference(std::string key, std::vector<TypeArg> args) {
  TypeDesc d;
  d.kind = Kind::Reference;
  d.name = std::move(key);
  d.type_args = std::move(args);
  return d;
}

bool TypeDesc::operator==(const TypeDesc& o) const {
  if (kind != o.kind || primitive != o.primitive || items != o.items || shape != o.shape ||
      fields != o.fields || variants != o.variants || attributes != o.attributes || name != o.name ||
      type_args.size() != o.type_args.size())
    return false;
  for (size_t i = 0; i < type_args.size(); ++i) {
    const auto& a = type_args[i];
    const auto& b = o.type_args[i];
    if (a.param != b.param || a.desc != b.desc || a.full_name != b.full_name) return false;
  }
  return true;
}

bool Field::operator==(const Field& o) const {
  return name == o.name && optional == o.optional && nullable == o.nullable && type == o.type &&
         doc == o.doc;
}
bool Variant::operator==(const Variant& o) const {
  return name == o.name && shape == o.shape && fields == o.fields && doc == o.doc;
}

TypeDesc TypeMap::register_named(const std::string& key, std::string name, std::string module,
                                 std::string doc, std::vector<std::string> params,
                                 const std::function<TypeDesc(TypeMap&)>& build_definition,
                                 std::vector<TypeDesc::TypeArg> args) {
  if (types_.find(key) == types_.end()) {
    types_.emplace(key, NamedType{std::move(name), std::move(module), std::move(doc),
                                  std::move(params), std::nullopt});
    TypeDesc definition = build_definition(*this);
    types_.find(key)->second.definition = std::move(definition);
  }
  return TypeDesc::reference(key, std::move(args));
}

const NamedType* TypeMap::find(std::string_view key) const {
  auto it = types_.find(key);
  return it == types_.end() ? nullptr : &it->second;
}

std::string TypeMap::find_key_by_name(std::string_view name) const {
  for (const auto& [key, t] : types_)
    if (t.name == name) return key;
  return {};
}

Field named_field(std::string name, TypeDesc type, std::string doc) {
  Field f;
  f.name = std::move(name);
  f.nullable = type.kind == TypeDesc::Kind::Nullable;
  f.type.push_back(std::move(type));
  f.doc = std::move(doc);
  return f;
}

TypeDesc record_struct(std::vector<Field> fields, bool camel_case) {
  TypeDesc d;
  d.kind = TypeDesc::Kind::Struct;
  d.shape = TypeDesc::Shape::Named;
  d.fields = std::move(fields);
  if (camel_case) d.attributes.emplace_back("rename_all", "camelCase");
  return d;
}

TypeDesc newtype_struct(TypeDesc inner) {
  TypeDesc d;
  d.kind = TypeDesc::Kind::Struct;
  d.shape = TypeDesc::Shape::Unnamed;
  Field f;
  f.nullable = inner.kind == TypeDesc::Kind::Nullable;
  f.type.push_back(std::move(inner));
  d.fields.push_back(std::move(f));
  return d;
}

TypeDesc unit_struct() {
  TypeDesc d;
  d.kind = TypeDesc::Kind::Struct;
  d.shape = TypeDesc::Shape::Unit;
  return d;
}

TypeDesc string_enum(const std::vector<std::string>& wire_names, bool camel_case) {
  std::vector<Variant> values;
  for (const auto& n : wire_names) values.push_back(Variant{n, TypeDesc::Shape::Unit, {}, {}});
  return documented_enum(std::move(values), camel_case);
}

TypeDesc documented_enum(std::vector<Variant> values, bool camel_case) {
  TypeDesc d;
  d.kind = TypeDesc::Kind::Enum;
  d.variants = std::move(values);
  if (camel_case) d.attributes.emplace_back("rename_all", "camelCase");
  return d;
}

TypeDesc tagged_enum(std::vector<Variant> variants, std::string tag, bool camel_case) {
  TypeDesc d = documented_enum(std::move(variants), camel_case);
  d.attributes.emplace_back("tag", std::move(tag));
  return d;
}

}  // namespace launcher_app::registry
