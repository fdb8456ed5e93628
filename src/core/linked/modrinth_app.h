// The Modrinth App's instances, read from its database `app.db` strictly read-only (no write,
// no journal created, a busy wait of two seconds while the app itself writes, at most 10,000
// rows). An instance is a folder under `profiles` of the base folder (the app's chosen folder,
// else the database's folder). Never fails: an unreadable database gives no instances and one
// warning in the log.
#pragma once

#include <filesystem>
#include <vector>

#include "core/linked/foreign_instance.h"

namespace launcher_core::linked {

std::vector<ForeignInstance> read_modrinth_app_instances(const std::filesystem::path& database);

}  // namespace launcher_core::linked
