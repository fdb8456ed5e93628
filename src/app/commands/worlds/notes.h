// A world's notes: read and saved by instance id and world folder, the world looked up first
// (its instance must load and its folder exist under saves). A save tidies the notes and answers
// with them as stored; notes of one instance are rewritten one save at a time.
#pragma once

#include <filesystem>
#include <string>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/state.h"
#include "base/result.h"

namespace launcher_app::commands::worlds {

// The instance's game directory once `folder` names a folder under its saves: the instance
// errors, "path.unsafe" for a folder that is no relative path, "world.not_found" without a folder.
launcher_core::Result<std::filesystem::path, AppError> lookup_world(const AppState& state, const std::string& instance_id,
                                                                    const std::string& folder);

// worlds_notes_get, worlds_notes_set.
void register_notes_commands(registry::CommandRegistry& reg);

}  // namespace launcher_app::commands::worlds
