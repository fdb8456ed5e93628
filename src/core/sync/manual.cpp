/*
 * Measures how far the participating instances are from the shared library folder, and closes that
 * gap on request. The preview compares each instance with the library in both directions and only
 * fills counters. The apply runs in two phases: a strategy may first gather data from instances
 * into the library, and only then is the library pulled into each participating instance, so the
 * pull hands out what was just gathered. The overview counts instances and library contents
 * without comparing them. No state is held between calls; each one lists the instances and reads
 * the files afresh.
 */
#include "core/sync/manual.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/instance/config.h"
#include "core/paths.h"
#include "core/sync/library.h"
#include "core/sync/options.h"
#include "core/sync/pull.h"
#include "core/sync/servers.h"

namespace launcher_core::sync {

namespace stdfs = std::filesystem;

size_t shared_servers_count(const stdfs::path& servers_dat) {
  auto list = read_server_list(servers_dat);
  // An empty list and an unreadable file both come out as 0, so a caller cannot tell them apart by
  // this count.
  return list ? list->entries.size() : 0;
}

namespace {

// The sum is formed in 64 bits before it is clamped, so two large 32-bit counts end at the cap
// instead of wrapping round to a small number.
uint32_t sat_add(uint32_t a, uint64_t b) { return saturate_u32(uint64_t{a} + b); }

// Looks at the directory entry itself, so a symbolic link whose target is gone still counts as
// existing.
bool exists_no_follow(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// A library pack that the instance does not hold in the same form.
bool pack_pending(const stdfs::path& lib, const stdfs::path& mine) {
  // Both sides are examined with lstat, so links are judged as links. A pack gone from the library
  // is not pending; one the instance lacks is.
  struct stat ls {}, is {};
  if (::lstat(lib.c_str(), &ls) != 0) return false;
  if (::lstat(mine.c_str(), &is) != 0) return true;
  const bool ld = S_ISDIR(ls.st_mode), id = S_ISDIR(is.st_mode);
  if (ld != id) return true;
  // Two directories count as equal by presence alone, their contents are not compared. The same
  // goes for a library link once the instance has some non-directory entry of that name.
  if (ld || S_ISLNK(ls.st_mode)) return false;
  // Plain files are compared by size and modification time down to the nanosecond, not by content.
  // A copy with the same bytes but another time stamp is therefore still pending.
  return ls.st_size != is.st_size || ls.st_mtim.tv_sec != is.st_mtim.tv_sec || ls.st_mtim.tv_nsec != is.st_mtim.tv_nsec;
}

// Counts the entries of the first list that the second lacks, repeats included: {x, x, y} against
// {y} gives 2. It covers one direction, so callers wanting the full difference call it twice with
// the arguments swapped. The time grows with the product of both lengths.
size_t one_sided(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t n = 0;
  for (const auto& x : a) n += std::find(b.begin(), b.end(), x) == b.end() ? 1 : 0;
  return n;
}

}  // namespace

// The library side is read once before the loop and reused for each instance. A counter whose
// switch is off for an instance stays at its default, so 0 there does not prove that the two sides
// agree.
SyncPreview preview_sync(const stdfs::path& game_dir, const config::SyncSettings& settings) {
  const stdfs::path L = library_folder(game_dir);
  const OptionMap lib_options = read_options_map(L / kOptionsFile);
  const auto lib_resource = list_pack_names(L / "resourcepacks");
  const auto lib_shader = list_pack_names(L / "shaderpacks");
  const auto lib_commands = read_command_history(L / kCommandsFile);

  SyncPreview out;
  // Option keys that are never synced do not count as data, so a library holding nothing but such
  // keys still reports that it has none.
  out.shared_has_data =
      std::any_of(lib_options.begin(), lib_options.end(), [](const auto& kv) { return !is_never_synced(kv.first); }) ||
      shared_servers_count(L / kServersFile) > 0 || !lib_resource.empty() || !lib_shader.empty() ||
      !lib_commands.empty() || is_regular_no_follow(L / kHotbarFile);

  for (const auto& inst : instance::list_instances(game_dir)) {
    if (!is_participating(inst.config)) continue;
    auto dir = paths::instance_dir(game_dir, inst.id);
    if (!dir) continue;
    const stdfs::path& I = *dir;
    const SyncSwitches s = sync_switches_for(settings, inst.config);
    InstanceSyncDiff d;
    d.instance_id = inst.id;
    d.instance_name = inst.config.name;
    if (s.options) {
      const OptionMap mine = read_options_map(I / kOptionsFile);
      size_t n = 0;
      for (const auto& [k, v] : lib_options) {
        if (is_never_synced(k)) continue;
        auto it = mine.find(k);
        // A key the instance lacks counts like one with another value. Keys held only by the
        // instance are not counted, as the loop runs over the library's map.
        if (it == mine.end() || it->second != v) ++n;
      }
      d.options_conflicts = saturate_u32(n);
    }
    if (s.servers) {
      // Adds both directions: with servers A and B in the library and B and C in the instance, A
      // and C are each new to the other side, which gives 2.
      d.servers_diff = sat_add(saturate_u32(count_new_servers(L / kServersFile, I / kServersFile)),
                               count_new_servers(I / kServersFile, L / kServersFile));
    }
    size_t pending = 0;
    if (s.resource_packs) {
      for (const auto& n : lib_resource) pending += pack_pending(L / "resourcepacks" / n, I / "resourcepacks" / n);
    }
    if (s.shader_packs) {
      for (const auto& n : lib_shader) pending += pack_pending(L / "shaderpacks" / n, I / "shaderpacks" / n);
    }
    d.packs_pending = saturate_u32(pending);
    if (s.command_history) {
      const auto mine = read_command_history(I / kCommandsFile);
      d.commands_diff = saturate_u32(one_sided(lib_commands, mine) + one_sided(mine, lib_commands));
    }
    if (s.hotbar) {
      const bool sl = is_regular_following(L / kHotbarFile), il = is_regular_following(I / kHotbarFile);
      // Contents are compared only when both files exist. With one of them missing the answer is
      // true, with both missing it is false.
      d.hotbar_diff = sl && il ? !same_file_content(L / kHotbarFile, I / kHotbarFile) : sl != il;
    }
    const stdfs::path backups = backup_folder(I);
    const std::pair<bool, std::string_view> files[] = {
        {s.options, kOptionsFile}, {s.servers, kServersFile}, {s.hotbar, kHotbarFile}};
    for (const auto& [on, name] : files) {
      // A backup is announced only for a file that is switched on, exists in the instance and has
      // no entry yet in the backup folder. One such file settles the flag, hence the break.
      if (on && is_regular_following(I / name) && !exists_no_follow(backups / name)) {
        d.will_backup_first = true;
        break;
      }
    }
    out.instances.push_back(std::move(d));
  }
  return out;
}

namespace {

Status<SyncError> copy_hotbar_into_library(const stdfs::path& from, const stdfs::path& to) {
  // Replaced as a whole, so a pull reading it meanwhile sees the old or the new snapshot.
  auto bytes = read_whole_file(from);
  // The read can fail, or succeed without a value. The second case is turned into a "no such file"
  // error, so the dereference below always has bytes to work on.
  if (!bytes || !bytes->has_value()) {
    return err(sync_error_with_path(bytes ? std::make_error_code(std::errc::no_such_file_or_directory) : bytes.error(), to));
  }
  if (auto w = fs::atomic::atomic_write(to, **bytes); !w) return err(sync_error_with_path(w.error().source, to));
  return Unit{};
}

Status<SyncError> gather_merge(const stdfs::path& game_dir, const stdfs::path& L,
                               const std::vector<instance::Instance>& members, const config::SyncSettings& settings) {
  // Decided once, before any member is handled. Asked again inside the loop, it would turn false
  // after the first member wrote its options, and the later members could no longer add theirs.
  const bool library_empty = read_options_map(L / kOptionsFile).empty();
  for (const auto& inst : members) {
    auto dir = paths::instance_dir(game_dir, inst.id);
    if (!dir) continue;
    const stdfs::path& I = *dir;
    const SyncSwitches s = sync_switches_for(settings, inst.config);
    if (library_empty && s.options) {
      OptionMap chosen;
      for (const auto& [k, v] : read_options_map(I / kOptionsFile)) {
        const auto c = option_category(k);
        // Keys without a category, or in a category that is switched off, stay out of the library.
        if (c && category_enabled(settings.options_categories, *c)) chosen.emplace(k, v);
      }
      if (!chosen.empty()) {
        if (auto a = append_missing_options(L / kOptionsFile, chosen); !a) return a;
      }
    }
    if (s.servers) {
      if (auto m = merge_servers_file(I / kServersFile, L / kServersFile); !m) {
        return err(SyncError::from_servers(std::move(m).error()));
      }
    }
    if (s.command_history) {
      if (auto m = merge_command_history(I / kCommandsFile, L / kCommandsFile); !m) return err(std::move(m).error());
    }
    // Unlike the options test, this one is repeated for each member: the first member with a
    // regular hotbar file fills the gap, and those after it leave the library's copy alone.
    if (s.hotbar && !is_regular_no_follow(L / kHotbarFile) && is_regular_no_follow(I / kHotbarFile)) {
      if (auto c = copy_hotbar_into_library(I / kHotbarFile, L / kHotbarFile); !c) return c;
    }
  }
  return Unit{};
}

// Takes the source's data by the global settings alone; the per-instance switches are not
// consulted here. The source must be a participating member, so a detached or unknown id ends in
// source_not_found, as does a missing id.
Status<SyncError> gather_from_instance(const stdfs::path& game_dir, const stdfs::path& L,
                                       const std::vector<instance::Instance>& members,
                                       const config::SyncSettings& settings, const std::optional<std::string>& source_id) {
  if (!source_id) return err(SyncError::source_not_found());
  auto found = std::find_if(members.begin(), members.end(), [&](const auto& i) { return i.id == *source_id; });
  if (found == members.end()) return err(SyncError::source_not_found());
  auto dir = paths::instance_dir(game_dir, found->id);
  if (!dir) return err(SyncError::source_not_found());
  const stdfs::path& I = *dir;
  if (settings.options) {
    if (auto m = merge_options_from_instance(L / kOptionsFile, read_options_map(I / kOptionsFile)); !m) {
      return err(std::move(m).error());
    }
  }
  // Without a servers file in the source, the library's list stays as it is instead of being
  // replaced by nothing.
  if (settings.servers && is_regular_following(I / kServersFile)) {
    if (auto r = replace_servers_file(I / kServersFile, L / kServersFile); !r) {
      return err(SyncError::from_servers(std::move(r).error()));
    }
  }
  if (settings.command_history) {
    if (auto w = write_command_history(L / kCommandsFile, read_command_history(I / kCommandsFile)); !w) return w;
  }
  if (settings.hotbar && is_regular_no_follow(I / kHotbarFile)) {
    if (auto c = copy_hotbar_into_library(I / kHotbarFile, L / kHotbarFile); !c) return c;
  }
  return Unit{};
}

}  // namespace

Result<SyncApplyResult, SyncError> apply_sync(const stdfs::path& game_dir, const config::SyncSettings& settings,
                                              SyncStrategy strategy, const std::optional<std::string>& source_id,
                                              const std::function<bool()>& stopping, const FileOps& ops) {
  const stdfs::path L = library_folder(game_dir);
  // The folder must exist before the gather phase, which writes files straight into it.
  if (auto c = create_folder(L); !c) return err(std::move(c).error());
  std::vector<instance::Instance> members;
  for (auto& inst : instance::list_instances(game_dir)) {
    if (is_participating(inst.config)) members.push_back(std::move(inst));
  }
  // OverwriteFromShared matches neither branch and keeps this success value, so it goes directly
  // to the pull with the library unchanged.
  Status<SyncError> gathered = Unit{};
  if (strategy == SyncStrategy::Merge) gathered = gather_merge(game_dir, L, members, settings);
  if (strategy == SyncStrategy::PullFromInstance) gathered = gather_from_instance(game_dir, L, members, settings, source_id);
  if (!gathered) return err(std::move(gathered).error());

  // Merge pulls without overwriting; the other two strategies let the library win.
  const bool overwrite = strategy != SyncStrategy::Merge;
  SyncApplyResult total;
  for (const auto& inst : members) {
    auto dir = paths::instance_dir(game_dir, inst.id);
    if (!dir) continue;
    auto r = sync_pull_into_instance(L, *dir, sync_switches_for(settings, inst.config), overwrite, stopping, ops);
    // The first failing instance ends the run. Instances handled before it keep their changes, and
    // the totals collected so far are dropped with the error.
    if (!r) return err(std::move(r).error());
    total.backups_created += r->backups_created;
    total.options_written += r->options_written;
    total.servers_merged += r->servers_merged;
    total.packs_synced += r->packs_synced;
    total.commands_merged += r->commands_merged;
    total.hotbars_synced += r->hotbar_synced;
    // Backups alone do not make an instance count as updated; some synced item must have been
    // written as well.
    if (r->options_written || r->servers_merged || r->packs_synced || r->commands_merged || r->hotbar_synced) {
      ++total.updated_instances;
    }
  }
  return total;
}

SyncOverview sync_overview(const stdfs::path& game_dir) {
  SyncOverview o;
  for (const auto& inst : instance::list_instances(game_dir)) {
    // The order decides: an instance that is linked and also has sync disabled counts as linked,
    // so the three counters never overlap and add up to the number of listed instances.
    if (inst.config.link) ++o.linked_instances;
    else if (inst.config.overrides.sync_disabled) ++o.detached_instances;
    else ++o.participating_instances;
  }
  const stdfs::path L = library_folder(game_dir);
  const OptionMap options = read_options_map(L / kOptionsFile);
  o.shared_options_keys = saturate_u32(
      std::count_if(options.begin(), options.end(), [](const auto& kv) { return !is_never_synced(kv.first); }));
  o.shared_servers = saturate_u32(shared_servers_count(L / kServersFile));
  o.shared_resource_packs = saturate_u32(list_pack_names(L / "resourcepacks").size());
  o.shared_shader_packs = saturate_u32(list_pack_names(L / "shaderpacks").size());
  o.shared_commands = saturate_u32(read_command_history(L / kCommandsFile).size());
  struct stat st {};
  const stdfs::path hotbar = L / kHotbarFile;
  // The size is set only for a regular file, not for a link to one; otherwise the optional stays
  // empty.
  if (::lstat(hotbar.c_str(), &st) == 0 && S_ISREG(st.st_mode)) o.shared_hotbar_bytes = static_cast<double>(st.st_size);
  return o;
}

}  // namespace launcher_core::sync
