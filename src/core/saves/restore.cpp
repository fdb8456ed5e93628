#include "core/saves/restore.h"

#include <zip.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/fs/read_file.h"
#include "core/paths.h"
#include "core/saves/level.h"

namespace launcher_core::saves {

namespace {

constexpr std::string_view kRestoreLogTarget = "launcher_core::saves::restore";
constexpr size_t kRestoreReadBuffer = 262144;
constexpr size_t kRestoreWriteBuffer = 8192;

bool restore_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec)) && !ec;
}

BackupStatus remove_tree(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove_all(p, ec);  // removes links, never what they point at
  if (ec && !fs::is_not_found_error(ec)) return err(BackupError::io(p, ec));
  return {};
}

BackupStatus remove_marker(const std::filesystem::path& marker) {
  std::error_code ec;
  std::filesystem::remove(marker, ec);
  if (ec && !fs::is_not_found_error(ec)) return err(BackupError::io(marker, ec));
  return {};
}

// A marker that does not parse names no world. When a moved-aside world is waiting beside the
// worlds, deleting the marker could lose it: the marker stays and the player is told.
BackupStatus settle_unreadable_marker(const std::filesystem::path& game_dir, const std::string& why) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(saves_path(game_dir), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(std::string(kOwnFolderPrefix) + "old-")) {
      log::error(kRestoreLogTarget, "恢复记号读不懂，旁边还有挪开的世界，先不删", {{"error", why}});
      return err(BackupError::corrupt("恢复记号读不懂：" + fs::display_path(restore_marker_path(game_dir))));
    }
  }
  log::error(kRestoreLogTarget, "恢复记号读不懂，删掉", {{"error", why}});
  return remove_marker(restore_marker_path(game_dir));
}

bool zip_entry_is_link(zip_t* archive, zip_uint64_t i) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(archive, i, 0, &opsys, &attr) < 0 || attr == 0) return false;
  if (opsys == ZIP_OPSYS_DOS) return false;
  if (opsys != ZIP_OPSYS_UNIX && (attr >> 16) == 0) return false;
  return ((attr >> 16) & 0xA000) == 0xA000;
}

BackupStatus copy_entry(zip_t* archive, zip_uint64_t i, zip_uint64_t declared, const std::filesystem::path& out_path,
                        std::vector<char>& buffer, uint64_t& done) {
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> in(zip_fopen_index(archive, i, 0), &zip_fclose);
  if (!in) return err(BackupError::corrupt(zip_strerror(archive)));
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(out_path.c_str(), "wb"), &std::fclose);
  if (!out) return err(BackupError::io(out_path, std::error_code(errno, std::generic_category())));
  std::setvbuf(out.get(), nullptr, _IOFBF, kRestoreWriteBuffer);
  uint64_t written = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
    if (n < 0) return err(BackupError::corrupt(zip_file_strerror(in.get())));
    if (n == 0) break;
    written += static_cast<uint64_t>(n);
    if (written > declared) return err(BackupError::corrupt("条目比记录的大小还长：" + out_path.filename().string()));
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out.get()) != static_cast<size_t>(n)) {
      return err(BackupError::io(out_path, std::error_code(errno, std::generic_category())));
    }
  }
  if (std::fflush(out.get()) != 0) return err(BackupError::io(out_path, std::error_code(errno, std::generic_category())));
  done += written;
  return {};
}

}  // namespace

std::filesystem::path restore_marker_path(const std::filesystem::path& game_dir) {
  return game_dir / "Orvi" / "world-restore.json";
}
bool restore_marker_exists(const std::filesystem::path& game_dir) { return restore_exists(restore_marker_path(game_dir)); }
std::filesystem::path saves_path(const std::filesystem::path& game_dir) { return game_dir / "saves"; }

Status<fs::atomic::JsonWriteError> write_restore_marker(const std::filesystem::path& target, const RestoreMarker& m) {
  return fs::atomic::atomic_write(target, json::to_json_pretty(m) + "\n");
}

