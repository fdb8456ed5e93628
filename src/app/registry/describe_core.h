// Descriptions of core records whose wire form is written by hand (orvi_json_write), so the
// registry cannot read it from field declarations. Included by registry/types.h, so a command or
// an event that reaches such a record finds its description wherever it is described.
#pragma once

#include "core/launch/session.h"

namespace launcher_app::registry {

// The game state is a choice tagged by "kind"; the final states carry the exit code, a crash also
// the crash report (its key stays "crash_report").
template <>
struct Describe<launcher_core::launch::session::GameState> {
  static TypeDesc describe(TypeMap& map) {
    using launcher_core::launch::session::GameKind;
    return map.register_named(full_name(), "GameState", "launcher_core::launch::session", "", {}, [](TypeMap& m) {
      std::vector<Variant> variants;
      for (const auto& e : launcher_core::json::enum_entries<GameKind>()) {
        Variant v{std::string(e.name), TypeDesc::Shape::Unit, {}, std::string(e.doc)};
        if (e.value == GameKind::Exited || e.value == GameKind::Crashed) {
          v.shape = TypeDesc::Shape::Named;
          v.fields.push_back(named_field("code", TypeDesc::nullable(TypeDesc::prim(Primitive::I32))));
        }
        if (e.value == GameKind::Crashed)
          v.fields.push_back(named_field("crash_report", TypeDesc::nullable(registry::describe<std::string>(m))));
        variants.push_back(std::move(v));
      }
      return tagged_enum(std::move(variants), "kind", false);
    });
  }
  static std::string full_name() { return "launcher_core::launch::session::GameState"; }
};

}  // namespace launcher_app::registry
