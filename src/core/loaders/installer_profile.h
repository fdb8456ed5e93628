// The install profile of a Forge or NeoForge installer (`install_profile.json` inside the archive):
// the modern form (game version, the version JSON it carries, libraries, processors, data values)
// and the legacy form of old Forge installers (an install block and the version profile inline).
// Read from the parsed tree: unknown keys ignored, a repeated key keeps its last value, keys
// visited in ascending byte order, a record also accepted as an array of its values.
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/install/error.h"
#include "core/json/json.h"
#include "core/meta/library.h"

namespace launcher_core::loaders {

struct Processor {
  std::string jar;
  std::optional<std::vector<std::string>> sides;
  std::vector<std::string> classpath;
  std::vector<std::string> args;
  std::map<std::string, std::string> outputs;
};
ORVI_JSON_RECORD(Processor, "Processor", ORVI_FIELD(jar, "jar"), ORVI_FIELD(sides, "sides", json::kSkipIfEmpty),
                 ORVI_FIELD(classpath, "classpath", json::kDefault), ORVI_FIELD(args, "args", json::kDefault),
                 ORVI_FIELD(outputs, "outputs", json::kDefault))

struct DataEntry {
  std::string client;
};
ORVI_JSON_RECORD(DataEntry, "DataEntry", ORVI_FIELD(client, "client"))

struct InstallProfile {
  std::string minecraft;
  std::string json;
  std::optional<std::string> path;
  std::vector<meta::Library> libraries;
  std::vector<Processor> processors;
  std::map<std::string, DataEntry> data;
};
ORVI_JSON_RECORD(InstallProfile, "InstallProfile", ORVI_FIELD(minecraft, "minecraft"), ORVI_FIELD(json, "json"),
                 ORVI_FIELD(path, "path", json::kSkipIfEmpty), ORVI_FIELD(libraries, "libraries", json::kDefault),
                 ORVI_FIELD(processors, "processors", json::kDefault), ORVI_FIELD(data, "data", json::kDefault))

struct LegacyInstallMeta {
  std::string minecraft;
  std::string path;
  std::string file_path;
};
ORVI_JSON_RECORD(LegacyInstallMeta, "LegacyInstallMeta", ORVI_FIELD(minecraft, "minecraft"), ORVI_FIELD(path, "path"),
                 ORVI_FIELD(file_path, "filePath"))

struct LegacyInstallProfile {
  LegacyInstallMeta install;
  nlohmann::json version_info;
};
ORVI_JSON_RECORD(LegacyInstallProfile, "LegacyInstallProfile", ORVI_FIELD(install, "install"),
                 ORVI_FIELD(version_info, "versionInfo"))

struct ModernInstaller {
  InstallProfile profile;
  std::string version_json;  // the bytes of the entry `json` names
};
using InstallerContent = std::variant<ModernInstaller, LegacyInstallProfile>;

// Reads install_profile.json (and, for the modern form, the version JSON it names). Installer
// "安装器格式不认识：<why>" or "旧版 Forge 安装器描述格式不对：<why>"; the archive's own errors.
Result<InstallerContent, install::InstallError> read_installer_profile(const std::filesystem::path& installer);

// The parsed document's form: legacy when the root has `install` and `versionInfo` but no `json`.
bool is_legacy_profile(const nlohmann::json& root);

}  // namespace launcher_core::loaders
