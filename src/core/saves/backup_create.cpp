#include "core/saves/backup_create.h"

#include <zip.h>

#include <algorithm>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/redact.h"
#include "core/saves/level.h"
#include "core/saves/restore.h"
#include "core/text/unicode.h"

namespace launcher_core::saves {

namespace {

constexpr std::string_view kCreateLogTarget = "launcher_core::saves::backups";
constexpr size_t kZipReadBuffer = 262144;
constexpr uint64_t kZip64From = 4294967295ull;
// A symbolic link as archivers on this platform store it: Unix mode 0120777 in the upper half of
// the external attributes, the link's target text as the entry's data.
constexpr zip_uint32_t kZipLinkAttributes = 0120777u << 16;
// The note on the top folder's entry: this prefix, then the reason's wire name.
constexpr std::string_view kBackupNotePrefix = "orvi-backup reason=";

// Shared by the file sources of one archive: the first failure a source met, the progress count.
struct ZipWriteState {
  const BackupHooks* hooks = nullptr;
  std::vector<char> buffer = std::vector<char>(kZipReadBuffer, '\0');
  std::optional<BackupError> failure;
  uint64_t done = 0;
  uint64_t total = 0;
};

// One world file as a libzip source: opened only when the archive is written (so the cancel
// check runs before every file), read through the shared buffer, progress on close.
struct ZipFileFeed {
  ZipWriteState* state = nullptr;
  std::filesystem::path path;
  uint64_t listed_size = 0;
  FILE* file = nullptr;
  zip_error_t error{};
};

zip_int64_t zip_feed_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* feed = static_cast<ZipFileFeed*>(user);
  ZipWriteState& st = *feed->state;
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      if (st.hooks->cancelled && st.hooks->cancelled()) {
        st.failure = BackupError::cancelled();
        zip_error_set(&feed->error, ZIP_ER_CANCELLED, 0);
        return -1;
      }
      feed->file = std::fopen(feed->path.c_str(), "rb");
      if (!feed->file) {
        st.failure = BackupError::io(feed->path, std::error_code(errno, std::generic_category()));
        zip_error_set(&feed->error, ZIP_ER_OPEN, errno);
        return -1;
      }
      return 0;
    case ZIP_SOURCE_READ: {
      const size_t want = std::min<size_t>(len, st.buffer.size());
      const size_t n = std::fread(st.buffer.data(), 1, want, feed->file);
      if (n < want && std::ferror(feed->file)) {
        st.failure = BackupError::io(feed->path, std::error_code(errno, std::generic_category()));
        zip_error_set(&feed->error, ZIP_ER_READ, errno);
        return -1;
      }
      std::memcpy(data, st.buffer.data(), n);
      st.done += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      if (feed->file) std::fclose(feed->file);
      feed->file = nullptr;
      if (st.hooks->progress) st.hooks->progress(static_cast<double>(st.done), static_cast<double>(st.total));
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* zst = static_cast<zip_stat_t*>(data);
      zip_stat_init(zst);
      zst->size = feed->listed_size;
      zst->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&feed->error, data, len);
    case ZIP_SOURCE_FREE:
      if (feed->file) std::fclose(feed->file);
      zip_error_fini(&feed->error);
      delete feed;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&feed->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

BackupError zip_write_failure(const zip_error_t* ze, const std::filesystem::path& part) {
  const int code = zip_error_code_zip(ze);
  if (code == ZIP_ER_WRITE || code == ZIP_ER_TMPOPEN || code == ZIP_ER_RENAME || code == ZIP_ER_CLOSE ||
      code == ZIP_ER_OPEN) {
    const int sys = zip_error_code_system(ze);
    return BackupError::io(part, std::error_code(sys ? sys : EIO, std::generic_category()));
  }
  return BackupError::corrupt(zip_error_strerror(const_cast<zip_error_t*>(ze)));
}

std::string reason_text(BackupReason r) {
  std::string t = json::to_json(r);
  return t.size() >= 2 ? t.substr(1, t.size() - 2) : t;
}

uint64_t clock_ms(const BackupHooks& hooks) { return hooks.now_ms ? hooks.now_ms() : redact::now_unix_ms(); }

}  // namespace

Result<std::filesystem::path, BackupError> world_dir_checked(const std::filesystem::path& game_dir,
                                                             std::string_view folder) {
  auto name = paths::push_safe_segment(folder);
  if (!name) return err(BackupError::unsafe(name.error()));
  if (!world_folder_wanted(folder)) return err(BackupError::world_not_found());
  auto dir = game_dir / "saves" / std::string(folder);
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(dir, ec))) return err(BackupError::world_not_found());
  return dir;
}

