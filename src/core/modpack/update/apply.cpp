/*
 * Turns an update plan into a folder of staged files and hands them to the file phase.
 * `sort_pack_actions` splits the actions into work lists, and `apply_pack_update` then fills the
 * staging folder from them: downloads first, hand-fetched files next, archive entries last.
 * `StagedWork` is shared by these steps: an entry in `staged` names its source path before the
 * file exists there, so each list has to be worked off before `apply_pack_files` runs. An error on
 * the way returns before the file phase has been called.
 */
#include "core/modpack/update/apply.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>

#include "core/barrier.h"
#include "core/claims/claim.h"
#include "core/claims/scan.h"
#include "core/content/store.h"
#include "core/fs/beneath.h"
#include "core/instance/patches.h"
#include "core/modpack/extract.h"
#include "core/modpack/update/inventory.h"
#include "core/net/download/batch.h"
#include "core/paths.h"

namespace launcher_core::modpack::update {

namespace {

constexpr std::string_view kApplyLog = "launcher_core::modpack::update";

// Lowers ASCII letters only; other bytes, such as those of UTF-8 names, stay as they are. Used for
// comparing pack keys without regard to case.
std::string apply_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Looks at the path itself, so a symbolic link does not count as a file even when it points to
// one. A missing path or a failed look-up gives false.
bool apply_is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec)) && !ec;
}

// Records one target twice: in the list of the way it is fetched, and in `staged` with the place
// where it will lie. Nothing is fetched here. `replaces` and `replaces_sha1` describe the instance
// file it takes over from, none for an added file.
Status<ModpackError> stage_target_file(StagedWork& work, const std::filesystem::path& files,
                                       const std::optional<std::string>& replaces,
                                       const std::optional<std::string>& replaces_sha1, const PackTargetFile& target,
                                       StagedPackFile::Kind kind) {
  auto staged = paths::join_relative_safe(files, target.path);
  if (!staged) return err(ModpackError::from_unsafe_path(std::move(staged).error()));
  switch (target.source.kind) {
    case PackFileSource::Kind::Download:
      work.downloads.push_back({target.source.download.urls, staged.value(), target.source.download.sha1,
                                target.source.download.size});
      break;
    case PackFileSource::Kind::Manual: work.manual_files.push_back(target.source.manual); break;
    case PackFileSource::Kind::Archive: work.archive_entries.push_back({target.source.entry, target.path}); break;
  }
  // The joined path is moved out only here, because the download item above still copies it.
  work.staged.push_back({target.path, std::move(staged).value(), target.sha1, replaces, replaces_sha1, kind});
  return ok_unit();
}

std::vector<ArchiveEntryCopy> copies_of(const std::vector<OverrideEntry>& entries) {
  std::vector<ArchiveEntryCopy> out;
  for (const auto& e : entries) out.push_back({e.entry_name, e.rel_path});
  return out;
}

// An extraction into the staging folder as a step of its own: what it throws fails the update as
// Invalid `failed` followed by the thrown text.
Status<ModpackError> extraction_step(std::string_view place, std::string_view logged, std::string_view failed,
                                     const std::function<Status<ModpackError>()>& extract) {
  // Two results are nested: the outer one fails when `extract` threw, the inner one is what
  // `extract` returned. Only the outer failure gets the `failed` text; an ordinary extraction
  // error passes through unchanged.
  auto extracted = barrier::step(place, log::Level::Error, kApplyLog, logged, extract);
  if (!extracted) return err(ModpackError::invalid(std::string(failed) + extracted.error().what));
  return std::move(extracted).value();
}

}  // namespace

// Relies on the plan: Add and Replace must carry a target and Remove a current path, since these
// are read without a check.
Result<StagedWork, ModpackError> sort_pack_actions(const PackUpdatePlan& plan, const PackUpdateOptions& options,
                                                    const std::filesystem::path& files) {
  StagedWork work;
  for (const auto& a : plan.actions) {
    switch (a.kind) {
      case PackUpdateAction::Kind::Add: {
        if (auto st = stage_target_file(work, files, std::nullopt, std::nullopt, *a.target, StagedPackFile::Kind::Added); !st)
          return err(std::move(st).error());
        break;
      }
      case PackUpdateAction::Kind::Replace: {
        if (auto st = stage_target_file(work, files, a.current, a.current_sha1, *a.target, StagedPackFile::Kind::Updated); !st)
          return err(std::move(st).error());
        break;
      }
      case PackUpdateAction::Kind::Remove:
        work.removed.push_back({*a.current, a.current_sha1.value_or("")});
        break;
      case PackUpdateAction::Kind::KeepPlayerFile:
        // Overwriting needs the option, a target in the new version and a config path. With the
        // option on, a changed config is staged as Overwritten, while a changed file of another
        // category only raises `kept` by one.
        if (options.overwrite_modified_configs && a.target && classify_pack_path(a.target->path) == PackFileCategory::Config) {
          if (auto st = stage_target_file(work, files, a.current, a.current_sha1, *a.target, StagedPackFile::Kind::Overwritten); !st)
            return err(std::move(st).error());
        } else if (work.kept < std::numeric_limits<uint32_t>::max()) {
          ++work.kept;
        }
        break;
    }
  }
  return work;
}