BackupStatus recover_from_restore_marker(const std::filesystem::path& game_dir) {
  const auto marker_path = restore_marker_path(game_dir);
  auto bytes = fs::read_file_if_exists(marker_path, 1 << 20);
  // A marker that exists but cannot be read is kept: it may still name a world moved aside.
  if (!bytes) return err(BackupError::io(marker_path, bytes.error()));
  if (!bytes.value()) return {};
  auto marker = json::from_json<RestoreMarker>(*bytes.value());
  if (!marker) return settle_unreadable_marker(game_dir, marker.error().to_string());
  const RestoreMarker& m = marker.value();
  auto world = world_dir_checked(game_dir, m.folder);
  if (!world) return err(world.error());
  const auto saves = saves_path(game_dir);
  auto old_dir = paths::join_relative_safe(saves, m.old_dir);
  if (!old_dir) return err(BackupError::unsafe(old_dir.error()));
  auto new_dir = paths::join_relative_safe(saves, m.new_dir);
  if (!new_dir) return err(BackupError::unsafe(new_dir.error()));
  if (!m.old_dir.starts_with(kOwnFolderPrefix) || !m.new_dir.starts_with(kOwnFolderPrefix)) {
    log::error(kRestoreLogTarget, "恢复记号里的文件夹名不对，不动", {});
    return remove_marker(marker_path);
  }
  if (!restore_exists(world.value()) && restore_exists(old_dir.value())) {
    std::error_code ec;
    std::filesystem::rename(old_dir.value(), world.value(), ec);
    if (ec) return err(BackupError::io(old_dir.value(), ec));
    log::warn(kRestoreLogTarget, "上次恢复没做完，放回了原来的世界", {{"folder", m.folder}});
  }
  if (auto r = remove_tree(old_dir.value()); !r) return r;
  if (auto r = remove_tree(new_dir.value()); !r) return r;
  return remove_marker(marker_path);
}

