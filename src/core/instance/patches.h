// Component patches (MultiMC and Prism components an instance came with): the records of
// Orvi/patches.json and of single patch files, the check every patch passes before it is used
// (safe identifiers, class names, HTTPS addresses, relative library paths), and applying the
// patches to a resolved version description with the Java major they prefer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/fs/atomic.h"
#include "core/json/json.h"
#include "core/meta/library.h"
#include "core/meta/version.h"

namespace launcher_core::instance {

inline constexpr size_t kMaxPatches = 64;

struct PatchLibrary {
  std::string name;
  std::optional<meta::LibraryDownloads> downloads;
  std::optional<std::string> url;
  std::optional<std::vector<meta::Rule>> rules;
  std::optional<std::map<std::string, std::string>> natives;
  std::optional<meta::Extract> extract;
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;
  std::optional<std::string> mmc_hint;      // "local" (any case): the file lies in Orvi/libraries
  std::optional<std::string> mmc_filename;  // the local library's file name there
  bool operator==(const PatchLibrary&) const = default;
};
ORVI_JSON_RECORD(PatchLibrary, "PatchLibrary", ORVI_FIELD(name, "name"),
                 ORVI_FIELD(downloads, "downloads", json::kSkipIfEmpty), ORVI_FIELD(url, "url", json::kSkipIfEmpty),
                 ORVI_FIELD(rules, "rules", json::kSkipIfEmpty), ORVI_FIELD(natives, "natives", json::kSkipIfEmpty),
                 ORVI_FIELD(extract, "extract", json::kSkipIfEmpty), ORVI_FIELD(sha1, "sha1", json::kSkipIfEmpty),
                 ORVI_FIELD(size, "size", json::kSkipIfEmpty), ORVI_FIELD(mmc_hint, "MMC-hint", json::kSkipIfEmpty),
                 ORVI_FIELD(mmc_filename, "MMC-filename", json::kSkipIfEmpty))

// One component patch. The three "+" lists are also read without the plus sign (never both).
struct MetaPatch {
  std::string uid;
  std::optional<std::string> name{};
  std::optional<std::string> version{};
  std::optional<uint32_t> format_version{};
  std::optional<std::string> main_class{};
  std::optional<std::string> minecraft_arguments{};
  std::vector<std::string> tweakers{};
  std::vector<std::string> jvm_args{};
  std::vector<std::string> traits{};
  std::vector<PatchLibrary> libraries{};
  std::vector<PatchLibrary> maven_files{};
  std::optional<PatchLibrary> main_jar{};
  std::vector<uint32_t> compatible_java_majors{};
  bool operator==(const MetaPatch&) const = default;
};
ORVI_JSON_RECORD(MetaPatch, "MetaPatch", ORVI_FIELD(uid, "uid"), ORVI_FIELD(name, "name", json::kSkipIfEmpty),
                 ORVI_FIELD(version, "version", json::kSkipIfEmpty),
                 ORVI_FIELD(format_version, "formatVersion", json::kSkipIfEmpty),
                 ORVI_FIELD(main_class, "mainClass", json::kSkipIfEmpty),
                 ORVI_FIELD(minecraft_arguments, "minecraftArguments", json::kSkipIfEmpty),
                 ORVI_FIELD(tweakers, "+tweakers", json::kDefault | json::kSkipIfEmpty, "tweakers"),
                 ORVI_FIELD(jvm_args, "+jvmArgs", json::kDefault | json::kSkipIfEmpty, "jvmArgs"),
                 ORVI_FIELD(traits, "+traits", json::kDefault | json::kSkipIfEmpty, "traits"),
                 ORVI_FIELD(libraries, "libraries", json::kDefault | json::kSkipIfEmpty),
                 ORVI_FIELD(maven_files, "mavenFiles", json::kDefault | json::kSkipIfEmpty),
                 ORVI_FIELD(main_jar, "mainJar", json::kSkipIfEmpty),
                 ORVI_FIELD(compatible_java_majors, "compatibleJavaMajors", json::kDefault | json::kSkipIfEmpty))

// Whether the patches carry Forge themselves: a net.minecraftforge patch (uid in any case) with a
// main class, libraries or tweakers, or a "forgepatches" patch with libraries or maven files.
bool has_forge_component(const std::vector<MetaPatch>& patches);

// The content of patches.json.
struct InstancePatches {
  uint32_t format = 1;
  bool replace_lwjgl2 = false;
  std::vector<MetaPatch> patches;
  bool operator==(const InstancePatches&) const = default;
};
ORVI_JSON_RECORD(InstancePatches, "InstancePatches", ORVI_FIELD(format, "format"),
                 ORVI_FIELD(replace_lwjgl2, "replaceLwjgl2", json::kDefault),
                 ORVI_FIELD(patches, "patches", json::kDefault))

// Reads one patch file (`source` names it in the error) and checks it.
Result<MetaPatch, meta::MetaError> parse_meta_patch(std::string_view source, std::string_view text);
// The patch check; InvalidPatch with the reason.
Status<meta::MetaError> validate_meta_patch(const MetaPatch& patch);

// <dir>/Orvi/patches.json: none when missing; Io, Parse ("patches.json"), or InvalidPatch (more
// than 64 patches, or the first patch that fails the check).
Result<std::optional<InstancePatches>, meta::MetaError> read_instance_patches(const std::filesystem::path& dir);
Status<fs::atomic::JsonWriteError> write_instance_patches(const std::filesystem::path& dir,
                                                          const InstancePatches& patches);
// One patch in the indented form of patch files (no final line feed).
std::string serialize_meta_patch(const MetaPatch& patch);

// The patched version description (InvalidPatch: too many patches or a patch that fails the
// check). `game_dir` is the folder whose Orvi/libraries holds local libraries.
Result<meta::VersionJson, meta::MetaError> apply_instance_patches(meta::VersionJson version,
                                                                  const InstancePatches& patches,
                                                                  const std::filesystem::path& game_dir);
meta::Library resolve_patch_library(const PatchLibrary& lib, const std::filesystem::path& local_dir,
                                    bool maven_file_only);
void add_tweak_classes(meta::VersionJson& version, const std::vector<std::string>& classes);
std::vector<uint32_t> common_java_majors(const std::vector<MetaPatch>& patches);
std::optional<uint32_t> pick_preferred_java_major(const std::vector<uint32_t>& majors);
std::optional<uint32_t> preferred_java_major_for_patches(const std::vector<MetaPatch>& patches);

}  // namespace launcher_core::instance
