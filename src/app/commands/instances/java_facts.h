// The Java facts of the instance settings view: the Java major the instance's game version needs
// (from its resolved version JSON; 8 when it names none) and the id of the Java the global rules
// would pick for it. Failures only log a warning and leave the fields empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/registry/command.h"
#include "core/instance/config.h"

namespace launcher_app::commands::instances {

struct JavaFacts {
  std::optional<uint32_t> required_java;
  std::optional<std::string> auto_java_id;
};

JavaFacts java_facts(CommandContext& ctx, const std::string& id, const launcher_core::instance::InstanceConfig& config);

}  // namespace launcher_app::commands::instances
