// What a stopped backup leaves behind, settled (declared in backup_create.h).
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/log.h"
#include "core/fs/json_read.h"
#include "core/saves/backup_create.h"

namespace launcher_core::saves {

namespace {

// Suffix matching below works on bytes and case: a name ending in ".ZIP" matches neither suffix,
// so the sweep leaves such a file alone.
constexpr std::string_view kSweepLogTarget = "launcher_core::saves::backups";
constexpr std::string_view kPartSuffix = ".zip.part";
constexpr std::string_view kZipSuffix = ".zip";

// Compares the whole id by a linear search. The sweep asks it both ways: a listed id lets a part
// file be finished, while an unlisted id lets a whole zip be added.
bool listed(const WorldIndex& wi, std::string_view id) {
  return std::ranges::any_of(wi.entries, [&](const BackupEntry& e) { return e.id == id; });
}

// The entry of a whole zip found without one: its time from the id (the milliseconds it was named
// by), its reason from the note the backup wrote, and what its archive holds; an archive that
// does not open is left alone.
std::optional<BackupEntry> entry_of_found_zip(const std::filesystem::path& zip, const std::string& id) {
  int zerr = 0;
  // ZIP_CHECKCONS makes libzip compare the archive's headers while opening, so a zip cut short or
  // inconsistent gives nullopt here instead of an entry with wrong counts.
  zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
  if (!archive) return std::nullopt;
  BackupEntry e;
  e.id = id;
  e.reason = BackupReason::Manual;  // never pruned: a zip that does not say otherwise is kept
  e.found = true;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count > 0) {
    zip_uint32_t length = 0;
    // The note sits on the first entry of the archive. It is read raw with its length because the
    // bytes need not end in a NUL; a note that names no reason leaves Manual in place.
    if (const char* note = zip_file_get_comment(archive, 0, &length, ZIP_FL_ENC_RAW)) {
      if (auto reason = reason_of_note(std::string_view(note, length))) e.reason = *reason;
    }
  }
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    // Folder entries are left out of the fingerprint. An entry whose size is not recorded still
    // counts as a file but adds no bytes.
    if ((st.valid & ZIP_STAT_NAME) && std::string_view(st.name).ends_with('/')) continue;
    ++e.fingerprint.files;
    if (st.valid & ZIP_STAT_SIZE) e.fingerprint.bytes += st.size;
  }
  zip_discard(archive);
  std::string digits;
  for (char c : id) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    digits += c;
  }
  // Takes the leading digits of the id: "1700000000000-2" gives 1700000000000. At most 15 digits
  // are accepted, which stoull cannot overflow on and a double holds exactly; with none or more,
  // `at` keeps its default.
  if (!digits.empty() && digits.size() < 16) e.at = static_cast<double>(std::stoull(digits));
  std::error_code ec;
  const auto size = std::filesystem::file_size(zip, ec);
  e.size = ec ? 0 : size;
  return e;
}

void remove_logged(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
  if (ec && !fs::is_not_found_error(ec)) {
    log::warn(kSweepLogTarget, "删没写完的备份失败", {{"error", ec.message()}, {"file", fs::display_path(p)}});
  }
}

}  // namespace

void sweep_backup_leftovers(const std::filesystem::path& base) {
  std::error_code ec;
  const auto top = base / "backups";
  // symlink_status does not follow links, so a linked backups folder is not swept, and neither is
  // a linked world folder below.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(top, ec))) return;
  BackupIndex index = load_world_index(base);
  bool changed = false;
  for (std::filesystem::directory_iterator worlds(top, ec), end; !ec && worlds != end; worlds.increment(ec)) {
    std::error_code wec;
    if (!worlds->is_directory(wec) || worlds->is_symlink(wec)) continue;
    const std::string folder = worlds->path().filename().string();
    if (!world_backups_dir(base, folder)) continue;
    // The names are collected before anything is touched, because the loop below renames and
    // removes files in this same folder.
    std::vector<std::filesystem::path> names;
    for (std::filesystem::directory_iterator it(worlds->path(), wec); !wec && it != end; it.increment(wec)) {
      std::error_code fec;
      if (it->is_regular_file(fec) && !it->is_symlink(fec)) names.push_back(it->path());
    }
    // Sorting puts "5.zip" before "5.zip.part". An unlisted whole zip is therefore registered
    // first, and the part of the same id is then removed because its zip exists.
    std::sort(names.begin(), names.end());
    WorldIndex& wi = index[folder];
    for (const auto& path : names) {
      const std::string name = path.filename().string();
      if (name.find(std::string(kPartSuffix) + ".") != std::string::npos) {
        remove_logged(path);  // the zip writer's own temporary file
        continue;
      }
      if (name.ends_with(kPartSuffix)) {
        const std::string id = name.substr(0, name.size() - kPartSuffix.size());
        auto zip = backup_zip_path(base, folder, id);
        // A listed id means the index already counts this backup and just the final rename is
        // outstanding. An unlisted part, or one whose zip is already there, is deleted.
        if (zip && listed(wi, id) && !std::filesystem::exists(std::filesystem::symlink_status(*zip, wec))) {
          std::filesystem::rename(path, *zip, wec);
          if (wec) log::warn(kSweepLogTarget, "备份改名失败", {{"error", wec.message()}, {"file", fs::display_path(path)}});
          else log::info(kSweepLogTarget, "把上次停下的备份放好了", {{"folder", folder}, {"id", id}});
          wec.clear();
        } else {
          remove_logged(path);
        }
        continue;
      }
      if (!name.ends_with(kZipSuffix)) continue;
      const std::string id = name.substr(0, name.size() - kZipSuffix.size());
      if (id.empty() || listed(wi, id) || !backup_zip_path(base, folder, id)) continue;
      if (auto entry = entry_of_found_zip(path, id)) {
        wi.entries.push_back(std::move(*entry));
        changed = true;
        log::info(kSweepLogTarget, "记下了一份没登记的备份", {{"folder", folder}, {"id", id}});
      } else {
        log::warn(kSweepLogTarget, "一份没登记的备份打不开，先不动", {{"file", fs::display_path(path)}});
      }
    }
    // index[folder] above may have created an empty record. It is erased again unless auto_large
    // is set, and `wi` dangles from then on, so this has to stay the last use in the loop.
    if (wi.entries.empty() && !wi.auto_large) index.erase(folder);
  }
  // Finished renames need no save, since their ids were listed already. If the save below fails,
  // the zips stay unlisted on disk and a later sweep finds them again.
  if (!changed) return;
  if (auto saved = save_world_index(base, index); !saved) {
    log::warn(kSweepLogTarget, "登记找到的备份失败", {{"error", saved.error().to_string()}});
  }
}

}  // namespace launcher_core::saves