std::string backup_note(BackupReason reason) { return std::string(kBackupNotePrefix) + reason_text(reason); }

std::optional<BackupReason> reason_of_note(std::string_view note) {
  if (!note.starts_with(kBackupNotePrefix)) return std::nullopt;
  auto reason = json::from_json<BackupReason>("\"" + std::string(note.substr(kBackupNotePrefix.size())) + "\"");
  if (!reason) return std::nullopt;
  return reason.value();
}

Result<uint64_t, BackupError> write_world_zip(const std::filesystem::path& part_path, std::string_view folder,
                                              const std::vector<WorldFile>& files, BackupReason reason,
                                              const BackupHooks& hooks, uint64_t total_bytes) {
  int zerr = 0;
  zip_t* archive = zip_open(part_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (!archive) return err(BackupError::io(part_path, std::error_code(errno ? errno : EIO, std::generic_category())));
  ZipWriteState state;
  state.hooks = &hooks;
  state.total = total_bytes;
  auto give_up = [&](BackupError e) -> Result<uint64_t, BackupError> {
    zip_discard(archive);
    return err(std::move(e));
  };
  const std::string top(folder);
  if (zip_dir_add(archive, top.c_str(), ZIP_FL_ENC_UTF_8) < 0) return give_up(BackupError::corrupt(zip_strerror(archive)));
  // The top folder's own note says why the backup was made, so a zip found without its index
  // entry is listed for what it is.
  const std::string note = backup_note(reason);
  if (zip_file_set_dostime(archive, 0, 0, 0x21, 0) < 0 ||
      zip_file_set_comment(archive, 0, note.data(), static_cast<zip_uint16_t>(note.size()), ZIP_FL_ENC_UTF_8) < 0) {
    return give_up(BackupError::corrupt(zip_strerror(archive)));
  }
  for (const auto& f : files) {
    const std::string name = top + "/" + f.rel_path;
    // A name that is not UTF-8 keeps its own bytes and goes in without the UTF-8 flag; entries
    // made on this host say so, and the restore takes such a name back byte for byte.
    const zip_flags_t name_flags = text::is_valid_utf8(name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
    if (f.folder) {
      const zip_int64_t dir = zip_dir_add(archive, name.c_str(), name_flags);
      if (dir < 0 || zip_file_set_dostime(archive, static_cast<zip_uint64_t>(dir), 0, 0x21, 0) < 0) {
        return give_up(BackupError::corrupt(zip_strerror(archive)));
      }
      continue;
    }
    zip_source_t* src = nullptr;
    if (f.link_target) {
      src = zip_source_buffer(archive, f.link_target->data(), f.link_target->size(), 0);
      if (!src) return give_up(BackupError::corrupt(zip_strerror(archive)));
    } else {
      auto* feed = new ZipFileFeed{&state, f.path, f.size, nullptr, {}};
      zip_error_init(&feed->error);
      zip_error_t ze;
      zip_error_init(&ze);
      src = zip_source_function_create(zip_feed_callback, feed, &ze);
      if (!src) {
        zip_error_fini(&feed->error);
        delete feed;
        BackupError e = BackupError::corrupt(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return give_up(std::move(e));
      }
      zip_error_fini(&ze);
    }
    const zip_int64_t idx = zip_file_add(archive, name.c_str(), src, name_flags | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(src);
      return give_up(BackupError::corrupt(zip_strerror(archive)));
    }
    const auto index = static_cast<zip_uint64_t>(idx);
    const bool link = f.link_target.has_value();
    if (zip_set_file_compression(archive, index, link ? ZIP_CM_STORE : ZIP_CM_DEFLATE, link ? 0 : 1) < 0 ||
        zip_file_set_dostime(archive, index, 0, 0x21, 0) < 0 ||
        (link && zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, kZipLinkAttributes) < 0)) {
      return give_up(BackupError::corrupt(zip_strerror(archive)));
    }
    (void)kZip64From;  // libzip writes the large-file extension from the listed size in the stat
  }
  if (zip_close(archive) < 0) {
    BackupError e = state.failure ? *state.failure : zip_write_failure(zip_get_error(archive), part_path);
    zip_discard(archive);
    return err(std::move(e));
  }
  if (state.failure) return err(*state.failure);
  // zip_close wrote and renamed the file; make it durable before it is renamed into place.
  FILE* out = std::fopen(part_path.c_str(), "rb+");
  if (!out) return err(BackupError::io(part_path, std::error_code(errno, std::generic_category())));
  const int synced = ::fsync(fileno(out));
  std::fclose(out);
  if (synced != 0) return err(BackupError::io(part_path, std::error_code(errno, std::generic_category())));
  std::error_code ec;
  const auto size = std::filesystem::file_size(part_path, ec);
  return ec ? 0 : size;
}

bool has_backup_with(const std::vector<BackupEntry>& entries, const std::filesystem::path& base,
                     std::string_view folder, const Fingerprint& fingerprint) {
  for (const auto& e : entries) {
    if (!(e.fingerprint == fingerprint)) continue;
    auto zip = backup_zip_path(base, folder, e.id);
    if (zip && regular_file_at(zip.value())) return true;
  }
  return false;
}

namespace {

// The automatic backups beyond the keep count, oldest first out, once the new backup is in place.
// The zips go before the index forgets them: a stop in between leaves entries without a zip (never
// listed, pruned again next time), never a zip that nothing lists. Failures are logged: the new
// backup is made whatever happens here.
void prune_automatic_backups(const BackupRequest& rq, BackupIndex& index) {
  WorldIndex& wi = index[rq.folder];
  std::vector<std::pair<double, std::string>> automatic;
  for (const auto& e : wi.entries) {
    if (e.reason == BackupReason::AfterPlay || e.reason == BackupReason::BeforePlay) automatic.emplace_back(e.at, e.id);
  }
  std::stable_sort(automatic.begin(), automatic.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.first, b.first) == std::strong_ordering::greater;
  });
  std::vector<std::string> doomed;
  for (size_t i = std::max<uint32_t>(rq.keep, 1); i < automatic.size(); ++i) doomed.push_back(automatic[i].second);
  if (doomed.empty()) return;
  for (const auto& old : doomed) {
    auto zip = backup_zip_path(rq.base, rq.folder, old);
    if (!zip) {
      log::warn(kCreateLogTarget, "删旧备份失败", {{"error", zip.error().to_string()}, {"file", old}});
      continue;
    }
    std::error_code rec;
    std::filesystem::remove(zip.value(), rec);
    if (rec && !fs::is_not_found_error(rec)) {
      log::warn(kCreateLogTarget, "删旧备份失败", {{"error", rec.message()}, {"file", fs::display_path(zip.value())}});
    }
  }
  std::erase_if(wi.entries, [&](const BackupEntry& e) { return std::ranges::find(doomed, e.id) != doomed.end(); });
  if (auto saved = save_world_index(rq.base, index); !saved) {
    log::warn(kCreateLogTarget, "删旧备份后保存备份记录失败", {{"error", saved.error().to_string()}});
  }
}

// What the written zip holds, read back from it, once it passes the check a restore makes of it
// (its folder entries within the archive entry limit): only such a backup is made.
Result<BackupBudget, BackupError> restorable_budget(const std::filesystem::path& zip, const BackupHooks& hooks) {
  auto contents = backup_contents(zip);
  if (!contents) return err(contents.error());
  const BackupBudget budget{contents->files, contents->unpacked_bytes};
  if (auto ok = check_backup_declares_a_world(zip, contents->count, contents->files, contents->unpacked_bytes, budget,
                                              hooks.entry_limit);
      !ok) {
    if (ok.error().kind != BackupError::Kind::Corrupt) return err(ok.error());
    return err(BackupError::corrupt("做出的备份恢复不了，没有留下：" + ok.error().text));
  }
  return budget;
}

}  // namespace

