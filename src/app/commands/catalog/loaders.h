// The loader version catalog commands of the catalog area.
#pragma once

#include <string>
#include <vector>

#include "app/error.h"
#include "app/state.h"
#include "base/result.h"

namespace launcher_app::registry {
class CommandRegistry;
}

namespace launcher_app::commands::catalog {

// The NeoForge rows of one game version, from the run's list (downloaded on first use).
launcher_core::Result<std::vector<launcher_core::loaders::NeoForgeVersion>, AppError> load_neoforge_catalog(
    AppState& state, const std::string& game_version);

void register_loader_commands(registry::CommandRegistry& reg);

}  // namespace launcher_app::commands::catalog
