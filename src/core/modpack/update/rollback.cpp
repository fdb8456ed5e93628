#include "core/modpack/update/rollback.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "core/content/commit.h"
#include "core/content/journal.h"
#include "core/content/store.h"
#include "core/content/timeline.h"
#include "core/fs/atomic.h"
#include "core/fs/temp_files.h"
#include "core/fs/read_file.h"
#include "core/fs/sha1.h"
#include "core/kill_point.h"
#include "core/instance/naming.h"
#include "core/instance/overrides.h"
#include "core/instance/patches.h"
#include "core/paths.h"
#include "core/redact.h"
#include "core/text/unicode.h"

namespace launcher_core::modpack::update {

namespace {

constexpr std::string_view kRollbackLog = "launcher_core::modpack::update";

bool undo_is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && !ec;
}

void undo_remove_if_file(const std::filesystem::path& p) {
  if (!undo_is_file(p)) return;
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

Result<std::filesystem::path, ModpackError> undo_join(const std::filesystem::path& dir, std::string_view rel) {
  // An update never touches the launcher's folders nor the worlds, so a record naming them is not ours.
  if (is_launcher_owned_pack_path(pack_file_key(rel)))
    return err(ModpackError::rejected("回滚记录里有不属于整合包的路径：" + std::string(rel)));
  auto joined = paths::join_relative_safe(dir, rel);
  if (!joined) return err(ModpackError::from_unsafe_path(std::move(joined).error()));
  return std::move(joined).value();
}

// What a kill leaves beside the files an update or a rollback was writing: a copy out of the
// store cut short leaves "<stem>.part-<32 hex>" beside its target, a copy through the atomic writer
// (an instance on a disk of its own) its temporary file. Only those of the record's own files go
// (`written`: every file the record names; `restored`: those the store brings back), each folder
// listed once however many of them it holds.
void remove_cut_writes(const std::vector<std::filesystem::path>& written, const std::vector<std::filesystem::path>& restored) {
  fs::atomic::sweep_temp_files_for(written);
  std::map<std::filesystem::path, std::set<std::string>> prefixes;
  for (const auto& t : restored) prefixes[t.parent_path()].insert(t.stem().string() + ".part-");
  for (const auto& [folder, wanted] : prefixes) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (name.size() <= 32) continue;
      if (!wanted.contains(name.substr(0, name.size() - 32))) continue;
      if (!std::all_of(name.end() - 32, name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        continue;
      undo_remove_if_file(it->path());
    }
  }
}

// The marker's text (a time and a version), or nothing when the file cannot be what we wrote: a
// special file, or far larger than a marker, is never read.
std::string read_small_file(const std::filesystem::path& p) {
  auto bytes = fs::read_regular_file(p, 64 << 10, fs::LastLink::Follow);
  return bytes ? std::move(bytes).value() : std::string();
}

}  // namespace

std::filesystem::path pack_update_marker_path(const std::filesystem::path& instance_dir) {
  return instance_dir / "Orvi" / "pack-update-applying";
}

std::string pack_update_marker_text(const PackRollbackRecord& record) {
  return json::to_json(record.created_at) + "\n" + record.to_pack_version + "\n";
}

Status<ModpackError> check_pack_undo(const std::filesystem::path& game_root, const std::filesystem::path& instance_dir,
                                     const PackRollbackRecord& record) {
  const auto store = content::store::store_for_game_dir(game_root);
  for (const auto& f : record.restored_files) {
    ORVI_TRY(full, undo_join(instance_dir, f.path));
    (void)full;
    if (!content::store::has_object(store, f.sha1))
      return err(ModpackError::invalid("回滚所需的旧文件缓存已缺失（" + f.path + "），无法完整回滚"));
  }
  for (const auto& f : record.added_files) {
    ORVI_TRY(full, undo_join(instance_dir, f.path));
    (void)full;
  }
  return ok_unit();
}

Result<UndoCounts, ModpackError> undo_pack_update(const std::filesystem::path& game_root, const std::string& instance_id,
                                                  const std::filesystem::path& instance_dir,
                                                  const PackRollbackRecord& record, const FilePhaseKill& kill) {
  const auto stop = [&](std::string_view step) { return kill && kill(step); };
  const auto stopped = [] { return ModpackError::invalid("回滚在这一步停下了"); };
  if (auto checked = check_pack_undo(game_root, instance_dir, record); !checked) return err(std::move(checked).error());
  const auto store = content::store::store_for_game_dir(game_root);
  {
    std::vector<std::filesystem::path> written, restored;
    for (const auto& f : record.added_files) {
      ORVI_TRY(full, undo_join(instance_dir, f.path));
      written.push_back(std::move(full));
    }
    for (const auto& f : record.restored_files) {
      ORVI_TRY(full, undo_join(instance_dir, f.path));
      written.push_back(full);
      restored.push_back(std::move(full));
    }
    remove_cut_writes(written, restored);
  }
  UndoCounts counts;
  // The store takes the file by a move, so the move is the removal; a file already gone is done.
  for (const auto& f : record.added_files) {
    ORVI_TRY(full, undo_join(instance_dir, f.path));
    if (!undo_is_file(full)) continue;
    auto put = content::store::store_put_file(store, full);
    if (!put) {
      if (!undo_is_file(full)) {
        ++counts.removed;
        continue;
      }
      return err(ModpackError::io(full, put.error().code));
    }
    if (undo_is_file(full)) {
      std::error_code ec;
      std::filesystem::remove(full, ec);
      if (ec && ec != std::errc::no_such_file_or_directory) return err(ModpackError::io(full, ec));
    }
    ++counts.removed;
    if (stop("away")) return err(stopped());
  }
  for (const auto& f : record.restored_files) {
    ORVI_TRY(full, undo_join(instance_dir, f.path));
    // What stands there now and differs (a config edited after the update) is kept in the store.
    if (undo_is_file(full)) {
      auto now = fs::sha1_file(full);
      if (!now) return err(ModpackError::io(full, now.error()));
      if (!fs::same_digest(now.value(), f.sha1)) {
        if (auto kept = content::store::store_put_expecting(store, full, now.value()); !kept)
          return err(ModpackError::io(full, kept.error().code));
      }
    }
    std::error_code ec;
    std::filesystem::create_directories(full.parent_path(), ec);
    if (ec) return err(ModpackError::io(full.parent_path(), ec));
    if (auto restored = content::store::store_restore_object(store, f.sha1, full); !restored)
      return err(ModpackError::io(full, restored.error().code));
    ++counts.restored;
    pause_at_test_step("ORVI_TEST_PACK_UNDO_PAUSE_MS");
    if (stop("back")) return err(stopped());
  }
  if (record.prev_origin) {
    if (auto w = write_pack_origin(instance_dir, *record.prev_origin); !w) return err(std::move(w).error());
  } else {
    undo_remove_if_file(pack_origin_path(instance_dir));
  }
  if (stop("origin")) return err(stopped());
  if (record.prev_patches) {
    if (auto w = instance::write_instance_patches(instance_dir, *record.prev_patches); !w)
      return err(ModpackError::from_write(std::move(w).error()));
  } else {
    undo_remove_if_file(instance_dir / "Orvi" / "patches.json");
  }
  if (stop("patches")) return err(stopped());
  auto config_path = instance::instance_config_path(game_root, instance_id);
  if (!config_path) return err(ModpackError::from_instance(instance::InstanceError::unsafe_path(config_path.error())));
  auto config = instance::read_instance_config(config_path.value());
  if (!config) return err(ModpackError::from_instance(instance::InstanceError::read_failed(std::move(config).error())));
  if (auto& c = config.value()) {
    c->game_version = record.prev_game_version;
    c->loader = record.prev_loader;
    c->version_id = record.prev_version_id;
    c->source = record.prev_source;
    c->recommended_memory_mb = record.prev_recommended_memory_mb;
    std::string name = redact::take_chars(text::trim(c->name), 64);
    if (!name.empty()) c->name = std::move(name);
    c->overrides = instance::normalize_instance_overrides(std::move(c->overrides));
    c->group = instance::normalize_group_name(c->group);
    if (auto w = instance::write_instance_config(config_path.value(), *c); !w)
      return err(ModpackError::from_instance(instance::InstanceError::write_failed(std::move(w).error())));
  }
  if (stop("instance")) return err(stopped());
  undo_remove_if_file(pack_rollback_path(instance_dir));
  if (stop("record")) return err(stopped());
  undo_remove_if_file(pack_update_marker_path(instance_dir));
  return counts;
}

Result<PackRollbackOutcome, ModpackError> rollback_pack_update(const std::filesystem::path& game_root,
                                                               const instance::Instance& instance,
                                                               const Clock& clock, const FilePhaseKill& kill) {
  if (instance.config.link) return err(ModpackError::invalid("外部关联实例不支持回滚整合包更新"));
  auto dir = paths::instance_dir(game_root, instance.id);
  if (!dir) return err(ModpackError::from_unsafe_path(std::move(dir).error()));
  const auto instance_dir = std::move(dir).value();
  ORVI_TRY(record, read_pack_rollback(instance_dir));
  if (!record) return err(ModpackError::invalid("这个实例没有可回滚的整合包更新记录"));
  const content::ContentPaths cp{instance_dir, game_root / ".qorn-store", instance_dir};
  content::FileHashes hashes;
  auto before = content::timeline::timeline_capture_before(cp, hashes, clock);
  if (auto checked = check_pack_undo(game_root, instance_dir, *record); !checked) return err(std::move(checked).error());
  const std::string summary = "回滚整合包至 " + record->from_pack_version;
  // The node is noted before anything moves, as the journalled changes note theirs: a rollback
  // the start-up settle finishes still gets it (a note whose change never came adds no node).
  const auto note = content::timeline_pending_path(instance_dir);
  content::write_pending_timeline_node(instance_dir, {summary, before, std::nullopt, std::nullopt});
  const auto drop_note = [&note] {
    std::error_code ec;
    std::filesystem::remove(note, ec);
  };
  if (kill && kill("note")) return err(ModpackError::invalid("回滚在这一步停下了"));
  // The same marker as the update's: a rollback cut short is finished by the start-up settle.
  if (auto marked = fs::atomic::atomic_write(pack_update_marker_path(instance_dir), pack_update_marker_text(*record));
      !marked) {
    drop_note();
    return err(ModpackError::from_write(std::move(marked).error()));
  }
  if (kill && kill("marker")) return err(ModpackError::invalid("回滚在这一步停下了"));
  auto undone = undo_pack_update(game_root, instance.id, instance_dir, *record, kill);
  if (!undone) {
    if (!undo_is_file(pack_update_marker_path(instance_dir))) drop_note();  // the settle has nothing to finish
    return err(std::move(undone).error());
  }
  const auto counts = undone.value();
  if (kill && kill("undone")) return err(ModpackError::invalid("回滚在这一步停下了"));
  content::timeline::timeline_record_after_change(cp, hashes, before, summary, clock);
  drop_note();
  log::info(kRollbackLog, "整合包更新已一键无损回滚",
            {{"instance", instance.id}, {"restored_version", record->from_pack_version},
             {"reverted_from", record->to_pack_version}, {"restored_files", std::to_string(counts.restored)},
             {"removed_files", std::to_string(counts.removed)}});
  return PackRollbackOutcome{instance.id, record->from_pack_version, record->to_pack_version, counts.restored,
                             counts.removed};
}

std::vector<std::filesystem::path> instances_with_unfinished_pack_update(const std::filesystem::path& game_root) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(game_root / "instances", ec);
  if (ec) return out;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (undo_is_file(pack_update_marker_path(it->path()))) out.push_back(it->path());
  }
  return out;
}

