// The library and rule records of version JSONs, install profiles and component patches: a
// library's Maven name, its downloads (main file and per-system classifier files), the rules that
// say where it applies, its native classifiers and how its native archives are unpacked. The
// records are plain values read with the strict JSON rules of version files (exact keys, repeated
// named keys refused, null as absence for optional values); what they mean on a computer is
// decided by meta/rules.h and the library list of install/vanilla.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace launcher_core::meta {

namespace json = launcher_core::json;

// One downloadable file.
struct Artifact {
  std::optional<std::string> path;  // relative to the libraries folder
  std::string url;                  // absent reads as empty text; null is refused
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;
  bool operator==(const Artifact&) const = default;
};
ORVI_JSON_RECORD(Artifact, "Artifact", ORVI_FIELD(path, "path", json::kSkipIfEmpty),
                 ORVI_FIELD(url, "url", json::kDefault),
                 ORVI_FIELD(sha1, "sha1", json::kSkipIfEmpty),
                 ORVI_FIELD(size, "size", json::kSkipIfEmpty))

// Files of a library by classifier. Absent stays absent and an empty object stays an empty object
// when the file is written again; null is refused like any value that is not an object.
using ClassifierFiles = std::map<std::string, Artifact>;

}  // namespace launcher_core::meta

namespace launcher_core::json {
// Given classifiers are an object: null is not read as their absence.
template <>
struct Codec<std::optional<meta::ClassifierFiles>> {
  static bool read(Reader& r, std::optional<meta::ClassifierFiles>& v) {
    if (!v) v.emplace();
    return Codec<meta::ClassifierFiles>::read(r, *v);
  }
  static void write(Writer& w, const std::optional<meta::ClassifierFiles>& v) {
    if (v) Codec<meta::ClassifierFiles>::write(w, *v);
    else w.null();
  }
};
}  // namespace launcher_core::json

namespace launcher_core::meta {

struct LibraryDownloads {
  std::optional<Artifact> artifact;
  std::optional<ClassifierFiles> classifiers;
  bool operator==(const LibraryDownloads&) const = default;
};
ORVI_JSON_RECORD(LibraryDownloads, "LibraryDownloads",
                 ORVI_FIELD(artifact, "artifact", json::kSkipIfEmpty),
                 ORVI_FIELD(classifiers, "classifiers", json::kSkipIfEmpty))

enum class RuleAction { Allow, Disallow };
ORVI_JSON_ENUM(RuleAction, {RuleAction::Allow, "allow"}, {RuleAction::Disallow, "disallow"})

struct OsRule {
  std::optional<std::string> name;
  std::optional<std::string> arch;
  std::optional<std::string> version;  // a regular expression searched in the OS version
  bool operator==(const OsRule&) const = default;
};
ORVI_JSON_RECORD(OsRule, "OsRule", ORVI_FIELD(name, "name", json::kSkipIfEmpty),
                 ORVI_FIELD(arch, "arch", json::kSkipIfEmpty),
                 ORVI_FIELD(version, "version", json::kSkipIfEmpty))

struct Rule {
  RuleAction action = RuleAction::Allow;
  std::optional<OsRule> os;
  std::optional<std::map<std::string, bool>> features;
  bool operator==(const Rule&) const = default;
};
ORVI_JSON_RECORD(Rule, "Rule", ORVI_FIELD(action, "action"), ORVI_FIELD(os, "os", json::kSkipIfEmpty),
                 ORVI_FIELD(features, "features", json::kSkipIfEmpty))

struct Extract {
  std::vector<std::string> exclude;  // entry-name prefixes left out of native archives
  bool operator==(const Extract&) const = default;
};
ORVI_JSON_RECORD(Extract, "Extract", ORVI_FIELD(exclude, "exclude", json::kDefault))

struct Library {
  std::string name;  // "group:artifact:version[:classifier][@extension]"
  std::optional<LibraryDownloads> downloads;
  std::optional<std::string> url;  // base of a Maven repository holding the library
  // Absent and empty both apply everywhere; they stay distinguishable.
  std::optional<std::vector<Rule>> rules;
  std::optional<std::map<std::string, std::string>> natives;  // OS name -> classifier (may hold "${arch}")
  std::optional<Extract> extract;
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;

  // Set only by component patches, never read from JSON: a file already on disk that is never
  // downloaded, and a file needed on disk but kept off the class path.
  std::optional<std::filesystem::path> local_file;
  bool not_on_classpath = false;

  bool operator==(const Library&) const = default;
};
ORVI_JSON_RECORD(Library, "Library", ORVI_FIELD(name, "name"),
                 ORVI_FIELD(downloads, "downloads", json::kSkipIfEmpty),
                 ORVI_FIELD(url, "url", json::kSkipIfEmpty), ORVI_FIELD(rules, "rules", json::kSkipIfEmpty),
                 ORVI_FIELD(natives, "natives", json::kSkipIfEmpty),
                 ORVI_FIELD(extract, "extract", json::kSkipIfEmpty),
                 ORVI_FIELD(sha1, "sha1", json::kSkipIfEmpty), ORVI_FIELD(size, "size", json::kSkipIfEmpty))

// The library key: "group:artifact:classifier" of a Maven name (the classifier empty when there
// is none, so the key then ends with ':'), or the whole name when it is no coordinate. Versions
// and extensions take no part, so two versions of one artifact share a key.
std::string parse_library_coordinate(std::string_view name);

}  // namespace launcher_core::meta