BackupStatus extract_backup(const std::filesystem::path& zip, const std::filesystem::path& target,
                            const BackupHooks& hooks) {
  int zerr = 0;
  std::unique_ptr<zip_t, void (*)(zip_t*)> archive(zip_open(zip.c_str(), ZIP_RDONLY, &zerr), &zip_discard);
  if (!archive) {
    if (zerr == ZIP_ER_OPEN || zerr == ZIP_ER_NOENT) {
      return err(BackupError::io(zip, std::error_code(errno ? errno : ENOENT, std::generic_category())));
    }
    zip_error_t ze;
    zip_error_init_with_code(&ze, zerr);
    BackupError e = BackupError::corrupt(zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return err(std::move(e));
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::vector<zip_uint64_t> sizes(static_cast<size_t>(std::max<zip_int64_t>(count, 0)), 0);
  double total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
      sizes[static_cast<size_t>(i)] = st.size;
      total += static_cast<double>(st.size);
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  if (ec) return err(BackupError::io(target, ec));
  std::vector<char> buffer(kRestoreReadBuffer);
  uint64_t done = 0;
  for (zip_int64_t si = 0; si < count; ++si) {
    const auto i = static_cast<zip_uint64_t>(si);
    if (hooks.cancelled && hooks.cancelled()) return err(BackupError::cancelled());
    if (zip_entry_is_link(archive.get(), i)) continue;
    const char* raw_name = zip_get_name(archive.get(), i, ZIP_FL_ENC_GUESS);
    if (!raw_name) return err(BackupError::corrupt(zip_strerror(archive.get())));
    std::string name(raw_name);
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
    const bool is_dir = !name.empty() && name.back() == '/';
    const auto slash = name.find('/');
    if (slash == std::string::npos) continue;
    std::string rest = name.substr(slash + 1);
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.empty()) continue;
    auto out = paths::join_relative_safe(target, rest);
    if (!out) return err(BackupError::unsafe(out.error()));
    if (is_dir) {
      std::filesystem::create_directories(out.value(), ec);
      if (ec) return err(BackupError::io(out.value(), ec));
      continue;
    }
    std::filesystem::create_directories(out->parent_path(), ec);
    if (ec) return err(BackupError::io(out->parent_path(), ec));
    if (auto copied = copy_entry(archive.get(), i, sizes[si], out.value(), buffer, done); !copied) return copied;
    if (hooks.progress) hooks.progress(static_cast<double>(done), total);
  }
  return {};
}

BackupStatus restore_world(const RestoreRequest& rq, const BackupHooks& hooks) {
  if (auto r = recover_from_restore_marker(rq.game_dir); !r) return r;
  auto zip = backup_zip_path(rq.base, rq.folder, rq.backup_id);
  if (!zip) return err(zip.error());
  if (!regular_file_at(zip.value())) return err(BackupError::backup_not_found());
  auto world = world_dir_checked(rq.game_dir, rq.folder);
  if (!world) return err(world.error());

  if (regular_file_at(world.value() / "level.dat")) {
    auto fp = world_fingerprint(world.value());
    if (!fp) return err(fp.error());
    const BackupIndex index = load_world_index(rq.base);
    auto it = index.find(rq.folder);
    const bool saved = it != index.end() && has_backup_with(it->second.entries, rq.base, rq.folder, fp.value());
    if (!saved) {
      // The safety copy never prunes: lowering the keep count must not delete the backup that is
      // about to be restored.
      BackupHooks quiet{hooks.cancelled, nullptr, hooks.now_ms, nullptr};
      auto made = create_backup({rq.game_dir, rq.base, rq.folder, BackupReason::BeforeRestore, UINT32_MAX}, quiet);
      if (!made) return err(made.error());
    }
  }

  const std::string token = uuid::new_simple();
  const RestoreMarker marker{rq.folder, std::string(kOwnFolderPrefix) + "old-" + token,
                             std::string(kOwnFolderPrefix) + "restore-" + token};
  const auto saves = saves_path(rq.game_dir);
  const auto old_dir = saves / marker.old_dir;
  const auto new_dir = saves / marker.new_dir;
  if (auto w = write_restore_marker(restore_marker_path(rq.game_dir), marker); !w) {
    return err(BackupError::index_save(w.error().to_string()));
  }
  auto clean_up = [&](BackupError e) -> BackupStatus {
    if (auto r = recover_from_restore_marker(rq.game_dir); !r) {
      log::warn(kRestoreLogTarget, "收拾解压了一半的备份失败", {{"error", r.error().to_string()}});
    }
    return err(std::move(e));
  };
  if (auto x = extract_backup(zip.value(), new_dir, hooks); !x) return clean_up(x.error());
  if (!regular_file_at(new_dir / "level.dat")) return clean_up(BackupError::corrupt("里面没有 level.dat"));

  std::error_code ec;
  if (restore_exists(world.value())) {
    std::filesystem::rename(world.value(), old_dir, ec);
    if (ec) return err(BackupError::io(world.value(), ec));
  }
  if (hooks.between_renames && !hooks.between_renames()) return err(BackupError::cancelled());
  std::filesystem::rename(new_dir, world.value(), ec);
  if (ec) return err(BackupError::io(world.value(), ec));
  if (auto r = recover_from_restore_marker(rq.game_dir); !r) return r;

  if (auto fp = world_fingerprint(world.value()); !fp) {
    log::warn(kRestoreLogTarget, "恢复后读世界的指纹失败", {{"error", fp.error().to_string()}});
  } else {
    BackupIndex index = load_world_index(rq.base);
    if (auto it = index.find(rq.folder); it != index.end()) {
      for (auto& e : it->second.entries) {
        if (e.id == rq.backup_id) e.fingerprint = fp.value();
      }
    }
    if (auto s = save_world_index(rq.base, index); !s) return s;
  }
  log::info(kRestoreLogTarget, "世界恢复好了", {{"folder", rq.folder}, {"id", rq.backup_id}});
  return {};
}

}  // namespace launcher_core::saves
