/*
 * Carries shared game data between the library folder L and an instance folder I: a pull into the
 * instance before launch and a write-back into the library after exit. Each kind of data has its
 * own switch and they run in a fixed order; the first failure ends the run, and what earlier steps
 * wrote stays on disk. The pull and the write-back take no lock themselves, so sync_before_launch
 * and sync_after_exit take the library lock around them. Those two also turn failures into log
 * warnings, so neither launch nor exit handling depends on the sync succeeding.
 */
#include "core/sync/pull.h"

#include <exception>
#include <limits>

#include "base/log.h"
#include "core/barrier.h"
#include "core/paths.h"
#include "core/sync/options.h"
#include "core/sync/servers.h"

namespace launcher_core::sync {

namespace stdfs = std::filesystem;

// Clamps instead of wrapping: 4294967296 becomes 4294967295, where a plain cast would give 0.
uint32_t saturate_u32(uint64_t n) {
  return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(n);
}

namespace {

Status<SyncError> pull_options(const stdfs::path& L, const stdfs::path& I, PullReport& r) {
  const OptionMap lib = read_options_map(L / kOptionsFile);
  // A missing or unreadable library file also reads as empty, so there is nothing to pull and no
  // error.
  if (lib.empty()) return Unit{};
  const OptionMap mine = read_options_map(I / kOptionsFile);
  OptionMap chosen;
  // Finding out first whether anything differs avoids making a backup for a merge that would write
  // nothing.
  bool changes = false;
  for (const auto& [k, v] : lib) {
    // Category switches are not consulted here: apart from keys that are never synced, whatever
    // the library file holds is pulled.
    if (is_never_synced(k)) continue;
    chosen.emplace(k, v);
    auto it = mine.find(k);
    if (it == mine.end() || it->second != v) changes = true;
  }
  if (!changes) return Unit{};
  auto backup = backup_before_first_write(I, kOptionsFile);
  if (!backup) return err(std::move(backup).error());
  // An instance file that isn't UTF-8 looked empty above and so seemed to differ. The merge reads
  // it strictly and fails, so it is not replaced.
  auto written = merge_options_into_file(I / kOptionsFile, chosen);
  if (!written) return err(std::move(written).error());
  r.backups_created += *backup ? 1 : 0;
  r.options_written = saturate_u32(*written);
  return Unit{};
}

Status<SyncError> pull_servers(const stdfs::path& L, const stdfs::path& I, bool overwrite, PullReport& r) {
  const stdfs::path lib = L / kServersFile;
  const stdfs::path mine = I / kServersFile;
  if (!is_regular_following(lib)) return Unit{};
  // Merging with nothing new ends here, before a backup is made. Overwriting skips this test,
  // since it may also have to drop or change entries.
  if (!overwrite && count_new_servers(lib, mine) == 0) return Unit{};
  auto backup = backup_before_first_write(I, kServersFile);
  if (!backup) return err(std::move(backup).error());
  auto n = overwrite ? replace_servers_file(lib, mine) : merge_servers_file(lib, mine);
  if (!n) return err(SyncError::from_servers(std::move(n).error()));
  r.backups_created += *backup ? 1 : 0;
  r.servers_merged = saturate_u32(*n);
  return Unit{};
}

Status<SyncError> pull_packs(const stdfs::path& L, const stdfs::path& I, const SyncSwitches& s,
                             const std::function<bool()>& stopping, const FileOps& ops, PullReport& r) {
  const SyncPackManifest read = read_pack_manifest(I);
  // The copy is updated in place while `read` keeps the lists as loaded for the comparison below.
  // The list of a kind that is switched off stays as recorded.
  SyncPackManifest now = read;
  size_t placed = 0;
  if (s.resource_packs) {
    auto n = place_shared_packs(L / "resourcepacks", I, "resourcepacks", now.resource_packs, stopping, ops);
    if (!n) return err(std::move(n).error());
    placed += *n;
  }
  if (s.shader_packs) {
    auto n = place_shared_packs(L / "shaderpacks", I, "shaderpacks", now.shader_packs, stopping, ops);
    if (!n) return err(std::move(n).error());
    placed += *n;
  }
  r.packs_synced = saturate_u32(placed);
  // The lists are compared because the count of placed packs can't decide this: a pack that left
  // the library changes the list while nothing is placed.
  if (now != read) return write_pack_manifest(I, now);
  return Unit{};
}

Status<SyncError> pull_hotbar(const stdfs::path& L, const stdfs::path& I, PullReport& r) {
  const stdfs::path lib = L / kHotbarFile;
  const stdfs::path mine = I / kHotbarFile;
  // The hotbar file is copied whole, with no merging, so equal content is the only case with
  // nothing to do.
  if (!is_regular_following(lib) || same_file_content(lib, mine)) return Unit{};
  auto backup = backup_before_first_write(I, kHotbarFile);
  if (!backup) return err(std::move(backup).error());
  auto bytes = read_whole_file(lib);
  if (!bytes || !bytes->has_value()) {
    // A file that vanished since the check above reads as success without a value and carries no
    // error code, so one is supplied.
    return err(sync_error_with_path(bytes ? std::make_error_code(std::errc::no_such_file_or_directory) : bytes.error(), lib));
  }
  if (auto w = write_sync_file(mine, **bytes); !w) return err(std::move(w).error());
  r.backups_created += *backup ? 1 : 0;
  r.hotbar_synced = 1;
  return Unit{};
}

bool gates_pass(const config::SyncSettings& settings, const instance::InstanceConfig& record) {
  return settings.enabled && is_participating(record);
}

}  // namespace

// The report comes back only when every enabled step succeeded; on failure its counts are lost,
// though files already written remain.
Result<PullReport, SyncError> sync_pull_into_instance(const stdfs::path& L, const stdfs::path& I, const SyncSwitches& s,
                                                      bool overwrite_servers, const std::function<bool()>& stopping,
                                                      const FileOps& ops) {
  PullReport r;
  if (s.options) {
    if (auto st = pull_options(L, I, r); !st) return err(std::move(st).error());
  }
  if (s.servers) {
    if (auto st = pull_servers(L, I, overwrite_servers, r); !st) return err(std::move(st).error());
  }
  // Both pack kinds go through one call because they share one manifest file, which is read once
  // and written at most once.
  if (s.resource_packs || s.shader_packs) {
    if (auto st = pull_packs(L, I, s, stopping, ops, r); !st) return err(std::move(st).error());
  }
  // Unlike options, servers and hotbar, the command history is merged without a backup step.
  if (s.command_history && is_regular_following(L / kCommandsFile)) {
    auto n = merge_command_history(L / kCommandsFile, I / kCommandsFile);
    if (!n) return err(std::move(n).error());
    r.commands_merged = saturate_u32(*n);
  }
  if (s.hotbar) {
    if (auto st = pull_hotbar(L, I, r); !st) return err(std::move(st).error());
  }
  return r;
}

void sync_before_launch(const stdfs::path& game_dir, const instance::Instance& instance,
                        const config::SyncSettings& settings, LibraryLocks* locks,
                        const std::function<bool()>& stopping) {
  (void)barrier::step("sync-before-launch", log::Level::Warn, kSyncLogTarget, "启动前自动跨实例同步线程异常，照常启动", [&] {
    if (!gates_pass(settings, instance.config)) return;
    const stdfs::path L = library_folder(game_dir);
    // A missing library just means there is nothing to pull. It is not created here; the
    // write-back does that.
    if (!is_folder_following(L)) return;
    auto I = paths::instance_dir(game_dir, instance.id);
    if (!I) return;
    // The guard needs a name so that it lives to the end of the lambda and covers the whole pull.
    auto guard = lock_library(locks, game_dir);
    // The `false` makes the server list merge into the instance's own instead of replacing it.
    auto pulled = sync_pull_into_instance(L, *I, sync_switches_for(settings, instance.config), false, stopping);
    if (!pulled) {
      log::warn(kSyncLogTarget, "启动前自动跨实例同步失败，照常启动", {{"error", pulled.error().to_string()}});
    }
  });
}

Status<SyncError> sync_write_back(const stdfs::path& game_dir, const instance::Instance& instance,
                                  const config::SyncSettings& settings) {
  // The caller only tests the global switch, so whether this instance takes part is decided here.
  if (!gates_pass(settings, instance.config)) return Unit{};
  auto dir = paths::instance_dir(game_dir, instance.id);
  if (!dir) return Unit{};
  const stdfs::path& I = *dir;
  const stdfs::path L = library_folder(game_dir);
  // The first write-back creates the library, which later lets sync_before_launch get past its
  // folder check.
  if (auto c = create_folder(L); !c) return c;
  const SyncSwitches s = sync_switches_for(settings, instance.config);
  if (s.options) {
    const OptionMap lib = read_options_map(L / kOptionsFile);
    const OptionMap mine = read_options_map(I / kOptionsFile);
    // With no library options yet, the instance's keys of the switched-on categories start the
    // file; after that, only keys the library already holds are updated. A library file that isn't
    // UTF-8 also lands in the seeding branch, where the strict read refuses to overwrite it.
    auto n = lib.empty() ? seed_library_options(L / kOptionsFile, mine, settings.options_categories)
                         : sync_push_options(L / kOptionsFile, mine, lib);
    if (!n) return err(std::move(n).error());
  }
  if (s.servers && is_regular_following(I / kServersFile)) {
    // Source and target are swapped compared with the pull. This only merges, so servers the
    // library has from other instances are not replaced wholesale.
    auto n = merge_servers_file(I / kServersFile, L / kServersFile);
    if (!n) return err(SyncError::from_servers(std::move(n).error()));
  }
  if (s.command_history && is_regular_following(I / kCommandsFile)) {
    auto n = merge_command_history(I / kCommandsFile, L / kCommandsFile);
    if (!n) return err(std::move(n).error());
  }
  // The instance's file replaces the library's completely, so the last instance to write back a
  // differing hotbar wins. Packs have no step here; they travel only from library to instance.
  if (s.hotbar && is_regular_following(I / kHotbarFile) && !same_file_content(I / kHotbarFile, L / kHotbarFile)) {
    auto bytes = read_whole_file(I / kHotbarFile);
    if (!bytes || !bytes->has_value()) {
      return err(sync_error_with_path(bytes ? std::make_error_code(std::errc::no_such_file_or_directory) : bytes.error(),
                                      I / kHotbarFile));
    }
    if (auto w = write_sync_file(L / kHotbarFile, **bytes); !w) return w;
  }
  return Unit{};
}

void sync_after_exit(const stdfs::path& game_dir, std::string_view instance_id, const config::SyncSettings& settings,
                     LibraryLocks* locks) {
  (void)barrier::step("sync-after-exit", log::Level::Warn, kSyncLogTarget, "退出后自动回写共享同步库线程异常", [&] {
    if (!settings.enabled) return;
    // The record is loaded by id at this point, so the write-back follows what is on disk after
    // the game has exited. Without a readable record nothing is written.
    auto loaded = instance::load_instance_config(game_dir, instance_id);
    if (!loaded || !loaded->has_value()) return;
    auto guard = lock_library(locks, game_dir);
    if (auto w = sync_write_back(game_dir, **loaded, settings); !w) {
      log::warn(kSyncLogTarget, "退出后自动回写共享同步库失败", {{"error", w.error().to_string()}});
    }
  });
}

}  // namespace launcher_core::sync
