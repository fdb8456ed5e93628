/*
 * Scans an instance's game folder and builds the export plan from it, leaving out the symbolic
 * links met on the way. build_export_plan runs first_pass over the three content folders and then
 * root_pass over the rest; the second skips the folders of the first, so no file is listed twice.
 * Both append to one vector of items, which is sorted at the end. A listing or hash that fails in
 * these passes ends the scan with an error, while patches, libraries and notes that cannot be read
 * are left out. open_without_links serves the reading of files found earlier, whose folders may
 * have changed since.
 */
#include "core/modpack/export/scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include "base/log.h"
#include "core/content/identity.h"
#include "core/fs/json_read.h"
#include "core/fs/sha1.h"
#include "core/instance/notes.h"
#include "core/saves/world_list.h"
#include "core/text/rules.h"
#include "core/text/unicode.h"

namespace launcher_core::modpack::pack_export {

namespace {

constexpr std::string_view kScanLog = "launcher_core::modpack::export";
constexpr size_t kNotesReadCap = size_t{1} << 20;

// Call it straight after the failing call, before anything else can change errno. An errno of 0
// becomes EIO, so the result never reads as success.
std::error_code scan_errno() { return std::error_code(errno ? errno : EIO, std::generic_category()); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool in_list_ascii(std::string_view name, std::initializer_list<std::string_view> list) {
  for (auto n : list)
    if (text::rules::iequals_ascii(name, n)) return true;
  return false;
}

// One listed entry, looked at without following a link.
struct ScanEntry {
  std::string name;
  std::filesystem::path path;
  // File names are raw bytes on disk. The passes test this before they build a key or an archive
  // name from the entry.
  bool utf8 = true;
  // At most one of the three is set. A pipe, socket or device leaves all of them false and so
  // falls through every pass.
  bool link = false;
  bool dir = false;
  bool file = false;
  uint64_t size = 0;
  int64_t mtime_ms = 0;
};

// The entries of `dir` in listing order; Io with `dir` when it or an entry cannot be read.
// `missing` is set (and nothing returned) when the folder does not exist.
Result<std::vector<ScanEntry>, ModpackError> list_scan_dir(const std::filesystem::path& dir, bool* missing = nullptr) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) {
    if (missing && (ec == std::errc::no_such_file_or_directory)) {
      *missing = true;
      return std::vector<ScanEntry>{};
    }
    return err(ModpackError::io(dir, ec));
  }
  std::vector<ScanEntry> out;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return err(ModpackError::io(dir, ec));
    ScanEntry e;
    e.path = it->path();
    e.name = e.path.filename().native();
    e.utf8 = text::is_valid_utf8(e.name);
    struct stat st {};
    if (::lstat(e.path.c_str(), &st) != 0) return err(ModpackError::io(dir, scan_errno()));
    e.link = S_ISLNK(st.st_mode);
    e.dir = S_ISDIR(st.st_mode);
    e.file = S_ISREG(st.st_mode);
    e.size = static_cast<uint64_t>(st.st_size);
    // Joins seconds and nanoseconds into milliseconds: 12 s and 345678901 ns give 12345. A time
    // before 1970 is raised to 0. The value is part of the key content_sha1 looks up, so another
    // rounding here would change that key.
    const int64_t ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    e.mtime_ms = ms < 0 ? 0 : ms;
    out.push_back(std::move(e));
  }
  // A failed increment can leave the iterator at the end, which stops the loop before its own
  // check. Without this one a listing cut short would pass as complete.
  if (ec) return err(ModpackError::io(dir, ec));
  return out;
}

