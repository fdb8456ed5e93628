#include "core/fs/stage.h"
#include "core/instance/migrate.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/remove_tree.h"
#include "core/fs/json_read.h"
#include "core/fs/move_copies.h"
#include "core/fs/set_aside.h"
#include "core/instance/config.h"
#include "core/instance/naming.h"
#include "core/kill_point.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::instance {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kMigrateLog = "launcher_core::instance";

// A move of the migration: where it must copy, the copy and the source's removal are noted in
// `own`, so that a start after a kill finishes it and never moves the folder again; a quit stops it.
fs::FolderMove folder_move(fs::OwnWork* own, const std::function<bool()>& stopping) {
  return {.how = fs::FolderRename::NoReplace,
          .own = own,
          .stopping = stopping,
          .note_source = fs::FolderMove::SourceNote::Own,
          .carried_own = {},
          .unlist_source = {}};
}


std::optional<struct stat> lstat_of(const stdfs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool is_real_dir(const stdfs::path& p) {
  auto st = lstat_of(p);
  return st && S_ISDIR(st->st_mode);
}
bool is_regular(const stdfs::path& p) {
  auto st = lstat_of(p);
  return st && S_ISREG(st->st_mode);
}

// Writes <root>/versions/<vid>/<vid>.json from a loader's own version JSON with "id" set to vid.
// The error text on failure.
std::optional<std::string> write_loader_json(const stdfs::path& source, const stdfs::path& target,
                                             const std::string& vid) {
  auto bytes = fs::read_file_if_exists(source);
  if (!bytes) return bytes.error().message();
  if (!bytes.value()) return std::string("设置文件不见了");
  auto parsed = fs::parse_outside_json(*bytes.value());
  if (!parsed) return parsed.error().to_string();
  nlohmann::json doc = std::move(parsed).value();
  if (!doc.is_object()) return std::string("版本描述不是 JSON 对象");
  doc["id"] = vid;
  std::string out = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  out += '\n';
  auto written = fs::atomic::atomic_write(target, out);
  if (!written) return written.error().to_string();
  log::info(kMigrateLog, "补上加载器的版本描述", {{"version", vid}});
  return std::nullopt;
}

// The migration's last steps in the moved folder `folder` of the old instance `name`, once its
// source is gone: the loader's version JSON put back in `versions` where it is missing (it lived
// in the folder that moved: the instance's folder was the loader's own version folder), the old
// version's own files removed (its JSON, its jar, `natives-*`, a link as a link), the record
// written with its version id. Each step may run again; the failure of the record's write, or none.
std::optional<std::string> finish_old_instance(const stdfs::path& root, const stdfs::path& folder, const std::string& name) {
  const stdfs::path record = folder / kOwnFolder / kConfigFileName;
  auto read = read_instance_config(record);
  if (!read) return read.error().to_string();
  if (!read.value()) return std::string("设置文件不见了");
  InstanceConfig config = std::move(*read.value());
  const std::string vid = instance_version_id(config);
  bool keep_own_json = false;
  if (config.loader) {
    auto loader_json = paths::version_json_path(root, vid);
    const stdfs::path moved_json = folder / (name + ".json");
    if (!loader_json) keep_own_json = true;
    else if (!lstat_of(loader_json.value()) && is_regular(moved_json)) {
      if (auto failure = write_loader_json(moved_json, loader_json.value(), vid)) {
        log::warn(kMigrateLog, "删除旧版本描述失败", {{"path", fs::display_path(moved_json)}, {"error", *failure}});
        keep_own_json = true;
      }
    }
  }
  kill_point("old-instance-finishing");

  auto remove_logged = [&](const stdfs::path& p, bool whole_tree) {
    std::error_code rm;
    if (whole_tree) rm = fs::remove_tree(p, {.within = folder, .stopping = {}}).error;
    else stdfs::remove(p, rm);
    if (rm && !fs::is_not_found_error(rm)) {
      log::warn(kMigrateLog, "删除旧版本描述失败", {{"path", fs::display_path(p)}, {"error", rm.message()}});
    }
  };
  if (!keep_own_json) remove_logged(folder / (name + ".json"), false);
  remove_logged(folder / (name + ".jar"), false);
  std::error_code list_ec;
  std::vector<stdfs::path> natives;
  for (stdfs::directory_iterator it(folder, list_ec), end; !list_ec && it != end; it.increment(list_ec)) {
    if (it->path().filename().native().starts_with("natives-")) natives.push_back(it->path());
  }
  for (const auto& p : natives) {
    auto st = lstat_of(p);
    if (!st) continue;
    if (S_ISDIR(st->st_mode)) remove_logged(p, true);
    else if (S_ISLNK(st->st_mode)) remove_logged(p, false);  // the link itself, never its target
  }

  if (config.version_id == vid && config.format == kInstanceFormat) return std::nullopt;
  config.version_id = vid;
  config.format = kInstanceFormat;
  auto written = write_instance_config(record, config);
  if (!written) return written.error().to_string();
  return std::nullopt;
}

// Moves one old instance versions/<name> into instances/; the new id, or the failure's text.
Result<std::string, std::string> move_old_instance(const stdfs::path& root, const std::string& name, fs::OwnWork* own,
                                                   const std::function<bool()>& stopping) {
  const stdfs::path entry = root / "versions" / name;
  const stdfs::path record = entry / kOwnFolder / kConfigFileName;
  auto read = read_instance_config(record);
  if (!read) return err(read.error().to_string());
  if (!read.value()) return err(std::string("设置文件不见了"));
  const InstanceConfig& config = *read.value();
  const std::string vid = instance_version_id(config);

  if (config.loader) {
    auto target = paths::version_json_path(root, vid);
    if (!target) return err(target.error().to_string());
    const stdfs::path source = entry / (name + ".json");
    if (!lstat_of(target.value()) && is_regular(source)) {
      if (auto failure = write_loader_json(source, target.value(), vid)) return err(*failure);
    }
  }

  std::error_code ec;
  stdfs::create_directories(root / "instances", ec);
  if (ec) return err(ec.message());
  if (auto checked = paths::push_safe_segment(name); !checked) return err(checked.error().to_string());
  std::string new_id = name;
  // A name the launcher keeps for its own folders there gets the folder form of it.
  if (lstat_of(root / "instances" / name) || is_launcher_folder_name(name)) new_id = unique_instance_folder(root, name);
  auto dest = paths::instance_dir(root, new_id);
  if (!dest) return err(dest.error().to_string());
  // Where the move copies, the last steps are made before its mark goes: a kill before they end
  // leaves the mark, and the next start makes them (`migration_marks`).
  bool finished = false;
  std::optional<std::string> failure;
  fs::FolderMove move = folder_move(own, stopping);
  move.settle_in = [&](const stdfs::path& to) {
    finished = true;
    failure = finish_old_instance(root, to, name);
  };
  if (const std::error_code moved = fs::rename_folder(entry, dest.value(), move)) {
    return err("改名失败（可能被占用）：" + moved.message());
  }
  // A rename, or a copy whose source's removal a quit stopped: the steps once the source is gone
  // (the loader's version JSON may lie in it); the rest of a stopped removal is the next start's.
  if (!finished && !lstat_of(entry)) failure = finish_old_instance(root, dest.value(), name);
  if (failure) return err(*failure);
  return new_id;
}

// Whether `name` is one the migration gives the old instance `old` in `instances`: its own, its
// folder form, or that form with the number of a taken name.
bool is_migrated_name(const std::string& old, const std::string& name) {
  if (name == old) return true;
  const std::string base = instance_folder_name(old);
  if (name == base) return true;
  if (!name.starts_with(base + " (") || !name.ends_with(")")) return false;
  const std::string_view n = std::string_view(name).substr(base.size() + 2, name.size() - base.size() - 3);
  return !n.empty() && n.front() != '0' && std::ranges::all_of(n, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<bool, std::error_code> rename_old_settings_folder(const stdfs::path& folder, fs::OwnWork* own,
                                                        const std::function<bool()>& stopping) {
  if (lstat_of(folder / kOwnFolder)) return false;
  const stdfs::path old = folder / kOldOwnFolder;
  if (!is_real_dir(old)) return false;
  if (auto moved = fs::rename_folder(old, folder / kOwnFolder, folder_move(own, stopping))) return err(moved);
  return true;
}

std::vector<fs::MarkedMove> migration_marks(const stdfs::path& root) {
  const stdfs::path game = stdfs::absolute(root).lexically_normal();
  const stdfs::path versions = game / "versions";
  const stdfs::path instances = game / "instances";
  const auto two_steps = [](const stdfs::path& steps) { return std::distance(steps.begin(), steps.end()) == 2; };
  fs::MarkedMove old_instance{
      .name = "old-instance",
      .places = {{versions, false}},
      .makes = [versions, instances](const stdfs::path& dir, const fs::MovedSource& moved) {
        const stdfs::path target{moved.target};
        return dir == versions && text::is_valid_utf8(moved.source) && target.parent_path() == instances &&
               is_migrated_name(moved.source, target.filename().native());
      },
      .stood = [game](const fs::MovedSource& moved) {
        if (auto failure = finish_old_instance(game, moved.target, moved.source))
          log::warn(kMigrateLog, "老实例搬过去了，最后几步没做完，下次启动再做", {{"instance", moved.source}, {"error", *failure}});
      }};
  fs::MarkedMove settings{
      .name = "old-settings-folder",
      .places = {{versions, true, two_steps}, {instances, true, two_steps}},
      .makes = [versions, instances](const stdfs::path& dir, const fs::MovedSource& moved) {
        const stdfs::path place = dir.parent_path();
        return (place == versions || place == instances) && moved.source == kOldOwnFolder &&
               stdfs::path(moved.target) == dir / kOwnFolder;
      }};
  return {std::move(old_instance), std::move(settings)};
}

namespace {

// At most this many files under a mark's name are read by the look before the migration; past
// that, a cut move may have left something, and the bounded read of the ledger tells.
constexpr size_t kMarksLooked = 64;
// How many entries a listing of the look takes between two questions to `stopping`.
constexpr size_t kEntriesBetweenStops = 256;

// The names in `dir` (none when it cannot be listed) and whether each may be a folder (a folder,
// a link, or of a type the listing does not tell): a plain file never holds an instance.
struct Listed {
  std::string name;
  bool may_be_folder = true;
};

// The listing of `dir`, asking `quitting` between entries; false when it stopped the listing.
bool list_into(const stdfs::path& dir, std::vector<Listed>& out, const std::function<bool()>& quitting) {
  out.clear();
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return true;
  bool stopped = false;
  while (const dirent* e = ::readdir(listing)) {
    if (out.size() % kEntriesBetweenStops == 0 && quitting && quitting()) {
      stopped = true;
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    out.push_back({std::string(name), e->d_type == DT_DIR || e->d_type == DT_LNK || e->d_type == DT_UNKNOWN});
  }
  ::closedir(listing);
  return !stopped;
}

// `name` without a numbered ending " (<n>)" (n from 1, no leading 0) that a taken name gets; none
// when it has none.
std::optional<std::string_view> without_number(std::string_view name) {
  if (!name.ends_with(")")) return std::nullopt;
  const size_t open = name.rfind(" (");
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view n = name.substr(open + 2, name.size() - open - 3);
  if (n.empty() || n.front() == '0' || !std::ranges::all_of(n, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return name.substr(0, open);
}

// The old instances of `versions` (its entries `names`) whose move stood and whose source's rest
// the mark of that move still names: at most `kMarksLooked` marks are read.
std::vector<OldFolderLeft> folders_left(const stdfs::path& root, const std::vector<std::string>& names) {
  std::vector<OldFolderLeft> out;
  const stdfs::path game = stdfs::absolute(root).lexically_normal();
  const std::vector<fs::MarkedMove> marks = migration_marks(game);
  size_t read = 0;
  for (const auto& name : names) {
    if (!fs::is_move_mark_name(name)) continue;
    if (++read > kMarksLooked) break;
    const auto moved = fs::mark_of(game / "versions" / name, marks);
    if (!moved || !lstat_of(moved->target)) continue;
    const stdfs::path folder = game / "versions" / moved->source;
    if (is_real_dir(folder)) out.push_back({folder, moved->target});
  }
  return out;
}

std::set<std::string> sources_left(const stdfs::path& root, const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (const auto& left : folders_left(root, names)) out.insert(left.folder.filename().native());
  return out;
}

}  // namespace

std::vector<OldFolderLeft> old_folders_left(const stdfs::path& root) {
  std::vector<Listed> listed;
  (void)list_into(root / "versions", listed, {});
  std::vector<std::string> names;
  for (auto& e : listed) names.push_back(std::move(e.name));
  return folders_left(root, names);
}

bool layout_to_migrate(const stdfs::path& root) {
  std::vector<Listed> names;
  (void)list_into(root / "instances", names, {});
  for (const auto& e : names)
    if (e.may_be_folder && is_real_dir(root / "instances" / e.name / kOldOwnFolder)) return true;
  (void)list_into(root / "versions", names, {});
  for (const auto& e : names) {
    if (!e.may_be_folder) continue;
    const stdfs::path entry = root / "versions" / e.name;
    if (is_real_dir(entry / kOldOwnFolder) || is_regular(entry / kOwnFolder / kConfigFileName)) return true;
  }
  return false;
}

bool cut_migration_left(const stdfs::path& root, const std::function<bool()>& stopping) {
  const stdfs::path game = stdfs::absolute(root).lexically_normal();
  const std::vector<fs::MarkedMove> marks = migration_marks(game);
  const auto quitting = [&] { return stopping && stopping(); };
  // A quit ends the look: what it did not see is the next start's (the migration stops too).
  std::vector<Listed> versions;
  std::vector<Listed> instances;
  if (!list_into(game / "versions", versions, quitting) || !list_into(game / "instances", instances, quitting)) return true;
  // The old instances in `versions`, by their names and by the folder forms of them the migration
  // gives in `instances`: one look at each version folder.
  std::set<std::string, std::less<>> old_names;
  std::set<std::string, std::less<>> old_forms;
  for (size_t i = 0; i < versions.size(); ++i) {
    if (i % kEntriesBetweenStops == 0 && quitting()) return true;
    if (!versions[i].may_be_folder) continue;
    const stdfs::path entry = game / "versions" / versions[i].name;
    if (!is_real_dir(entry / kOldOwnFolder) && !is_regular(entry / kOwnFolder / kConfigFileName)) continue;
    old_names.insert(versions[i].name);
    old_forms.insert(instance_folder_name(versions[i].name));
  }
  // Whether `name` is one the migration gives an old instance in `instances` (`is_migrated_name`
  // of one of them; a name cut to a copy's 200 bytes may be any).
  const auto copies_old_instance = [&](const std::string& copied) {
    if (old_names.empty()) return false;
    if (copied.size() >= 200 || old_names.contains(copied) || old_forms.contains(copied)) return true;
    const auto base = without_number(copied);
    return base && old_forms.contains(*base);
  };
  // Only what the migration's own moves leave counts: a mark of one of its moves, or the copy of
  // a move it would make (of an old instance in `versions` into `instances`, of an old settings
  // folder beside it). Any other name of those forms leaves the ledger to the background. Past
  // `kMarksLooked` marks read, a mark's name counts.
  size_t marks_read = 0;
  const auto left_in = [&](const stdfs::path& dir, const std::vector<Listed>& names,
                           const std::function<bool(const std::string&)>& copy_counts) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (i % kEntriesBetweenStops == 0 && quitting()) return true;
      const std::string& name = names[i].name;
      if (fs::is_move_mark_name(name) && (++marks_read > kMarksLooked || fs::is_mark_of(dir / name, marks))) return true;
      if (const auto copied = fs::move_copy_of(name); copied && copy_counts(*copied)) return true;
    }
    return false;
  };
  const auto none = [](const std::string&) { return false; };
  if (left_in(game / "instances", instances, copies_old_instance) || left_in(game / "versions", versions, none)) return true;
  const auto settings_copy = [](const std::string& copied) { return copied == kOwnFolder; };
  std::vector<Listed> inside;
  for (const auto& [top, names] : {std::pair{"instances", &instances}, std::pair{"versions", &versions}}) {
    for (size_t i = 0; i < names->size(); ++i) {
      if (i % kEntriesBetweenStops == 0 && quitting()) return true;
      const Listed& entry = (*names)[i];
      const stdfs::path folder = game / top / entry.name;
      if (!entry.may_be_folder || !is_real_dir(folder / kOldOwnFolder)) continue;
      if (!list_into(folder, inside, quitting) || left_in(folder, inside, settings_copy)) return true;
    }
  }
  return false;
}

MigrationReport migrate_instance_layout(const stdfs::path& root, fs::OwnWork* own, const std::function<bool()>& stopping) {
  MigrationReport report;
  const auto quitting = [&] { return stopping && stopping(); };
  // A plain file holds no settings folder and no instance: only what may be a folder is looked at.
  std::vector<Listed> listed;
  (void)list_into(root / "instances", listed, {});
  for (const auto& e : listed) {
    if (quitting()) return report;
    if (!e.may_be_folder) continue;
    const stdfs::path folder = root / "instances" / e.name;
    auto renamed = rename_old_settings_folder(folder, own, stopping);
    if (!renamed) {
      log::warn(kMigrateLog, "实例的设置文件夹没改成名，下次启动再改",
                {{"dir", fs::display_path(folder)}, {"error", renamed.error().message()}});
      ++report.failed;
    } else if (renamed.value()) {
      ++report.renamed;
    }
  }

  (void)list_into(root / "versions", listed, {});
  std::vector<std::string> names;
  std::vector<std::string> folders;
  for (auto& e : listed) {
    if (e.may_be_folder) folders.push_back(e.name);
    names.push_back(std::move(e.name));
  }
  // What a move that stood could not remove of its source stays under its name with its mark
  // (fs/move_copies.h), for a start to remove when it can: never an old instance to move again.
  const std::set<std::string> left = sources_left(root, names);
  for (const auto& name : folders) {
    if (quitting()) return report;
    if (!text::is_valid_utf8(name)) continue;
    if (left.contains(name)) {
      log::info(kMigrateLog, "老实例已经搬到 instances/，旧文件夹没删完，留着等删，不再搬",
                {{"instance", name}, {"dir", fs::display_path(root / "versions" / name)}});
      continue;
    }
    const stdfs::path entry = root / "versions" / name;
    auto renamed = rename_old_settings_folder(entry, own, stopping);
    if (!renamed) {
      log::warn(kMigrateLog, "老实例的设置文件夹没改成名，下次启动再搬",
                {{"instance", name}, {"error", renamed.error().message()}});
      ++report.failed;
      continue;
    }
    if (!is_regular(entry / kOwnFolder / kConfigFileName)) continue;
    auto moved = move_old_instance(root, name, own, stopping);
    if (moved) {
      log::info(kMigrateLog, "老实例搬到 instances/", {{"from", name}, {"to", moved.value()}});
      ++report.moved;
    } else {
      log::warn(kMigrateLog, "老实例没搬成，下次启动再搬", {{"instance", name}, {"error", moved.error()}});
      ++report.failed;
    }
  }
  return report;
}

}  // namespace launcher_core::instance
