#include "core/modpack/import.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "core/barrier.h"
#include "core/claims/scan.h"
#include "core/content/store.h"
#include "core/fs/temp_files.h"
#include "core/fs/beneath.h"
#include "core/instance/patches.h"
#include "core/modpack/extract.h"
#include "core/modpack/pack_register.h"
#include "core/net/download/batch.h"
#include "core/paths.h"
#include "base/thread_start.h"

namespace launcher_core::modpack {

namespace {

constexpr std::string_view kPackImportLog = "launcher_core::modpack::plan";

std::vector<ArchiveEntryCopy> pack_import_copies(const std::vector<OverrideEntry>& entries) {
  std::vector<ArchiveEntryCopy> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back({e.entry_name, e.rel_path});
  return out;
}

}  // namespace

Result<std::vector<net::download::DownloadItem>, ModpackError> pack_download_items(
    const std::vector<PackDownload>& files, const std::filesystem::path& instance_dir) {
  std::vector<net::download::DownloadItem> items;
  items.reserve(files.size());
  for (const auto& f : files) {
    auto joined = paths::join_relative_safe(instance_dir, f.path);
    if (!joined) return err(ModpackError::from_unsafe_path(std::move(joined).error()));
    items.push_back({f.urls, std::move(joined).value(), f.sha1, f.size});
  }
  return items;
}

Status<ModpackError> download_pack_files(const PackImportPlan& plan, const std::filesystem::path& instance_dir,
                                         const PackImportContext& ctx, const PackImportSink& sink) {
  ORVI_TRY(items, pack_download_items(plan.downloads, instance_dir));
  if (items.empty()) return ok_unit();
  net::download::ProgressSnapshot first;
  first.total_files = items.size();
  for (const auto& i : items) first.total_bytes += i.size.value_or(0);
  if (sink.pack_download) sink.pack_download(first);
  std::mutex last_mutex;  // guards: last
  net::download::ProgressSnapshot last = first;
  auto outcome = net::download::download_all(items, ctx.downloads, ctx.cancel,
                                             [&](const net::download::ProgressSnapshot& s) {
    {
      std::lock_guard lock(last_mutex);
      last = s;
    }
    if (sink.pack_download) sink.pack_download(s);
  });
  if (outcome && sink.pack_download) {
    net::download::ProgressSnapshot end;
    {
      std::lock_guard lock(last_mutex);
      end = last;
    }
    end.done_files = end.total_files;
    end.done_bytes = std::max(end.done_bytes, end.total_bytes);
    sink.pack_download(end);
  }
  if (ctx.cancel.is_cancelled())
    return err(ModpackError::from_download({net::download::DownloadFailure::Kind::Cancelled, {}}));
  if (!outcome) return err(ModpackError::from_download(std::move(outcome).error()));
  return ok_unit();
}

Status<ModpackError> place_claimed_files(const PackImportPlan& plan, const std::filesystem::path& game_dir,
                                         const std::filesystem::path& instance_dir, const PackImportContext& ctx,
                                         const PackImportSink& sink) {
  if (plan.manual_files.empty()) return ok_unit();
  if (!ctx.claim) return err(ModpackError::invalid("有需要手动下载的文件，但没有开始补件"));
  const auto snapshot = claims::claim_snapshot(*ctx.claim);
  uint64_t unclaimed = 0;
  for (const auto& e : snapshot.entries)
    if (e.state.kind != claims::ClaimStateKind::Claimed) ++unclaimed;
  if (sink.waiting_for_claims)
    sink.waiting_for_claims(static_cast<uint32_t>(std::min<uint64_t>(unclaimed, std::numeric_limits<uint32_t>::max())));
  auto claimed = claims::wait_for_claims(*ctx.claim, ctx.cancel);
  if (!claimed) return err(ModpackError::from_remote(std::move(claimed).error()));
  const auto store = content::store::store_for_game_dir(game_dir);
  for (const auto& f : claimed.value()) {
    auto target = paths::join_relative_safe(instance_dir, f.path);
    if (!target) return err(ModpackError::from_unsafe_path(std::move(target).error()));
    const std::error_code ec = fs::beneath::make_folders(target.value().parent_path());
    auto restored = content::store::store_restore_object(store, f.sha1, target.value());
    if (ec || !restored) {
      return err(ModpackError::io(target.value(), ec ? ec : restored.error().code));
    }
  }
  return ok_unit();
}

Status<ModpackError> extract_pack_entries(const PackImportPlan& plan, const std::filesystem::path& instance_dir,
                                          const jobs::CancelToken& cancel) {
  ExtractHooks hooks;
  hooks.cancelled = [cancel] { return cancel.is_cancelled(); };
  // The entries land in the work folder, which nobody reads before the instance is registered:
  // they reach the disk together at the end rather than one flush each.
  std::vector<std::filesystem::path> written;
  hooks.unsynced = &written;
  if (auto st = extract_pack_overrides(plan.archive_path, pack_import_copies(plan.overrides), instance_dir, hooks); !st) return err(std::move(st).error());
  if (!plan.patch_libraries.empty()) {
    if (auto st = extract_pack_overrides(plan.archive_path, pack_import_copies(plan.patch_libraries),
                                           instance_dir / "Orvi" / "libraries", hooks); !st) return err(std::move(st).error());
  }
  if (cancel.is_cancelled()) return err(ModpackError::cancelled());
  return sync_extracted_files(written);
}

namespace {

// The loader when the pack has one; the version id to launch.
Result<std::string, ModpackError> install_pack_loader(const PackImportPlan& plan, const std::filesystem::path& work_folder,
                                                      const PackImportContext& ctx) {
  if (!plan.preview.loader || plan.skip_loader_install) return plan.preview.game_version;
  if (!ctx.install_loader) return err(ModpackError::invalid("没有可用的加载器安装"));
  auto installed = ctx.install_loader(plan.preview.game_version, *plan.preview.loader, work_folder / "loader");
  if (!installed) return err(ModpackError::from_install(std::move(installed).error()));
  return std::move(installed).value();
}

// The game files of the version to launch, patched by the pack's patches in `instance_dir`.
Status<ModpackError> install_pack_game_files(const PackImportPlan& plan, const std::string& version_id,
                                             const std::filesystem::path& instance_dir, const PackImportContext& ctx) {
  if (!ctx.resolve_version || !ctx.install_game_files) return err(ModpackError::invalid("没有可用的游戏文件安装"));
  auto version = ctx.resolve_version(version_id);
  if (!version) return err(ModpackError::from_install(std::move(version).error()));
  meta::VersionJson resolved = std::move(version).value();
  if (plan.component_patches) {
    auto patched = instance::apply_instance_patches(std::move(resolved), *plan.component_patches, instance_dir);
    if (!patched) return err(ModpackError::from_install(install::InstallError::from_meta(std::move(patched).error())));
    resolved = std::move(patched).value();
  }
  if (auto files = ctx.install_game_files(std::move(resolved)); !files)
    return err(ModpackError::from_install(std::move(files).error()));
  return ok_unit();
}

// Both of the above, for a thread of its own (nothing thrown leaves it).
Result<std::string, ModpackError> install_pack_game(const PackImportPlan& plan, const std::filesystem::path& work_folder,
                                                    const std::filesystem::path& instance_dir,
                                                    const PackImportContext& ctx) noexcept {
  try {
    ORVI_TRY(version_id, install_pack_loader(plan, work_folder, ctx));
    if (auto st = install_pack_game_files(plan, version_id, instance_dir, ctx); !st) return err(std::move(st).error());
    return version_id;
  } catch (const std::exception& e) {
    return err(ModpackError::invalid(std::string("安装游戏文件时出错：") + e.what()));
  }
}

// The pack's own files into the instance folder: its downloads, the claimed files, its entries.
Status<ModpackError> place_pack_files(const PackImportPlan& plan, const std::filesystem::path& game_dir,
                                      const std::filesystem::path& instance_dir, const PackImportContext& ctx,
                                      const PackImportSink& sink) {
  auto downloaded = download_pack_files(plan, instance_dir, ctx, sink);
  if (sink.pack_download_done) sink.pack_download_done();
  if (!downloaded) return err(std::move(downloaded).error());
  if (auto st = place_claimed_files(plan, game_dir, instance_dir, ctx, sink); !st) return err(std::move(st).error());
  if (sink.extracting) sink.extracting();
  auto extracted = barrier::step("pack-import-unpack", log::Level::Error, kPackImportLog, "解压整合包的任务异常结束",
                                 [&] { return extract_pack_entries(plan, instance_dir, ctx.cancel); });
  if (!extracted) return err(ModpackError::invalid("解压任务异常结束：" + extracted.error().what));
  return std::move(extracted).value();
}

}  // namespace

Result<ImportedInstance, ModpackError> execute_pack_plan(const PackImportPlan& plan,
                                                           const std::filesystem::path& work_folder,
                                                           const std::filesystem::path& game_dir,
                                                           const std::optional<std::string>& requested_name,
                                                           const PackImportContext& ctx, const PackImportSink& sink) {
  const auto instance_dir = work_folder / "instance";
  if (const std::error_code ec = fs::beneath::make_folders(instance_dir)) return err(ModpackError::io(instance_dir, ec));
  // A retry takes up the work folder as a kill left it: the files it was writing (an entry, a
  // note) left their temporaries there, which would move into the instance with it.
  fs::atomic::sweep_stale_temp_files_below(work_folder, [&ctx] { return ctx.cancel.is_cancelled(); });
  log::info(kPackImportLog, "开始导入整合包", {{"pack", plan.preview.name}, {"version", plan.preview.version}});
  // A file path that does not join fails the import before anything starts.
  if (auto items = pack_download_items(plan.downloads, instance_dir); !items) return err(std::move(items).error());

  std::string version_id;
  if (plan.component_patches) {
    // The patches are entries of the archive: the game's files wait for the pack's.
    ORVI_TRY(loader_version, install_pack_loader(plan, work_folder, ctx));
    version_id = std::move(loader_version);
    if (auto st = place_pack_files(plan, game_dir, instance_dir, ctx, sink); !st) return err(std::move(st).error());
    if (auto st = install_pack_game_files(plan, version_id, instance_dir, ctx); !st) return err(std::move(st).error());
  } else {
    // Otherwise the two sides share nothing but the network and run side by side: the loader and
    // the check of the game's files (mostly hashing what is there) no longer wait for the pack's
    // downloads. A failure of either side cancels the import's token, which ends the other (its
    // downloads, its wait for hand-fetched files); the first failure is the one reported, not the
    // cancellation it caused.
    enum class Side { None, Pack, Game };
    std::atomic<Side> first_failure{Side::None};
    const auto side_failed = [&](Side side) {
      Side none = Side::None;
      if (first_failure.compare_exchange_strong(none, side)) ctx.cancel.cancel();
    };
    std::optional<Result<std::string, ModpackError>> game;
    std::exception_ptr game_thrown;  // what the game side threw, thrown again here once it ended
    const auto run_game = [&] {
      try {
        game.emplace(install_pack_game(plan, work_folder, instance_dir, ctx));
        if (!*game) side_failed(Side::Game);
      } catch (...) {
        game_thrown = std::current_exception();
        side_failed(Side::Game);
      }
    };
    std::thread game_side;
    if (auto started = start_thread("pack-game-side", run_game)) game_side = std::move(started).value();
    else run_game();  // no thread to be had: in turn
    // The game side works on what this frame holds: a throw on the pack side ends it and waits
    // for it before going on up.
    struct JoinOnThrow {
      std::thread& side;
      const jobs::CancelToken& cancel;
      ~JoinOnThrow() {
        if (!side.joinable()) return;
        cancel.cancel();
        side.join();
      }
    } join_on_throw{game_side, ctx.cancel};
    std::optional<Status<ModpackError>> placed;
    if (first_failure.load() == Side::None) placed.emplace(place_pack_files(plan, game_dir, instance_dir, ctx, sink));
    if (placed && !*placed) side_failed(Side::Pack);
    if (game_side.joinable()) game_side.join();
    if (game_thrown) std::rethrow_exception(game_thrown);
    if (first_failure.load() == Side::Game) return err(std::move(*game).error());
    if (!*placed) return err(std::move(*placed).error());
    if (!*game) return err(std::move(*game).error());
    version_id = std::move(*game).value();
  }

  std::optional<std::string> baseline_failure = record_pack_baseline(plan, instance_dir);
  ORVI_TRY(registered, register_imported_instance(plan, version_id, requested_name, game_dir, instance_dir,
                                                  ctx.clock ? *ctx.clock : system_clock()));
  ImportedInstance out{std::move(registered), std::move(baseline_failure)};
  log::info(kPackImportLog, "整合包导入完成", {{"instance", out.instance.id}});
  return out;
}

}  // namespace launcher_core::modpack