// Takes a path relative to the game folder, with forward slashes. It is tested as a whole, then by
// folder prefix, then by its bare file name at any depth. The prefixes end in a slash so that
// "config/jei/worldgen.json" is not taken for a part of "config/jei/world".
bool privacy_path(const std::string& rel) {
  const std::string lower = ascii_lower(rel);
  for (std::string_view p : {"config/jei/bookmarks.ini", "config/emi.json", "local/ftbchunks", "local/ftbquests",
                             "config/rei/favorites.json5", "config/journeymap/data", "config/jei/world"}) {
    if (lower == p) return true;
  }
  for (std::string_view p : {"config/jei/world/", "config/journeymap/data/", "local/ftbchunks/", "local/ftbquests/"}) {
    if (lower.starts_with(p)) return true;
  }
  const auto slash = lower.rfind('/');
  const std::string_view last = slash == std::string::npos ? std::string_view(lower) : std::string_view(lower).substr(slash + 1);
  return last == "bookmarks.ini" || last == "favorites.json5" || last == "patchouli_data.json";
}

// Asked only about direct children of the game folder, files and folders alike. A "Logs" folder
// there is skipped, as ASCII letter case does not count, but "config/logs" is still walked.
bool root_skipped(std::string_view name) {
  // The size must follow the list: too small a number does not compile, and too large a one pads
  // the array with empty names.
  static constexpr std::array<std::string_view, 29> kRootSkip = {
      "Orvi", "Pelvander", "logs", "crash-reports", "debug", "downloads", "backups", ".mixin.out", ".fabric",
      ".quilt", ".cache", ".git", "__macosx", "essential", "usercache.json", "usernamecache.json",
      "realms_persistence.json", "versions", "libraries", "assets", "runtime", "instances", "PCL", "BHL",
      "hmclversion.cfg", "launcher_profiles.json", "launcher_accounts.json", "launcher_settings.json",
      "axolotl_config.json"};
  for (auto n : kRootSkip)
    if (text::rules::iequals_ascii(name, n)) return true;
  // Every name the launcher's own folder ever had, and its temporary ".qorn-" folders.
  return instance::is_launcher_owned_folder(name) || ascii_lower(name).starts_with(".qorn-");
}

Result<std::string, ModpackError> content_sha1(const content::IdentityCache& cache, std::string_view folder,
                                               const ScanEntry& e) {
  // The key has the form "mods/a.jar|1024|1700000000000" and must match the form the cache was
  // filled with, or each look-up misses. A new size or modification time gives another key, so the
  // file is read and hashed again. The new hash is not stored in the cache here.
  const std::string key = std::string(folder) + "/" + e.name + "|" + std::to_string(e.size) + "|" +
                          std::to_string(e.mtime_ms);
  if (auto it = cache.file_hashes.find(key); it != cache.file_hashes.end()) return it->second;
  auto digest = fs::sha1_file(e.path);
  if (!digest) return err(ModpackError::io(e.path, digest.error()));
  return std::move(digest).value();
}

// Makes a one-file item. The SHA-1 and the flags of a content file are added by the caller
// afterwards, as first_pass does.
ExportPlanItem file_item(std::string key, std::string label, ExportFile file, ExportGroup group, bool default_on) {
  ExportPlanItem item;
  item.key = std::move(key);
  item.label = std::move(label);
  item.files.push_back(std::move(file));
  item.group = group;
  item.default_on = default_on;
  return item;
}