Result<PackUpdateOutcome, ModpackError> apply_pack_update(const PackUpdatePlan& plan, const std::filesystem::path& staging,
                                                          const std::filesystem::path& game_root,
                                                          const instance::Instance& instance,
                                                          const PackUpdateOptions& options,
                                                          const PackUpdateContext& ctx, const PackUpdateSink& sink) {
  const auto& pack = plan.pack;
  const auto files = staging / "files";
  // Without a loader to install, the plain game version is the id that gets resolved; otherwise
  // the id returned by the loader installation replaces it.
  std::string version_id = pack.preview.game_version;
  if (pack.preview.loader && !pack.skip_loader_install) {
    if (!ctx.install_loader) return err(ModpackError::invalid("没有可用的加载器安装"));
    auto installed = ctx.install_loader(pack.preview.game_version, *pack.preview.loader, staging / "loader");
    if (!installed) return err(ModpackError::from_install(std::move(installed).error()));
    version_id = std::move(installed).value();
  }
  if (!ctx.resolve_version || !ctx.install_game_files) return err(ModpackError::invalid("没有可用的游戏文件安装"));
  auto version = ctx.resolve_version(version_id);
  if (!version) return err(ModpackError::from_install(std::move(version).error()));
  auto dir = paths::instance_dir(game_root, instance.id);
  if (!dir) return err(ModpackError::from_unsafe_path(std::move(dir).error()));
  const auto instance_dir = std::move(dir).value();

  // Patch libraries are staged here and placed by the file phase with the other files, so the
  // rollback record lists them.
  const auto staged_libraries = staging / "Orvi" / "libraries";
  // Has to come before the component patches are applied, which are pointed at the staging folder
  // when there are libraries.
  if (!pack.patch_libraries.empty()) {
    auto st = extraction_step("pack-update-libraries", "解压补丁库的任务异常结束", "解压补丁库失败：", [&] {
      return extract_pack_overrides(pack.archive_path, copies_of(pack.patch_libraries), staged_libraries);
    });
    if (!st) return err(std::move(st).error());
  }
  meta::VersionJson resolved = std::move(version).value();
  // The staging folder can stand in for the instance folder because it has the same Orvi/libraries
  // layout; the instance has not received the new libraries at this point.
  if (pack.component_patches) {
    auto patched = instance::apply_instance_patches(std::move(resolved), *pack.component_patches,
                                                    pack.patch_libraries.empty() ? instance_dir : staging);
    if (!patched) return err(ModpackError::from_install(install::InstallError::from_meta(std::move(patched).error())));
    resolved = std::move(patched).value();
  }
  if (auto st = ctx.install_game_files(std::move(resolved)); !st) return err(ModpackError::from_install(std::move(st).error()));

  ORVI_TRY(work, sort_pack_actions(plan, options, files));

  if (!work.downloads.empty()) {
    net::download::ProgressSnapshot first;
    first.total_files = work.downloads.size();
    // An unknown size adds nothing, so items of 300 bytes and of unknown size give a total of 300.
    for (const auto& i : work.downloads) first.total_bytes += i.size.value_or(0);
    if (sink.pack_files) sink.pack_files(first);
    std::mutex last_mutex;  // guards: last
    net::download::ProgressSnapshot last = first;
    auto outcome = net::download::download_all(work.downloads, ctx.downloads, ctx.cancel,
                                               [&](const net::download::ProgressSnapshot& s) {
      {
        std::lock_guard lock(last_mutex);
        last = s;
      }
      // Called after the lock is released, so the sink never runs while `last_mutex` is held.
      if (sink.pack_files) sink.pack_files(s);
    });
    // Asked before the outcome, so a cancelled job reports Cancelled whatever the engine returned.
    if (ctx.cancel.is_cancelled())
      return err(ModpackError::from_download({net::download::DownloadFailure::Kind::Cancelled, {}}));
    if (!outcome) return err(ModpackError::from_download(std::move(outcome).error()));
    if (sink.pack_files) {
      std::lock_guard lock(last_mutex);
      last.done_files = last.total_files;
      // The closing snapshot shows completion even if the last report fell short: 280 of 300
      // becomes 300. Where unknown sizes pushed the count past the total, say to 450, the larger
      // number stays.
      last.done_bytes = std::max(last.done_bytes, last.total_bytes);
      sink.pack_files(last);
    }
  }

  std::vector<std::string> skipped_keys;
  if (!work.manual_files.empty()) {
    if (!ctx.open_claim) return err(ModpackError::invalid("有需要手动下载的文件，但没有开始补件"));
    // Hides the outer `pack` within this block: the title comes from the plan's preview, not from
    // `plan.pack`. The guard below lives to the end of the block, so the claim is held through the
    // wait and the restoring.
    const auto& pack = plan.preview;
    auto guard = ctx.open_claim(shown_text(pack.pack_name + " " + pack.target_pack_version, "jobText.title.packVersion",
                                           {{"name", pack.pack_name}, {"version", pack.target_pack_version}}),
                                work.manual_files);
    if (!guard) return err(ModpackError::invalid("有需要手动下载的文件，但没有开始补件"));
    // Counted before the wait, so files already claimed on opening are not announced as
    // outstanding.
    const auto snapshot = claims::claim_snapshot(*guard->claim());
    uint64_t unclaimed = 0;
    for (const auto& e : snapshot.entries)
      if (e.state.kind != claims::ClaimStateKind::Claimed) ++unclaimed;
    if (sink.waiting_claims)
      sink.waiting_claims(static_cast<uint32_t>(std::min<uint64_t>(unclaimed, std::numeric_limits<uint32_t>::max())));
    auto claimed = claims::wait_for_claims(*guard->claim(), ctx.cancel);
    if (!claimed) return err(ModpackError::from_remote(std::move(claimed).error()));
    std::set<std::string> claimed_keys;
    const auto store = content::store::store_for_game_dir(game_root);
    for (const auto& f : claimed.value()) {
      const std::string key = pack_file_key(f.path);
      claimed_keys.insert(apply_lower(key));
      auto target = paths::join_relative_safe(files, key);
      if (!target) return err(ModpackError::from_unsafe_path(std::move(target).error()));
      // The restore is tried even if making the folders failed; the folder error is then the one
      // reported.
      const std::error_code ec = fs::beneath::make_folders(target.value().parent_path());
      auto restored = content::store::store_restore_object(store, f.sha1, target.value());
      if (ec || !restored) return err(ModpackError::io(target.value(), ec ? ec : restored.error().code));
    }
    std::set<std::string> manual_keys;
    for (const auto& m : work.manual_files) manual_keys.insert(apply_lower(pack_file_key(m.path)));
    std::vector<StagedPackFile> kept;
    for (auto& s : work.staged) {
      const std::string lower = apply_lower(s.path);
      // Drops a staged entry only if it is hand-fetched, was not claimed and has no file in
      // staging. The middle test is needed because archive entries are not extracted yet and would
      // look missing. With a claimed A, an unclaimed B and an archive entry C, A and C stay,
      // `skipped` becomes 1 and `skipped_keys` holds B in its original spelling.
      if (apply_is_file(s.source) || !manual_keys.contains(lower) || claimed_keys.contains(lower)) {
        kept.push_back(std::move(s));
      } else {
        skipped_keys.push_back(s.path);
        if (work.skipped < std::numeric_limits<uint32_t>::max()) ++work.skipped;
      }
    }
    work.staged = std::move(kept);
  }

  if (!work.archive_entries.empty()) {
    if (sink.overrides) sink.overrides();
    auto st = extraction_step("pack-update-overrides", "解压新版配置的任务异常结束", "解压配置文件失败：", [&] {
      // Each entry is written under its target path below `files`, the same place
      // `stage_target_file` recorded as its source.
      return extract_pack_overrides(pack.archive_path, copies_of(work.archive_entries), files);
    });
    if (!st) return err(std::move(st).error());
  }
  for (const auto& lib : pack.patch_libraries) {
    const std::string rel = "Orvi/libraries/" + pack_file_key(lib.rel_path);
    auto source = paths::join_relative_safe(staged_libraries, lib.rel_path);
    if (!source) return err(ModpackError::from_unsafe_path(std::move(source).error()));
    // The hash is taken from the extracted file itself. Libraries join `staged` only here, after
    // the filter for unclaimed files, and name no file they replace.
    ORVI_TRY(sha, sha1_file_hex(source.value()));
    work.staged.push_back({rel, std::move(source).value(), std::move(sha), std::nullopt, std::nullopt,
                           StagedPackFile::Kind::Library});
  }

  // The cancel token is not handed on; the file phase gets `kill` and `quitting` instead.
  if (sink.applying) sink.applying();
  FilePhaseInput input;
  input.version_id = version_id;
  input.staged = std::move(work.staged);
  input.removals = std::move(work.removed);
  input.game_root = game_root;
  input.instance = instance;
  input.kept = work.kept;
  input.skipped = work.skipped;
  input.skipped_keys = std::move(skipped_keys);
  input.clock = ctx.clock;
  input.kill = ctx.kill;
  input.quitting = ctx.quitting;
  input.job_id = ctx.job_id;
  return apply_pack_files(std::move(input), plan);
}

}  // namespace launcher_core::modpack::update
