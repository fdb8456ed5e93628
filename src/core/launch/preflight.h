// The quick local check before a launch: mod jars made for another loader than the instance's,
// two jars that declare the same mod id, and required dependencies that no installed jar
// provides. It reads only metadata entries of the jars in the mods folder (never the network) and
// blocks nothing: the interface decides with the player.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/instance/records.h"
#include "core/json/json.h"

namespace launcher_core::launch::preflight {

enum class PreflightIssueKind { JavaTooOld, WrongLoader, DuplicateModId, MissingDependency };
ORVI_JSON_ENUM(PreflightIssueKind, {PreflightIssueKind::JavaTooOld, "javaTooOld"},
               {PreflightIssueKind::WrongLoader, "wrongLoader"}, {PreflightIssueKind::DuplicateModId, "duplicateModId"},
               {PreflightIssueKind::MissingDependency, "missingDependency"})
constexpr std::string_view orvi_registry_module(const PreflightIssueKind*) { return "launcher_core::launch::preflight"; }

struct PreflightIssue {
  PreflightIssueKind kind = PreflightIssueKind::WrongLoader;
  std::optional<std::string> mod_name;
  std::string target;
  std::string detail;
  bool operator==(const PreflightIssue&) const = default;
};
ORVI_JSON_RECORD(PreflightIssue, "PreflightIssue", ORVI_FIELD(kind, "kind"), ORVI_FIELD(mod_name, "modName"),
                 ORVI_FIELD(target, "target"), ORVI_FIELD(detail, "detail"))
constexpr std::string_view orvi_registry_module(const PreflightIssue*) { return "launcher_core::launch::preflight"; }

struct PreflightReport {
  std::vector<PreflightIssue> issues;
  uint32_t checked_mods = 0;
  uint32_t elapsed_ms = 0;
};
ORVI_JSON_RECORD(PreflightReport, "PreflightReport", ORVI_FIELD(issues, "issues"),
                 ORVI_FIELD(checked_mods, "checkedMods"), ORVI_FIELD(elapsed_ms, "elapsedMs"))
constexpr std::string_view orvi_registry_module(const PreflightReport*) { return "launcher_core::launch::preflight"; }

enum class LoaderMark { Fabric, Quilt, NeoForge, Forge };

struct ScannedMod {
  std::string file_name;
  std::vector<std::string> ids;
  std::string display_name;
  std::vector<LoaderMark> marks;
  std::vector<std::string> provides;
  std::vector<std::string> depends;
  std::vector<std::string> nested_ids;
};

// The mods.toml line scanner: adds mod ids, the display name and required dependencies.
void scan_mods_toml(std::string_view text, bool neoforge, ScannedMod& mod);

struct JarScan {
  uint32_t checked = 0;
  std::vector<PreflightIssue> issues;
};
// The jars of `mods_dir` (at most 600, by file name) against the instance's loader.
JarScan scan_jar_metadata(const std::filesystem::path& mods_dir, std::optional<instance::LoaderKind> loader);

}  // namespace launcher_core::launch::preflight