// The folder as it is spelled on disk: on a file system that tells letter case apart, "Mods" is
// the mods folder too when there is no "mods".
std::filesystem::path first_pass_folder(const std::filesystem::path& game_dir, std::string_view folder) {
  std::filesystem::path exact = game_dir / std::string(folder);
  std::error_code ec;
  // symlink_status does not follow a link, so even a dangling one counts as present and is
  // returned for the caller's link check.
  if (std::filesystem::symlink_status(exact, ec).type() != std::filesystem::file_type::not_found) return exact;
  for (std::filesystem::directory_iterator it(game_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (text::rules::iequals_ascii(it->path().filename().native(), folder)) return it->path();
  }
  // Nothing matched: the caller gets a path that does not exist, which list_scan_dir reports as
  // missing and not as an error.
  return exact;
}

// mods, resourcepacks, shaderpacks.
Status<ModpackError> first_pass(const std::filesystem::path& game_dir, const content::IdentityCache& cache,
                                std::vector<ExportPlanItem>& items, std::vector<std::string>& linked_folders) {
  for (std::string_view folder : {"mods", "resourcepacks", "shaderpacks"}) {
    const bool mods = folder == "mods";
    bool missing = false;
    const auto dir = first_pass_folder(game_dir, folder);
    // A content folder that is a link (a shared pack folder) leads out of the instance: none of
    // what it reaches is the instance's to export.
    struct stat dir_st {};
    // A failed lstat is passed over here, because the listing below tells a missing folder from an
    // unreadable one.
    if (::lstat(dir.c_str(), &dir_st) == 0 && S_ISLNK(dir_st.st_mode)) {
      log::warn(kScanLog, "符号链接不导出", {{"path", dir.string()}});
      linked_folders.emplace_back(folder);
      continue;
    }
    ORVI_TRY(entries, list_scan_dir(dir, &missing));
    if (missing) continue;
    const ExportGroup pack_group = folder == "shaderpacks" ? ExportGroup::ShaderPacks : ExportGroup::ResourcePacks;
    for (const auto& e : entries) {
      if (!e.utf8) continue;
      if (e.link) {
        log::warn(kScanLog, "符号链接不导出", {{"path", e.path.string()}});
        continue;
      }
      // The archive name uses the standard spelling of the folder, whatever it is on disk: a file
      // in "Mods" becomes "mods/a.jar", while its path keeps the real spelling.
      const std::string rel = std::string(folder) + "/" + e.name;
      if (e.dir) {
        // Folders inside mods are not exported, whereas an unpacked resource or shader pack
        // becomes one item holding all its files.
        if (mods) continue;
        ORVI_TRY(files, walk_export_folder(e.path, rel));
        if (files.empty()) continue;
        ExportPlanItem item;
        item.key = rel;
        item.label = e.name;
        item.files = std::move(files);
        item.group = pack_group;
        item.folder = true;
        item.default_on = true;
        items.push_back(std::move(item));
        continue;
      }
      if (!e.file) continue;
      std::string lower = ascii_lower(e.name);
      bool disabled = false;
      if (mods && lower.ends_with(".disabled")) {
        disabled = true;
        // ".disabled" has 9 characters. "Foo.JAR.disabled" becomes "foo.jar" here, so it passes
        // the extension test below as a mod that is switched off.
        lower.resize(lower.size() - 9);
      }
      const std::string_view ext = mods ? ".jar" : ".zip";
      const bool content_file = lower.ends_with(ext);
      ExportFile file{rel, e.path, e.size};
      // Of the loose files that are not packs, resourcepacks keeps all, shaderpacks only ".txt"
      // files and mods none. They get no SHA-1 and are not marked as content files, so the link
      // matching passes them by.
      if (!content_file) {
        const bool kept = folder == "resourcepacks" || (folder == "shaderpacks" && ascii_lower(e.name).ends_with(".txt"));
        if (kept) items.push_back(file_item(rel, e.name, std::move(file), pack_group, true));
        continue;
      }
      ORVI_TRY(sha1, content_sha1(cache, folder, e));
      std::string label = e.name;
      // Only the label loses the ending; the key and the archive name keep it, so "a.jar.disabled"
      // is shown as "a.jar" but exported as it is on disk.
      if (label.ends_with(".disabled")) label.resize(label.size() - 9);
      ExportPlanItem item = file_item(rel, std::move(label), std::move(file),
                                      mods ? (disabled ? ExportGroup::DisabledMods : ExportGroup::Mods) : pack_group,
                                      !disabled);
      item.sha1 = std::move(sha1);
      item.disabled = disabled;
      item.is_content_file = true;
      items.push_back(std::move(item));
    }
  }
  return ok_unit();
}

// Sorts the other direct children of the game folder: worlds go to collect_world_items, files are
// grouped by name, a private folder becomes one item, and any other folder is split into one item
// per file. version_names must be in lower case already, as they are compared with the lowered
// entry name.
Status<ModpackError> root_pass(const std::filesystem::path& game_dir, const std::array<std::string, 3>& version_names,
                               std::vector<ExportPlanItem>& items) {
  ORVI_TRY(entries, list_scan_dir(game_dir));
  for (const auto& e : entries) {
    if (!e.utf8 || root_skipped(e.name)) continue;
    const std::string lower = text::to_lower_full(e.name);
    // Leaves out what belongs to the game version itself. For the version "1.20" that is
    // "1.20.json", "1.20.jar" and "1.20-natives", besides any name that begins with "natives".
    if (lower.starts_with("natives") ||
        std::find(version_names.begin(), version_names.end(), lower) != version_names.end()) {
      continue;
    }
    if (lower == "resourcepacks" || lower == "shaderpacks" || lower == "mods" || e.link) continue;
    if (lower == "saves" && e.dir) {
      ORVI_TRY(worlds, collect_world_items(game_dir, items));
      (void)worlds;
      continue;
    }
    if (e.file) {
      ExportFile file{e.name, e.path, e.size};
      // Private files are still listed, so the player can see and pick them, but they start
      // switched off.
      if (in_list_ascii(e.name, {"hotbar.nbt", "servers.dat", "servers.dat_old", "emi.json", "command_history.txt",
                                 "patchouli_data.json"})) {
        items.push_back(file_item(e.name, e.name, std::move(file), ExportGroup::Privacy, false));
      } else if (in_list_ascii(e.name, {"options.txt", "optionsof.txt", "optionsshaders.txt"})) {
        items.push_back(file_item(e.name, e.name, std::move(file), ExportGroup::GameOptions, true));
      } else {
        items.push_back(file_item(e.name, e.name, std::move(file), ExportGroup::Other, true));
      }
      continue;
    }
    if (!e.dir) continue;
    ORVI_TRY(files, walk_export_folder(e.path, e.name));
    if (files.empty()) continue;
    // default_on is not set for these folders and stays false, as for the private files above.
    if (in_list_ascii(e.name, {"screenshots", "cache", "dynamic-data-pack-cache", "dynamic-resource-pack-cache",
                               "journeymap", "xaero", "xaerominimap", "xaeroworldmap", "xaerowaypoints", "voxelmap",
                               ".bobby", "distant_horizons_server_data"})) {
      ExportPlanItem item;
      item.key = e.name;
      item.label = e.name + "/";
      item.files = std::move(files);
      item.group = ExportGroup::Privacy;
      item.folder = true;
      items.push_back(std::move(item));
      continue;
    }
    const bool config = in_list_ascii(e.name, {"config", "defaultconfigs", "kubejs", "scripts", "openloader"});
    for (auto& f : files) {
      // The privacy test comes first: "config/emi.json" is private and off although it lies in a
      // config folder, while "config/a.toml" is a mod config and on.
      const ExportGroup group = privacy_path(f.rel) ? ExportGroup::Privacy : config ? ExportGroup::ModConfigs : ExportGroup::Other;
      // Copied before the call, because f is moved from among the same arguments, whose order of
      // evaluation is not fixed.
      std::string rel = f.rel;
      items.push_back(file_item(rel, rel, std::move(f), group, group != ExportGroup::Privacy));
    }
  }
  return ok_unit();
}

// The notes, read without following a link from the instance folder on (a notes file or an
// `Orvi` folder that is a link is no note of this instance's).
std::optional<std::string> read_notes(const std::filesystem::path& instance_dir, const std::filesystem::path& own_dir) {
  const int fd = open_without_links(instance_dir, own_dir / "notes.md");
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  // The 1 MiB cap is applied twice: here to the size the file reports, and in the loop to what was
  // really read, since the file can grow in between.
  bool readable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kNotesReadCap;
  while (readable) {
    char chunk[16384];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Only a read of 0, the end of the file, counts as complete. An error drops the part already
      // read, so cut-off notes are not exported.
      readable = n == 0;
      break;
    }
    text.append(chunk, static_cast<size_t>(n));
    if (text.size() > kNotesReadCap) readable = false;
  }
  ::close(fd);
  if (!readable) return std::nullopt;
  if (!text::is_valid_utf8(text)) return std::nullopt;
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

// Returns a read-only descriptor the caller must close, or -1 with errno set. The root itself may
// be a link; each part below it is opened relative to the folder before it, and a link there makes
// the open fail.
int open_without_links(const std::filesystem::path& root, const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer. The result need not be a
  // regular file, which is why read_notes checks it with fstat.
  constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  if (root.empty()) return ::open(path.c_str(), kFileFlags);
  const std::filesystem::path below = path.lexically_relative(root);
  std::vector<std::filesystem::path> parts(below.begin(), below.end());
  // lexically_relative compares text only. With the root "/g", "/g/config/a.txt" gives
  // "config/a.txt" and is accepted, "/h/a" gives "../h/a" and is refused, and the root itself
  // gives "." and is refused too.
  const bool inside = !parts.empty() && std::none_of(parts.begin(), parts.end(), [](const std::filesystem::path& p) {
    return p.empty() || p == "." || p == "..";
  });
  if (!inside) {
    errno = EINVAL;
    return -1;
  }
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Stops before the last part, which is opened as a file below: for "config/jei/a.ini" the loop
  // opens "config" and then "jei". Each parent is closed once its child has been tried.
  for (size_t i = 0; dir >= 0 && i + 1 < parts.size(); ++i) {
    const int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // close may overwrite errno, so the value from openat is kept across it for the caller.
    const int e = errno;
    ::close(dir);
    errno = e;
    dir = next;
  }
  if (dir < 0) return -1;
  const int fd = ::openat(dir, parts.back().c_str(), kFileFlags);
  const int e = errno;
  ::close(dir);
  errno = e;
  return fd;
}

// Walks with its own stack of folders instead of recursion. An empty prefix gives names relative
// to the folder itself, as the libraries need. One subfolder that cannot be listed fails the whole
// walk.
Result<std::vector<ExportFile>, ModpackError> walk_export_folder(const std::filesystem::path& folder,
                                                                 const std::string& prefix,
                                                                 const std::function<bool(const std::string&)>& skip) {
  std::vector<ExportFile> out;
  std::vector<std::pair<std::filesystem::path, std::string>> stack{{folder, prefix}};
  while (!stack.empty()) {
    auto [dir, dir_rel] = std::move(stack.back());
    stack.pop_back();
    ORVI_TRY(entries, list_scan_dir(dir));
    for (auto& e : entries) {
      if (!e.utf8) {
        log::warn(kScanLog, "文件名不是有效 UTF-8，跳过导出", {{"path", e.path.string()}});
        continue;
      }
      std::string rel = dir_rel.empty() ? e.name : dir_rel + "/" + e.name;
      // skip is asked about folders too, and a true there drops everything below. It comes before
      // the link check, so a skipped link is not logged.
      if (skip && skip(rel)) continue;
      if (e.link) {
        log::warn(kScanLog, "符号链接不导出", {{"path", e.path.string()}});
        continue;
      }
      if (e.dir) {
        stack.emplace_back(e.path, std::move(rel));
      } else if (e.file) {
        out.push_back(ExportFile{std::move(rel), e.path, e.size});
      }
    }
  }
  // Directory listings come in no fixed order; the sort makes the same files give the same list
  // each time.
  std::stable_sort(out.begin(), out.end(), [](const ExportFile& a, const ExportFile& b) { return a.rel < b.rel; });
  return out;
}

// Adds one item for each world folder with at least one file to export. default_on is left false,
// so worlds start switched off.
Status<ModpackError> collect_world_items(const std::filesystem::path& game_dir, std::vector<ExportPlanItem>& items) {
  std::map<std::string, std::string> names;
  for (auto& w : saves::list_world_details(game_dir, "")) names.emplace(w.folder, w.name);
  ORVI_TRY(entries, list_scan_dir(game_dir / "saves"));
  for (const auto& e : entries) {
    if (!e.utf8 || e.link || !e.dir) continue;
    // The launcher's own temporary folders beside the worlds are no worlds.
    if (e.name.starts_with(".qorn-")) continue;
    // session.lock is the game's marker for a world in use and not world data. It is matched by
    // its bare name at any depth.
    ORVI_TRY(files, walk_export_folder(e.path, "saves/" + e.name, [](const std::string& rel) {
               const auto slash = rel.rfind('/');
               return text::rules::iequals_ascii(slash == std::string::npos ? rel : rel.substr(slash + 1), "session.lock");
             }));
    if (files.empty()) continue;
    auto it = names.find(e.name);
    // A folder the world list does not know is still exported, under its folder name.
    const std::string level = it == names.end() ? e.name : it->second;
    ExportPlanItem item;
    item.key = "saves/" + e.name;
    // The bytes are the full-width brackets U+FF08 and U+FF09 in UTF-8. The world "Home" in folder
    // "w1" is shown with "w1" in brackets after it; when both names agree, the name is shown once.
    item.label = level == e.name ? e.name : level + "\xEF\xBC\x88" + e.name + "\xEF\xBC\x89";
    item.files = std::move(files);
    item.group = ExportGroup::Worlds;
    item.folder = true;
    items.push_back(std::move(item));
  }
  return ok_unit();
}

Result<ExportPlan, ModpackError> build_export_plan(const std::filesystem::path& root, std::string_view id,
                                                   const instance::InstanceConfig& config) {
  auto own_instance_dir = paths::instance_dir(root, id);
  std::filesystem::path game_dir;
  // A linked instance has its game files in the folder it names. An unsafe id is therefore an
  // error only without a link; with one, the game folder stands in below for the instance's own
  // folder.
  if (config.link) {
    game_dir = config.link->game_dir;
  } else {
    if (!own_instance_dir) return err(ModpackError::from_unsafe_path(own_instance_dir.error()));
    game_dir = own_instance_dir.value();
  }
  const std::filesystem::path instance_dir = own_instance_dir ? own_instance_dir.value() : game_dir;
  const std::filesystem::path own_dir = instance_dir / std::string(instance::kOwnFolder);
  const content::IdentityCache cache = content::load_identity_cache(root / ".qorn-store");
  const std::string v = config.link ? config.link->version : std::string(id);
  const std::array<std::string, 3> version_names = {text::to_lower_full(v + ".json"), text::to_lower_full(v + ".jar"),
                                                    text::to_lower_full(v + "-natives")};

  std::vector<ExportPlanItem> items;
  std::vector<std::string> linked_folders;
  ORVI_TRY(first, first_pass(game_dir, cache, items, linked_folders));
  (void)first;
  ORVI_TRY(second, root_pass(game_dir, version_names, items));
  (void)second;

  ExportPlan plan;
  // Absent patches and unreadable ones both leave the field empty, and the scan goes on.
  if (auto patches = instance::read_instance_patches(instance_dir); patches && patches.value()) {
    plan.patches = std::move(*patches.value());
  }
  std::error_code ec;
  const auto libraries = own_dir / "libraries";
  if (std::filesystem::is_directory(libraries, ec)) {
    if (auto walked = walk_export_folder(libraries, "")) plan.libraries = std::move(walked).value();
  }
  plan.notes = read_notes(instance_dir, own_dir);
  // The passes leave root empty, so it is filled in here for every file at once. Libraries start
  // from the instance folder and not from the launcher's folder in it, so that open_without_links
  // checks that folder for being a link as well.
  for (auto& item : items)
    for (auto& f : item.files) f.root = game_dir;
  for (auto& f : plan.libraries) f.root = instance_dir;

  // Sorts lowered keys with their positions, so each key is lowered once and the items move only
  // at the end. "B.txt" and "a.txt" come out as "a.txt", "B.txt"; keys that differ only in case
  // keep the order of the scan.
  std::vector<std::pair<std::string, size_t>> order;
  order.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) order.emplace_back(text::to_lower_full(items[i].key), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  plan.items.reserve(items.size());
  for (const auto& [_, i] : order) plan.items.push_back(std::move(items[i]));

  plan.name = config.name;
  plan.game_version = config.game_version;
  plan.loader = config.loader;
  plan.overrides = config.overrides;
  plan.recommended_memory_mb = config.recommended_memory_mb;
  plan.linked_folders = std::move(linked_folders);
  return plan;
}

}  // namespace launcher_core::modpack::pack_export
