// The automatic sync around a launch: the pull of the library into an instance (also the push
// phase of a manual sync) and the write-back of an instance's changes after a normal exit. The
// pull only adds and updates (unless told to overwrite the server list), backs up each of the
// instance's options.txt, servers.dat and hotbar.nbt once before it first rewrites it, and takes
// out only packs it placed itself. Blocking file work: run it on the blocking pool; `stopping`
// (asked while a placed pack is removed) fails the pull once it answers true, before the record
// of placed packs is rewritten.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/result.h"
#include "core/config/settings.h"
#include "core/instance/config.h"
#include "core/sync/errors.h"
#include "core/sync/library.h"
#include "core/sync/packs.h"

namespace launcher_core::sync {

inline constexpr std::string_view kSyncLogTarget = "launcher_app_lib::sync";

struct PullReport {
  uint32_t backups_created = 0;
  uint32_t options_written = 0;
  uint32_t servers_merged = 0;
  uint32_t packs_synced = 0;
  uint32_t commands_merged = 0;
  uint32_t hotbar_synced = 0;
  bool operator==(const PullReport&) const = default;
};

uint32_t saturate_u32(uint64_t n);

Result<PullReport, SyncError> sync_pull_into_instance(const std::filesystem::path& library,
                                                      const std::filesystem::path& instance_dir,
                                                      const SyncSwitches& switches, bool overwrite_servers,
                                                      const std::function<bool()>& stopping,
                                                      const FileOps& ops = FileOps::real());

// The pre-launch step: does nothing unless `settings.enabled`, the instance participates, the
// library folder exists and the id forms a folder; otherwise pulls (servers merged, not
// replaced). Holds the game directory's library lock (when `locks` is set) for the whole pull.
// Never fails: a failure is logged ("启动前自动跨实例同步失败，照常启动") and the launch goes on.
void sync_before_launch(const std::filesystem::path& game_dir, const instance::Instance& instance,
                        const config::SyncSettings& settings, LibraryLocks* locks,
                        const std::function<bool()>& stopping);

// The write-back itself (after the gates): gives the first failure.
Status<SyncError> sync_write_back(const std::filesystem::path& game_dir, const instance::Instance& instance,
                                  const config::SyncSettings& settings);
// The post-exit step, for a run whose game exited with code 0: loads the record of `instance_id`
// afresh (none: nothing happens) and writes back under the library lock. Never fails: a failure
// is logged ("退出后自动回写共享同步库失败").
void sync_after_exit(const std::filesystem::path& game_dir, std::string_view instance_id,
                     const config::SyncSettings& settings, LibraryLocks* locks);

}  // namespace launcher_core::sync