Result<BackupInfo, BackupError> create_backup(const BackupRequest& rq, const BackupHooks& hooks) {
  if (auto rec = recover_from_restore_marker(rq.game_dir, rq.base, nullptr, hooks.quitting, hooks.set_aside); !rec)
    return err(rec.error());
  sweep_backup_leftovers(rq.base);
  auto world = world_dir_checked(rq.game_dir, rq.folder);
  if (!world) return err(world.error());
  if (rq.require_level_dat && !regular_file_at(world.value() / "level.dat")) return err(BackupError::world_not_found());
  auto files = world_files(world.value(), hooks.walk_stop());
  if (!files) return err(files.error());
  const Fingerprint fp = fingerprint_of_files(files.value());
  std::string id = std::to_string(clock_ms(hooks));
  auto dir = world_backups_dir(rq.base, rq.folder);
  if (!dir) return err(dir.error());
  std::error_code ec;
  std::filesystem::create_directories(dir.value(), ec);
  if (ec) return err(BackupError::io(dir.value(), ec));
  for (;;) {
    std::error_code sec;
    (void)std::filesystem::status(dir.value() / (id + ".zip"), sec);
    if (sec) break;
    id += "a";
  }
  const auto final_path = dir.value() / (id + ".zip");
  const auto part_path = dir.value() / (id + ".zip.part");
  auto size = write_world_zip(part_path, rq.folder, files.value(), rq.reason, hooks, fp.bytes);
  if (!size) {
    std::error_code rec;
    if (!std::filesystem::remove(part_path, rec) || rec) {
      log::debug(kCreateLogTarget, "清理没写完的备份失败", {{"cleanup", rec ? rec.message() : "not found"}});
    }
    return err(size.error());
  }
  // Only a backup that can be restored is made; the index records what its zip, read back, holds.
  auto budget = restorable_budget(part_path, hooks);
  if (!budget) {
    std::error_code rec;
    std::filesystem::remove(part_path, rec);
    return err(budget.error());
  }
  auto stop_here = [&](std::string_view step) { return hooks.checkpoint && !hooks.checkpoint(step); };
  if (stop_here("written")) return err(BackupError::cancelled());

  const BackupEntry entry{id, static_cast<double>(clock_ms(hooks)), rq.reason, size.value(), fp, budget.value()};
  BackupIndex index = load_world_index(rq.base);
  index[rq.folder].entries.push_back(entry);
  // The one step that makes the backup: the index lists the whole archive. Before it the sweep
  // deletes the ".zip.part", after it the sweep finishes the rename. Nothing is pruned before: a
  // backup that fails here, or a stop, leaves every older backup as it was.
  if (auto saved = save_world_index(rq.base, index); !saved) {
    std::error_code rec;
    std::filesystem::remove(part_path, rec);
    return err(saved.error());
  }
  if (stop_here("indexed")) return err(BackupError::cancelled());
  std::filesystem::rename(part_path, final_path, ec);
  if (ec) return err(BackupError::io(final_path, ec));
  if (stop_here("renamed")) return err(BackupError::cancelled());
  prune_automatic_backups(rq, index);
  log::info(kCreateLogTarget, "世界备份好了",
            {{"folder", rq.folder}, {"reason", reason_text(rq.reason)}, {"size", std::to_string(entry.size)}});
  return BackupInfo{entry.id, entry.at, entry.reason, static_cast<double>(entry.size)};
}

Result<BackupDecision, BackupError> automatic_backup_decision(const std::filesystem::path& game_dir,
                                                              const std::filesystem::path& base, std::string_view folder,
                                                              const std::function<bool()>& stopping) {
  auto world = world_dir_checked(game_dir, folder);
  if (!world) return err(world.error());
  if (!regular_file_at(world.value() / "level.dat")) return err(BackupError::world_not_found());
  auto fp = world_fingerprint(world.value(), stopping);
  if (!fp) return err(fp.error());
  const BackupIndex index = load_world_index(base);
  const bool large = fp->bytes > kLargeWorldBytes;
  auto it = index.find(std::string(folder));
  if (it == index.end()) {
    return large ? BackupDecision{BackupDecision::Kind::Ask, fp->bytes} : BackupDecision{};
  }
  if (has_backup_with(it->second.entries, base, folder, fp.value())) return BackupDecision{BackupDecision::Kind::Unchanged};
  if (!large) return BackupDecision{};
  if (!it->second.auto_large) return BackupDecision{BackupDecision::Kind::Ask, fp->bytes};
  return *it->second.auto_large ? BackupDecision{} : BackupDecision{BackupDecision::Kind::Skip};
}

}  // namespace launcher_core::saves
