// The Modrinth documents the launcher reads: a version with its files and dependencies, a project
// as the look-ups by id give it, and the members of a team. They are only read (never written back to Modrinth), by
// the strict rules of the platform's wire records: keys matched exactly, unlisted keys skipped, a
// listed key twice fails the document, null only where a field is optional.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace launcher_core::modrinth {

struct VersionFile {
  std::string url;
  std::string filename;
  bool primary = false;
  uint64_t size = 0;
  std::map<std::string, std::string> hashes;  // algorithm -> hex digest as sent ("sha1" is read)
  bool operator==(const VersionFile&) const = default;
};
ORVI_JSON_RECORD(VersionFile, "VersionFile", ORVI_FIELD(url, "url"), ORVI_FIELD(filename, "filename"),
                 ORVI_FIELD(primary, "primary", json::kDefault), ORVI_FIELD(size, "size", json::kDefault),
                 ORVI_FIELD(hashes, "hashes", json::kDefault))

struct Dependency {
  std::optional<std::string> version_id;
  std::optional<std::string> project_id;
  std::string dependency_type;  // "required", "optional", ... as the API sends it
  bool operator==(const Dependency&) const = default;
};
ORVI_JSON_RECORD(Dependency, "Dependency", ORVI_FIELD(version_id, "version_id"),
                 ORVI_FIELD(project_id, "project_id"), ORVI_FIELD(dependency_type, "dependency_type"))

struct Version {
  std::string id;
  std::string project_id;
  std::string name;
  std::string version_number;
  std::string version_type;  // "release", "beta", ... as the API sends it
  std::optional<std::string> date_published;
  std::optional<uint64_t> downloads;
  std::optional<std::string> changelog;
  std::vector<std::string> loaders;
  std::vector<std::string> game_versions;
  std::vector<VersionFile> files;
  std::vector<Dependency> dependencies;
  bool operator==(const Version&) const = default;
};
ORVI_JSON_RECORD(Version, "Version", ORVI_FIELD(id, "id"), ORVI_FIELD(project_id, "project_id"),
                 ORVI_FIELD(name, "name", json::kDefault), ORVI_FIELD(version_number, "version_number"),
                 ORVI_FIELD(version_type, "version_type", json::kDefault),
                 ORVI_FIELD(date_published, "date_published"), ORVI_FIELD(downloads, "downloads"),
                 ORVI_FIELD(changelog, "changelog"), ORVI_FIELD(loaders, "loaders", json::kDefault),
                 ORVI_FIELD(game_versions, "game_versions", json::kDefault),
                 ORVI_FIELD(files, "files", json::kDefault),
                 ORVI_FIELD(dependencies, "dependencies", json::kDefault))

// A project as the look-ups by id read it.
struct Project {
  std::string id;
  std::string title;
  std::string project_type;  // "mod", "shader", "resourcepack", "modpack", ...
  std::string team;
  std::optional<std::string> icon_url;  // as sent; callers keep it only when https
  bool operator==(const Project&) const = default;
};
ORVI_JSON_RECORD(Project, "Project", ORVI_FIELD(id, "id"), ORVI_FIELD(title, "title"),
                 ORVI_FIELD(project_type, "project_type"), ORVI_FIELD(team, "team", json::kDefault),
                 ORVI_FIELD(icon_url, "icon_url"))

struct RawUser {
  std::string username;
  std::optional<std::string> avatar_url;
};
ORVI_JSON_RECORD(RawUser, "RawUser", ORVI_FIELD(username, "username"), ORVI_FIELD(avatar_url, "avatar_url"))

struct RawMember {
  std::string team_id;
  RawUser user;
  std::string role;
  int64_t ordering = 0;
};
ORVI_JSON_RECORD(RawMember, "RawMember", ORVI_FIELD(team_id, "team_id", json::kDefault), ORVI_FIELD(user, "user"),
                 ORVI_FIELD(role, "role", json::kDefault), ORVI_FIELD(ordering, "ordering", json::kDefault))

}  // namespace launcher_core::modrinth