bool settle_unfinished_pack_update(const std::filesystem::path& game_root, const std::filesystem::path& instance_dir,
                                   const std::function<bool()>& stopping) {
  const auto marker = pack_update_marker_path(instance_dir);
  if (!undo_is_file(marker)) return false;
  const std::string id = text::from_utf8_lossy(instance_dir.filename().string());
  const std::string names = read_small_file(marker);
  auto record = read_pack_rollback(instance_dir);
  if (!record) {
    log::warn(kRollbackLog, "上次没更新完的整合包读不了回滚记录", {{"instance", id}, {"error", record.error().to_string()}});
    return false;
  }
  // The marker names the record it was written for; another (older) record means nothing changed.
  if (!record.value() || pack_update_marker_text(*record.value()) != names) {
    undo_remove_if_file(marker);
    return false;
  }
  // An update cut before its marker went had noted its node: its files go back, and its node with them.
  const auto note = content::timeline_pending_path(instance_dir);
  if (auto noted = content::read_pending_timeline_node(instance_dir); noted && noted->summary.starts_with(kPackUpdateSummary)) {
    std::error_code ec;
    std::filesystem::remove(note, ec);
  }
  // A quit stops it between files: the marker stays, and the next start runs the rest.
  const auto quit = [&stopping](std::string_view) { return stopping && stopping(); };
  auto undone = undo_pack_update(game_root, id, instance_dir, *record.value(), quit);
  if (!undone && stopping && stopping()) {
    log::info(kRollbackLog, "退出时上次没更新完的整合包还没回滚完，下次启动接着回滚", {{"instance", id}});
    return false;
  }
  if (!undone) {
    log::warn(kRollbackLog, "上次没更新完的整合包回滚失败", {{"instance", id}, {"error", undone.error().to_string()}});
    return false;
  }
  log::info(kRollbackLog, "上次没更新完的整合包已回滚到更新前", {{"instance", id}});
  // A rollback cut short noted its node before it began: recorded now that its files are back.
  content::FileHashes hashes;
  content::settle_pending_timeline_node({instance_dir, game_root / ".qorn-store", instance_dir}, hashes);
  return true;
}

uint32_t settle_unfinished_pack_updates(const std::filesystem::path& game_root) {
  uint32_t settled = 0;
  for (const auto& dir : instances_with_unfinished_pack_update(game_root))
    if (settle_unfinished_pack_update(game_root, dir)) ++settled;
  return settled;
}

}  // namespace launcher_core::modpack::update
