/*
 * Turns the command registry, the type map and the event catalogue into the TypeScript text of a
 * `TsCatalog`. `catalog_from_registry` builds one `Writer`, whose constructor settles the output
 * name of every named type before any text is written. Declarations, command signatures and event
 * payloads then all go through `Writer::type`, which recurses through structures, enumerations and
 * references. Because they share that one name table, a reference is spelled exactly like its
 * declaration.
 */
#include "app/shell/registry_bindings.h"

#include <map>
#include <set>

#include "app/events.h"
#include "app/registry/command.h"
#include "app/registry/types.h"
#include "app/shell/bindings_ts.h"

namespace launcher_app::shell {

namespace {

using registry::Field;
using registry::NamedType;
using registry::Primitive;
using registry::TypeDesc;
using registry::TypeMap;

// Drops underscores and raises the character after them: "max_memory_mb" gives "maxMemoryMb". A
// run of underscores counts as one, and a leading one raises the first letter ("_id" gives "Id").
std::string camel(const std::string& snake) {
  std::string out;
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // The cast matters: `std::toupper` is undefined for negative values, which a plain `char` can
    // hold.
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

// Only the exact value "camelCase" counts; under any other `rename_all` value, `member` writes
// field names as registered.
bool renames_to_camel(const TypeDesc& d) {
  for (const auto& [k, v] : d.attributes) {
    if (k == "rename_all" && v == "camelCase") return true;
  }
  return false;
}

std::string ts_literal(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Decides whether a key can stand bare in an object type. "2d", "a-b" and the empty string fail,
// so callers quote them with `ts_literal`.
bool is_identifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') return false;
  }
  return true;
}

class Writer {
 public:
  explicit Writer(const TypeMap& types) : types_(types) {
    // Short names for named types; a clash takes the module into the name.
    std::map<std::string, int> uses;
    // Counting needs a pass of its own, so that every type in a clash gets the long name, not just
    // the later ones.
    for (const auto& [key, t] : types.all()) ++uses[t.name];
    for (const auto& [key, t] : types.all()) {
      std::string name = t.name;
      if (uses[t.name] > 1) {
        name.clear();
        // Each character that is not a letter or digit becomes an underscore: module "app::jobs"
        // with name "State" gives "app__jobs_State".
        for (char c : t.module + "_" + t.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      names_[key] = name;
    }
  }

  // Keys that `declarations` skips because `reference` spells them itself. A key added here needs
  // a branch there too, or references would print a name that nothing declares.
  static bool builtin(std::string_view key) {
    return key == registry::kStringKey || key == registry::kListKey || key == registry::kResultKey ||
           key == registry::kOrderedMapKey || key == registry::kAppErrorKey;
  }

  // Named types end at `reference`, which writes a name without expanding it, so a type that
  // refers to itself does not recurse forever.
  std::string type(const TypeDesc& d) const {
    switch (d.kind) {
      case TypeDesc::Kind::Primitive:
        if (d.primitive == Primitive::Bool) return "boolean";
        if (d.primitive == Primitive::Char || d.primitive == Primitive::String) return "string";
        return "number";
      case TypeDesc::Kind::List:
        return "Array<" + type(d.items.at(0)) + ">";
      case TypeDesc::Kind::Map:
        // `Partial` makes a lookup possibly undefined, since a map need not hold every key of its
        // key type.
        return "Partial<Record<" + type(d.items.at(0)) + ", " + type(d.items.at(1)) + ">>";
      case TypeDesc::Kind::Nullable:
        return type(d.items.at(0)) + " | null";
      case TypeDesc::Kind::Tuple: {
        if (d.items.empty()) return "null";
        std::string out = "[";
        for (size_t i = 0; i < d.items.size(); ++i) out += (i ? ", " : "") + type(d.items[i]);
        return out + "]";
      }
      case TypeDesc::Kind::Generic:
        return d.name;
      case TypeDesc::Kind::Struct:
        return structure(d);
      case TypeDesc::Kind::Enum:
        return enumeration(d);
      case TypeDesc::Kind::Reference:
        return reference(d);
    }
    return "unknown";
  }

  std::string declarations() const {
    std::string out;
    for (const auto& [key, t] : types_.all()) {
      if (builtin(key)) continue;
      const size_t start = out.size();
      out += "export type " + names_.at(key);
      if (!t.params.empty()) {
        out += "<";
        for (size_t i = 0; i < t.params.size(); ++i) out += (i ? ", " : "") + t.params[i];
        out += ">";
      }
      std::string body = "unknown";
      if (t.definition) {
        const TypeDesc& def = *t.definition;
        // An opaque record of a module whose fields are not described yet.
        if (def.kind == TypeDesc::Kind::Struct && def.shape == TypeDesc::Shape::Unit) body = "unknown";
        else if (documented(def)) body = documented_body(def);
        else body = type(def);
      }
      // The doc comment is spliced in at `start`, ahead of the declaration already appended.
      out = out.substr(0, start) + ts_doc_comment(t.doc, "") + out.substr(start);
      // A documented enumeration's body begins with a line break, so the space after "=" is left
      // out there.
      out += (body.front() == '\n' ? " =" : " = ") + body + ";\n";
    }
    return out;
  }

  // The error record's declaration, documented as the registry describes it.
  std::string app_error() const {
    // An empty result tells `catalog_from_registry` to keep the text `TsCatalog` starts with.
    const NamedType* t = types_.find(registry::kAppErrorKey);
    if (t == nullptr || !t->definition || t->definition->kind != TypeDesc::Kind::Struct) return {};
    return ts_doc_comment(t->doc, "") + "export interface AppError " + documented_body(*t->definition);
  }

 private:
  // Whether a named record's fields or an enumeration's values carry documentation of their own,
  // which the declaration then gives line by line.
  static bool documented(const TypeDesc& d) {
    for (const auto& f : d.fields)
      if (!f.doc.empty()) return true;
    for (const auto& v : d.variants) {
      if (!v.doc.empty()) return true;
      for (const auto& f : v.fields)
        if (!f.doc.empty()) return true;
    }
    return false;
  }

  // The multi-line counterpart of `structure` and `enumeration`; a change to how those write a
  // type usually belongs here too.
  std::string documented_body(const TypeDesc& d) const {
    if (d.kind == TypeDesc::Kind::Struct && d.shape == TypeDesc::Shape::Named) {
      std::string out = "{\n";
      for (const auto& f : d.fields) {
        if (f.type.empty()) continue;
        out += ts_doc_comment(f.doc, "  ") + "  " + member(d, f) + "\n";
      }
      return out + "}";
    }
    if (d.kind == TypeDesc::Kind::Enum) {
      std::string out;
      for (const auto& v : d.variants) out += "\n" + ts_doc_comment(v.doc, "  ") + "  | " + variant(d, v);
      return out.empty() ? "never" : out;
    }
    return type(d);
  }

  // With camelCase renaming, a nullable string field "icon_path" becomes `iconPath: string |
  // null;`.
  std::string member(const TypeDesc& record, const Field& f) const {
    const std::string key = renames_to_camel(record) ? camel(f.name) : f.name;
    // The launcher writes every key it may read without, so results always carry them.
    return (is_identifier(key) ? key : ts_literal(key)) + ": " + field_type(f) + ";";
  }

  static std::string tag_of(const TypeDesc& d) {
    for (const auto& [k, v] : d.attributes)
      if (k == "tag") return v;
    return {};
  }

  // With tag "kind", variant "done" and a numeric field "count", this gives `{ kind: "done";
  // count: number; }`. Without a tag, a unit variant is just its quoted name, and others are an
  // object whose single key is the variant's name.
  std::string variant(const TypeDesc& d, const registry::Variant& v) const {
    const std::string tag = tag_of(d);
    if (!tag.empty()) {
      // One object: the tag names the variant, its fields stand beside it.
      std::string out = "{ " + (is_identifier(tag) ? tag : ts_literal(tag)) + ": " + ts_literal(v.name) + ";";
      for (const auto& f : v.fields)
        if (!f.type.empty()) out += " " + member(d, f);
      return out + " }";
    }
    if (v.shape == TypeDesc::Shape::Unit) return ts_literal(v.name);
    if (v.shape == TypeDesc::Shape::Unnamed && v.fields.size() == 1)
      return "{ " + ts_literal(v.name) + ": " + field_type(v.fields[0]) + " }";
    // A temporary struct lets `structure` write the payload. It carries no attributes, so its
    // field names stay as registered.
    TypeDesc inner;
    inner.kind = TypeDesc::Kind::Struct;
    inner.shape = v.shape;
    inner.fields = v.fields;
    return "{ " + ts_literal(v.name) + ": " + structure(inner) + " }";
  }

  std::string field_type(const Field& f) const {
    // Reached only for positional fields, which must keep their place; named fields without a type
    // are filtered out before `member`.
    if (f.type.empty()) return "never";
    std::string t = type(f.type[0]);
    // The kind check prevents `string | null | null` when the type is already nullable.
    if (f.nullable && f.type[0].kind != TypeDesc::Kind::Nullable) t += " | null";
    return t;
  }

  std::string structure(const TypeDesc& d) const {
    if (d.shape == TypeDesc::Shape::Unit) return "null";
    if (d.shape == TypeDesc::Shape::Unnamed) {
      // A wrapper around one value is written as that value: one string field gives `string`,
      // while a string and a number give `[string, number]`.
      if (d.fields.size() == 1) return field_type(d.fields[0]);
      std::string out = "[";
      for (size_t i = 0; i < d.fields.size(); ++i) out += (i ? ", " : "") + field_type(d.fields[i]);
      return out + "]";
    }
    std::string out = "{ ";
    for (const auto& f : d.fields)
      if (!f.type.empty()) out += member(d, f) + " ";
    return out + "}";
  }

  std::string enumeration(const TypeDesc& d) const {
    std::string out;
    for (const auto& v : d.variants) out += (out.empty() ? "" : " | ") + variant(d, v);
    return out.empty() ? "never" : out;
  }

  std::string arg(const TypeDesc::TypeArg& a) const { return a.desc.empty() ? "unknown" : type(a.desc[0]); }

  std::string reference(const TypeDesc& d) const {
    if (d.name == registry::kStringKey) return "string";
    if (d.name == registry::kAppErrorKey) return "AppError";
    if (d.name == registry::kListKey) return "Array<" + (d.type_args.empty() ? "unknown" : arg(d.type_args[0])) + ">";
    if (d.name == registry::kOrderedMapKey) {
      // The key argument is not consulted: JSON object keys are strings.
      return "Partial<Record<string, " + (d.type_args.size() < 2 ? "unknown" : arg(d.type_args[1])) + ">>";
    }
    // Only the success type is written; `catalog_from_registry` records failure separately in
    // `fallible`.
    if (d.name == registry::kResultKey) return d.type_args.empty() ? "unknown" : arg(d.type_args[0]);
    auto it = names_.find(d.name);
    std::string out = it == names_.end() ? "unknown" : it->second;
    // An unresolved name drops its arguments, because `unknown<...>` is not valid TypeScript.
    if (it != names_.end() && !d.type_args.empty()) {
      out += "<";
      for (size_t i = 0; i < d.type_args.size(); ++i) out += (i ? ", " : "") + arg(d.type_args[i]);
      out += ">";
    }
    return out;
  }

  // Held by reference, so the map must outlive the writer.
  const TypeMap& types_;
  std::map<std::string, std::string, std::less<>> names_;
};

}  // namespace

TsCatalog catalog_from_registry(const registry::CommandRegistry& reg, const registry::TypeMap& types) {
  Writer w(types);
  TsCatalog c;
  if (std::string error = w.app_error(); !error.empty()) c.app_error = std::move(error);
  c.declarations.push_back(w.declarations());
  for (const auto& command : reg.commands()) {
    TsCommand cmd;
    cmd.name = command.name;
    for (const auto& a : command.args) cmd.params.push_back({a.name, w.type(a.type)});
    // A command without a result is typed `null`, the same form an empty tuple gets.
    cmd.result_ts = command.result ? w.type(*command.result) : "null";
    cmd.fallible = command.fallible;
    cmd.inline_command = command.mode == registry::ExecMode::Inline;
    cmd.doc = command.doc;
    c.commands.push_back(std::move(cmd));
  }
  for (const auto& e : events::event_catalogue()) {
    TsEvent ev;
    ev.name = events::kebab_case(e.name);
    // The payload was described when the events were registered; describing it again only looks
    // it up (and gives the primitive and unit payloads their forms).
    registry::TypeMap lookup = types;
    // `lookup` is a copy, so whatever the call adds is discarded. The writer still reads `types`,
    // and a named payload missing there comes out as `unknown`.
    ev.payload_ts = w.type(e.describe_payload(lookup));
    c.events.push_back(std::move(ev));
  }
  return c;
}

}  // namespace launcher_app::shell
