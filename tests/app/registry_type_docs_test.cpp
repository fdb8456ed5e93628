// The documentation of the named types that cross the interface boundary, of their fields and of
// their values, checked in the exported surface against the tables in type_docs/ (one row per
// type, field or value, with the type's key as the interface's bindings know it), and carried on
// into the generated bindings as doc comments.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/registry/export.h"
#include "app/registry/surface.h"
#include "app/shell/bindings_ts.h"
#include "app/shell/registry_bindings.h"

namespace {

using namespace launcher_app;

// member: "" for the type's own documentation, a field's or a value's wire name, or
// "value.field" for a field of a value that carries fields.
struct TypeDocRow {
  const char* key;
  const char* member;
  const char* doc;
};

const TypeDocRow kTypeDocs[] = {
#include "type_docs/group_a.inc"
#include "type_docs/group_b.inc"
#include "type_docs/group_c.inc"
#include "type_docs/group_d.inc"
#include "type_docs/group_e.inc"
};

const nlohmann::json* find_named(const nlohmann::json& list, const std::string& name) {
  for (const auto& item : list)
    if (item.at("name") == name) return &item;
  return nullptr;
}

// The documentation of one member of a definition, or null when it has no such member.
const nlohmann::json* member_doc(const nlohmann::json& definition, const std::string& member) {
  if (definition.is_null()) return nullptr;
  if (definition.at("kind") == "struct") {
    const auto* f = find_named(definition.at("fields"), member);
    return f ? &f->at("doc") : nullptr;
  }
  if (definition.at("kind") != "enum") return nullptr;
  const auto dot = member.find('.');
  const auto* v = find_named(definition.at("variants"), member.substr(0, dot));
  if (!v || dot == std::string::npos) return v ? &v->at("doc") : nullptr;
  const auto* f = find_named(v->at("fields"), member.substr(dot + 1));
  return f ? &f->at("doc") : nullptr;
}

nlohmann::json exported_types() {
  auto surface = registry::build_command_surface();
  EXPECT_TRUE(surface.ok()) << surface.error();
  return nlohmann::json::parse(registry::export_surface_json(*surface, false)).at("types");
}

}  // namespace

TEST(RegistryTypeDocs, TypesFieldsAndValuesCarryTheirDocumentation) {
  const auto types = exported_types();
  for (const auto& row : kTypeDocs) {
    const std::string member = row.member;
    SCOPED_TRACE(std::string(row.key) + (member.empty() ? "" : " / " + member));
    auto it = types.find(row.key);
    ASSERT_NE(it, types.end()) << "no named type under this key";
    EXPECT_EQ(it->at("module").get<std::string>() + "::" + it->at("name").get<std::string>(), row.key);
    if (member.empty()) {
      EXPECT_EQ(it->at("doc").get<std::string>(), row.doc);
      continue;
    }
    const auto* doc = member_doc(it->at("definition"), member);
    ASSERT_NE(doc, nullptr) << "no such field or value";
    EXPECT_EQ(doc->get<std::string>(), row.doc);
  }
}

// Every named type is filed under the module it belongs to (a type that names none would fall
// back to a placeholder module, and its key would differ from the one the interface knows).
TEST(RegistryTypeDocs, EveryNamedTypeNamesItsModule) {
  const auto types = exported_types();
  for (const auto& [key, type] : types.items()) EXPECT_NE(type.at("module"), "launcher") << key;
}

// A claim's state is a choice tagged by "kind", and only "wrong" carries what was given instead;
// the fields that never leave the launcher are listed without a type.
TEST(RegistryTypeDocs, TaggedChoicesAndUnsentFieldsAreDescribedAsWritten) {
  const auto types = exported_types();
  const auto& state = types.at("launcher_core::content::claim::ClaimState").at("definition");
  EXPECT_EQ(state.at("kind"), "enum");
  EXPECT_EQ(state.at("attributes").at("tag"), "kind");
  std::string shapes;
  for (const auto& v : state.at("variants")) shapes += v.at("name").get<std::string>() + ":" + v.at("shape").get<std::string>() + " ";
  EXPECT_EQ(shapes, "waiting:unit claimed:unit skipped:unit wrong:named ");
  const auto& manual = types.at("launcher_core::content::claim::ManualFile").at("definition");
  const auto* sha1 = find_named(manual.at("fields"), "sha1");
  ASSERT_NE(sha1, nullptr);
  EXPECT_TRUE(sha1->at("type").is_null());
}

// Every documented field and value of every named type reaches the generated bindings as a doc
// comment on the line before it, and every documented type on the line before its declaration.
TEST(RegistryTypeDocs, TheGeneratedBindingsCarryEveryDocumentation) {
  auto surface = registry::build_command_surface();
  ASSERT_TRUE(surface.ok()) << surface.error();
  const auto& commands = *surface->commands;
  const std::string ts = shell::render_typescript_bindings(shell::catalog_from_registry(commands, commands.types()));
  EXPECT_NE(ts.find("  /** 等用户下载 */\n  | { kind: \"waiting\"; }"), std::string::npos);
  EXPECT_NE(ts.find("  | { kind: \"wrong\"; got: string; }"), std::string::npos);
  int documented = 0;
  for (const auto& [key, type] : commands.types().all()) {
    if (!type.doc.empty() && key != registry::kAppErrorKey) {
      EXPECT_NE(ts.find(shell::ts_doc_comment(type.doc, "") + "export type "), std::string::npos) << key;
    }
    if (!type.definition) continue;
    for (const auto& f : type.definition->fields) {
      if (f.doc.empty() || f.type.empty()) continue;
      ++documented;
      EXPECT_NE(ts.find(shell::ts_doc_comment(f.doc, "  ") + "  " + f.name + ":"), std::string::npos) << key << "." << f.name;
    }
    for (const auto& v : type.definition->variants) {
      if (v.doc.empty()) continue;
      ++documented;
      EXPECT_NE(ts.find(shell::ts_doc_comment(v.doc, "  ") + "  | "), std::string::npos) << key << " " << v.name;
    }
  }
  EXPECT_GT(documented, 0);
}
