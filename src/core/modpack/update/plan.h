// The update plan: for one instance and one new version of its pack, a three-way comparison of
// the pack it came from (its baseline `pack-origin.json`), the files it holds now and the new
// version, file by file. It yields the preview the player confirms and the actions the apply job
// carries out: files the player left as installed follow the pack (added, replaced, removed);
// files the player added, changed, disabled or deleted are kept. Planning writes nothing; a plan
// describes the instance as it was when it was made, so every Replace and Remove carries the
// SHA-1 the file had then. Blocking (hashes the archive and the planned files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/result.h"
#include "base/spawn.h"
#include "core/instance/config.h"
#include "core/modpack/error.h"
#include "core/modpack/pack_origin.h"
#include "core/modpack/records.h"
#include "core/modpack/update/records.h"

namespace launcher_core::modpack::update {

struct PackFileSource {
  enum class Kind { Download, Manual, Archive };
  Kind kind = Kind::Download;
  PackDownload download;      // Download
  claims::ManualFile manual;  // Manual
  std::string entry;          // Archive: the entry name in the new pack archive
};

// One file of the new pack version.
struct PackTargetFile {
  std::optional<uint64_t> size;
  std::string path;  // its key
  std::string sha1;  // lower case
  PackFileSource source;
};

struct PackUpdateAction {
  enum class Kind { Add, Replace, Remove, KeepPlayerFile };
  Kind kind = Kind::Add;
  std::optional<std::string> current;       // the instance file's relative path (may end in ".disabled")
  std::optional<std::string> current_sha1;  // its SHA-1 when planned (Replace, Remove, Keep with a file)
  std::optional<PackTargetFile> target;     // Add, Replace; Keep when the new pack still has it
};

struct PackUpdatePlan {
  PackUpdatePreview preview;
  PackImportPlan pack;
  std::vector<PackUpdateAction> actions;  // ascending key order
  PackOriginManifest new_origin;
  std::optional<std::filesystem::path> staged_pack;
};

struct PlanInput {
  PackImportPlan pack;
  std::optional<std::string> changelog;
  BodyFormat changelog_format = BodyFormat::Markdown;
  std::optional<std::filesystem::path> staged_pack;
  std::filesystem::path game_root;  // holds instances/
  instance::Instance instance;
  Spawner spawn{};  // hashes the pack's and the instance's files side by side (none: one by one)
};

// Invalid for a linked instance, UnsafePath for a refused id, the baseline reader's error, the
// inventories' errors; an inventory that fails itself (throws) gives Invalid "计算整合包差异失败：…"
// (the archive's) or "扫描实例文件失败：…" (the instance's) with what it threw.
Result<PackUpdatePlan, ModpackError> plan_pack_update(PlanInput input);

// Adds an Added or Updated target to the preview totals.
void tally_target_file(const PackTargetFile& target, uint64_t& download_bytes,
                       std::vector<claims::ManualFile>& manual_files);

std::optional<std::tuple<uint32_t, uint32_t, uint32_t>> parse_version_triple(std::string_view text);
bool is_version_downgrade(std::string_view current, std::string_view target);

}  // namespace launcher_core::modpack::update
