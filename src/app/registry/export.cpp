#include "app/registry/export.h"

#include <nlohmann/json.hpp>

namespace launcher_app::registry {
namespace {

using J = nlohmann::ordered_json;

J type_json(const TypeDesc& d);

const char* shape_name(TypeDesc::Shape s) {
  switch (s) {
    case TypeDesc::Shape::Unit: return "unit";
    case TypeDesc::Shape::Unnamed: return "unnamed";
    case TypeDesc::Shape::Named: return "named";
  }
  return "unit";
}

J fields_json(const std::vector<Field>& fields) {
  J out = J::array();
  for (const auto& f : fields) {
    out.push_back(J{{"name", f.name},
                    {"optional", f.optional},
                    {"nullable", f.nullable},
                    {"type", f.type.empty() ? J(nullptr) : type_json(f.type[0])},
                    {"doc", f.doc}});
  }
  return out;
}

J attributes_json(const TypeDesc& d) {
  J out = J::object();
  for (const auto& [k, v] : d.attributes) out[k] = v;
  return out;
}

J type_json(const TypeDesc& d) {
  switch (d.kind) {
    case TypeDesc::Kind::Primitive: return J{{"kind", "primitive"}, {"primitive", std::string(primitive_name(d.primitive))}};
    case TypeDesc::Kind::List: return J{{"kind", "list"}, {"element", type_json(d.items.at(0))}};
    case TypeDesc::Kind::Map:
      return J{{"kind", "map"}, {"key", type_json(d.items.at(0))}, {"value", type_json(d.items.at(1))}};
    case TypeDesc::Kind::Struct:
      return J{{"kind", "struct"}, {"shape", shape_name(d.shape)}, {"fields", fields_json(d.fields)},
               {"attributes", attributes_json(d)}};
    case TypeDesc::Kind::Enum: {
      J variants = J::array();
      for (const auto& v : d.variants)
        variants.push_back(J{{"name", v.name}, {"shape", shape_name(v.shape)}, {"fields", fields_json(v.fields)}, {"doc", v.doc}});
      return J{{"kind", "enum"}, {"variants", variants}, {"attributes", attributes_json(d)}};
    }
    case TypeDesc::Kind::Tuple: {
      J items = J::array();
      for (const auto& i : d.items) items.push_back(type_json(i));
      return J{{"kind", "tuple"}, {"items", items}};
    }
    case TypeDesc::Kind::Nullable: return J{{"kind", "nullable"}, {"inner", type_json(d.items.at(0))}};
    case TypeDesc::Kind::Generic: return J{{"kind", "generic"}, {"name", d.name}};
    case TypeDesc::Kind::Reference: {
      J args = J::array();
      for (const auto& a : d.type_args)
        args.push_back(J{{"param", a.param}, {"type", type_json(a.desc.at(0))}, {"fullName", a.full_name}});
      return J{{"kind", "reference"}, {"key", d.name}, {"args", args}};
    }
  }
  return nullptr;
}

std::string method_name(const std::string& command) {
  std::string out;
  bool upper = false;
  for (char c : command) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

}  // namespace

std::string export_surface_json(const CommandSurface& surface, bool pretty) {
  J doc;
  J commands = J::array();
  for (const auto& c : surface.commands->commands()) {
    J args = J::array();
    for (const auto& a : c.args) args.push_back(J{{"name", a.name}, {"key", a.key}, {"type", type_json(a.type)}});
    commands.push_back(J{{"name", c.name},
                         {"method", method_name(c.name)},
                         {"async", c.mode == ExecMode::Task},
                         {"args", args},
                         {"result", c.result ? type_json(*c.result) : J(nullptr)},
                         {"fallible", c.fallible},
                         {"doc", c.doc}});
  }
  doc["commands"] = commands;
  J types = J::object();
  for (const auto& [key, t] : surface.commands->types().all()) {
    types[key] = J{{"name", t.name},
                   {"module", t.module},
                   {"doc", t.doc},
                   {"params", t.params},
                   {"definition", t.definition ? type_json(*t.definition) : J(nullptr)}};
  }
  doc["types"] = types;
  J events = J::array();
  if (surface.events) {
    for (const auto& e : surface.events->entries()) events.push_back(J{{"name", e.name}, {"payload", e.payload_key}});
  }
  doc["events"] = events;
  return doc.dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace launcher_app::registry
