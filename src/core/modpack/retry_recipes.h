// The retry recipes of modpack installs: a pack from a platform (kind "modpackInstall") and a pack
// file on disk (kind "modpackFile"). Stored with the job through the jobs module's recipe store
// (core/jobs/recipe.h). A pack-file starter is registered with `add_modpack_file_starter`, which
// first checks that the file is still there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/jobs/retry.h"
#include "core/json/json.h"

namespace launcher_core::modpack {

inline constexpr std::string_view kModpackInstallRecipe = "modpackInstall";
inline constexpr std::string_view kModpackFileRecipe = "modpackFile";

struct ServerJoin {
  std::string name;
  std::string address;
  bool operator==(const ServerJoin&) const = default;
};
ORVI_JSON_RECORD(ServerJoin, "ServerJoin", ORVI_FIELD(name, "name"), ORVI_FIELD(address, "address"))
// The interface hands it to the online pack install, so it is described with the discover commands.
constexpr std::string_view orvi_registry_module(const ServerJoin*) { return "launcher_app_lib::discover"; }
constexpr std::string_view orvi_registry_doc(const ServerJoin*) {
  return " 「装完整合包顺便加服务器」时界面传过来的服务器（也记在重试配方里）";
}

struct RetryModpackInstall {
  std::string project_id;
  std::string version_id;
  std::string title;
  std::optional<std::string> name;
  std::string source;  // "modrinth" or "curseForge"
  std::optional<ServerJoin> join_server;
};
ORVI_JSON_RECORD(RetryModpackInstall, "RetryModpackInstall", ORVI_FIELD(project_id, "projectId"),
                 ORVI_FIELD(version_id, "versionId"), ORVI_FIELD(title, "title"),
                 ORVI_FIELD(name, "name"), ORVI_FIELD(source, "source"),
                 ORVI_FIELD(join_server, "joinServer"))

struct RetryModpackFile {
  std::string path;  // the pack file (a path that is not valid UTF-8 cannot be stored)
  std::optional<std::string> name;
};
ORVI_JSON_RECORD(RetryModpackFile, "RetryModpackFile", ORVI_FIELD(path, "path"),
                 ORVI_FIELD(name, "name"))

// A source other than "modrinth" or "curseForge" does not read (read_retry_recipe applies this).
inline std::optional<std::string> validate_retry_recipe(const RetryModpackInstall& r) {
  if (r.source == "modrinth" || r.source == "curseForge") return std::nullopt;
  return "unknown source " + r.source;
}

// "jobs.pack_missing": the pack file of a retried import is gone.
jobs::JobError pack_missing_error();

// Registers the starter of pack-file recipes behind a check that the pack is still a regular
// file (else `pack_missing_error`, without calling the starter).
void add_modpack_file_starter(jobs::RetryStarters& starters,
                              jobs::RecipeStarter<RetryModpackFile> starter);

}  // namespace launcher_core::modpack
