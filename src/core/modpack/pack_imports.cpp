/*
 * Decides from the job history which import work folders are still of use, and clears the rest. A
 * job's stored retry recipe is turned back into a folder name, and that name is the link between
 * the job and its folder on disk. settle_finished_pack_imports has to run before the clean-up,
 * because it reads a note inside the work folder. Take the set from pending_pack_import_folders
 * after settling, since a settled job no longer holds its folder.
 */
#include "core/modpack/pack_imports.h"

#include <chrono>

#include "base/log.h"
#include "core/jobs/recipe.h"
#include "core/curseforge/lookups.h"
#include "core/modpack/archive.h"
#include "core/modpack/remote.h"
#include "core/modpack/retry_recipes.h"
#include "core/fs/json_read.h"
#include "core/fs/stage.h"
#include "core/instance/config.h"
#include "core/modpack/pack_register.h"
#include "core/paths.h"

namespace launcher_core::modpack {

namespace {
constexpr std::string_view kLogTarget = "launcher_core::modpack";
}  // namespace

// Asks pack_import_work_dir with an empty base and keeps the last part, so the naming rule lives
// in one place and the two cannot disagree.
std::string pack_import_folder_name(std::string_view pack_key) {
  return pack_import_work_dir({}, pack_key).filename().string();
}

std::filesystem::path pack_import_root(const std::filesystem::path& game_dir) {
  return fs::stage_folder_for(game_dir / ".qorn-tmp", game_dir / "instances");
}

std::vector<std::filesystem::path> pack_import_roots(const std::filesystem::path& game_dir) {
  return fs::stage_folders(game_dir / ".qorn-tmp", game_dir / "instances");
}

namespace {

// The work folder name of a pack job's recipe; none for other jobs.
std::optional<std::string> recipe_import_folder(
    const jobs::StoredEntry& e, const std::function<std::optional<std::string>(const std::filesystem::path&)>& file_key) {
  if (!e.retry) return std::nullopt;
  auto kind = jobs::stored_retry_kind(e.retry);
  if (kind == kModpackInstallRecipe) {
    if (auto m = jobs::read_retry_recipe<RetryModpackInstall>(e.retry)) {
      // A source other than "curseForge" is keyed as a Modrinth version. A CurseForge id has to
      // parse as a 32-bit number, because its key is made from the numeric file id; one that does
      // not parse yields no folder.
      if (m->source != "curseForge") return pack_import_folder_name(modrinth_pack_key(m->version_id));
      if (auto file = curseforge::parse_u32_decimal(m->version_id))
        return pack_import_folder_name(curseforge_pack_key(*file));
    }
  } else if (kind == kModpackFileRecipe && file_key) {
    if (auto f = jobs::read_retry_recipe<RetryModpackFile>(e.retry))
      if (auto k = file_key(std::filesystem::path(f->path))) return pack_import_folder_name(*k);
  }
  return std::nullopt;
}

}  // namespace

std::set<std::string> pending_pack_import_folders(
    const jobs::JobCenter& center,
    const std::function<std::optional<std::string>(const std::filesystem::path&)>& file_key) {
  std::set<std::string> keep;
  for (const auto& e : center.collect_history_entries()) {
    using jobs::JobState;
    auto s = e.job.state;
    // A live job holds its folder whether or not it is retryable; an ended one does so only while
    // a retry could still use it.
    bool wanted = jobs::is_live(s) || (e.job.retryable && (s == JobState::Failed ||
                                                            s == JobState::Cancelled ||
                                                            s == JobState::Interrupted));
    if (!wanted) continue;
    if (auto folder = recipe_import_folder(e, file_key)) keep.insert(std::move(*folder));
  }
  return keep;
}

size_t settle_finished_pack_imports(
    jobs::JobCenter& center, const std::filesystem::path& game_dir,
    const std::function<std::optional<std::string>(const std::filesystem::path&)>& file_key) {
  size_t settled = 0;
  std::vector<std::filesystem::path> roots = pack_import_roots(game_dir);
  std::erase_if(roots, [](const std::filesystem::path& r) { return !fs::is_real_folder(r); });  // a note behind a link is no note of ours
  if (roots.empty()) return settled;
  for (const auto& e : center.collect_history_entries()) {
    if (e.job.state != jobs::JobState::Interrupted) continue;
    auto folder = recipe_import_folder(e, file_key);
    if (!folder) continue;
    std::error_code ec;
    std::optional<std::string> noted_id;
    for (const auto& root : roots) {
      const auto work = root / *folder;
      // An "instance" still in the work folder means the rename has not happened, so a note beside
      // it proves nothing. symlink_status looks at the entry itself, so a link counts as present
      // even when its target is gone.
      if (std::filesystem::exists(std::filesystem::symlink_status(work / "instance", ec))) continue;  // not moved yet
      auto noted = launcher_core::fs::read_file_if_exists(work / std::string(kImportedAsFile), 256);
      if (noted && noted.value()) noted_id = *noted.value();
      if (noted_id) break;
    }
    if (!noted_id) continue;
    const std::string id = *noted_id;
    auto dir = paths::instance_dir(game_dir, id);
    // The note alone is not enough: the instance may have been deleted since, and then the row
    // stays interrupted.
    if (!dir || !std::filesystem::is_regular_file(dir.value() / std::string(instance::kOwnFolder) / "instance.json", ec)) continue;
    if (!center.settle_interrupted_as_done(e.job.id, id)) continue;
    ++settled;
    log::info(kLogTarget, "上次导入整合包时已经放好了实例，任务记为完成", {{"job", e.job.id}, {"instance", id}});
  }
  return settled;
}

std::vector<std::filesystem::path> unfinished_pack_import_folders(const std::filesystem::path& game_dir,
                                                                   const std::set<std::string>& keep,
                                                                   bool keep_referenced, const Clock& clock) {
  namespace fs = std::filesystem;
  std::vector<fs::path> out;
  const auto now = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(clock.now_unix_ms()));
  for (const auto& root : pack_import_roots(game_dir)) {
    std::error_code ec;
    if (!launcher_core::fs::is_real_folder(root)) continue;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      const auto& entry = *it;
      std::string name = entry.path().filename().string();
      if (name.rfind("import-", 0) != 0) continue;
      if (keep.count(name)) {
        if (keep_referenced) continue;
        std::error_code tec;
        auto written = entry.last_write_time(tec);
        if (tec) continue;
        // File times run on their own clock, whose epoch may differ, so they are converted before
        // the comparison with now.
        auto written_sys = std::chrono::file_clock::to_sys(written);
        // Reached for kept folders when keep_referenced is false. The limit of 604800 seconds is 7
        // × 86400: a folder written 6 days ago stays, one written 8 days ago is listed. A time in
        // the future also stays, as does a folder whose time cannot be read.
        if (written_sys > now || now - written_sys <= std::chrono::seconds(604800)) continue;
      }
      out.push_back(entry.path());
    }
  }
  return out;
}

void clean_unfinished_pack_imports(const std::filesystem::path& game_dir,
                                   const std::set<std::string>& keep, bool keep_referenced,
                                   const Clock& clock, const std::function<bool()>& stopping) {
  std::vector<fs::SetAsideTree> trees;
  // The full list is built before any removal starts, so no root is being walked while its entries
  // disappear.
  for (auto& dir : unfinished_pack_import_folders(game_dir, keep, keep_referenced, clock))
    trees.push_back({dir, dir, kPackImportRemoval});
  fs::remove_set_aside(trees, stopping);
}

}  // namespace launcher_core::modpack
