/*
 * Collects candidate folders, asks read_foreign_instance about each one and returns those it
 * recognises. The default places come from environment lookups alone, and the full scan reads them
 * in turn and drops repeated folders by path key. A picked folder is tried as an instance itself,
 * then as a folder of instances, then through its parents, and last against the Modrinth App's
 * database. A folder that cannot be listed gives an empty list, so callers cannot tell an error
 * from an absence.
 */
#include "core/linked/foreign_scan.h"

#include <set>
#include <string>
#include <system_error>

#include "core/fs/json_read.h"
#include "core/linked/mmc_cfg.h"
#include "core/linked/modrinth_app.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::linked {

namespace stdfs = std::filesystem;

namespace {

std::optional<stdfs::path> scan_env_path(const external::EnvLookup& env, const char* name) {
  auto v = env(name);
  if (!v || v->empty()) return std::nullopt;
  return stdfs::path(*v);
}

// Prism's instance folder: InstanceDir of prismlauncher.cfg (relative to the data folder), else
// `instances`.
stdfs::path prism_instance_folder(const stdfs::path& prism) {
  // A missing, unreadable or non-UTF-8 file and an empty InstanceDir all fall through to the
  // default. With the data folder /d/PrismLauncher, the value `inst` gives /d/PrismLauncher/inst.
  auto text = fs::read_file_if_exists(prism / "prismlauncher.cfg", 1u << 20);
  if (text && text.value() && text::is_valid_utf8(*text.value())) {
    if (auto dir = read_cfg_value(*text.value(), "InstanceDir"); dir && !dir->empty()) {
      const stdfs::path p(*dir);
      return p.is_absolute() ? p : prism / p;
    }
  }
  return prism / "instances";
}

std::vector<stdfs::path> scan_parents(const stdfs::path& folder, bool walk_up) {
  std::vector<stdfs::path> out;
  if (!walk_up) return out;
  stdfs::path p = folder;
  // At most two levels, nearest first: /g/instances/A/.minecraft gives /g/instances/A, then
  // /g/instances. The root is its own parent, which the second test catches.
  for (int i = 0; i < 2; ++i) {
    if (!p.has_parent_path() || p.parent_path() == p) break;
    p = p.parent_path();
    out.push_back(p);
  }
  return out;
}

}  // namespace

ForeignPlaces foreign_places(const external::EnvLookup& env) {
  ForeignPlaces out;
  if (auto appdata = scan_env_path(env, "APPDATA")) {
    out.prism.push_back(*appdata / "PrismLauncher");
    if (auto profile = scan_env_path(env, "USERPROFILE")) {
      out.scanned.push_back(*profile / "curseforge" / "minecraft" / "Instances");
      out.scanned.push_back(*profile / "Documents" / "curseforge" / "minecraft" / "Instances");
    }
    out.scanned.push_back(*appdata / "ATLauncher" / "instances");
    out.modrinth = *appdata / "ModrinthApp" / "app.db";
    // Returning here keeps a HOME that is also set on such a system from adding the Linux places.
    return out;
  }
  if (auto profile = scan_env_path(env, "USERPROFILE")) {
    out.scanned.push_back(*profile / "curseforge" / "minecraft" / "Instances");
    out.scanned.push_back(*profile / "Documents" / "curseforge" / "minecraft" / "Instances");
  }
  auto home = scan_env_path(env, "HOME");
  std::optional<stdfs::path> data = scan_env_path(env, "XDG_DATA_HOME");
  // The XDG rules accept absolute paths only; dropping a relative one before the next line lets
  // ~/.local/share take its place.
  if (data && !data->is_absolute()) data.reset();
  if (!data && home) data = *home / ".local" / "share";
  if (data) out.prism.push_back(*data / "PrismLauncher");
  if (home) out.prism.push_back(*home / ".var" / "app" / "org.prismlauncher.PrismLauncher" / "data" / "PrismLauncher");
  if (data) out.modrinth = *data / "ModrinthApp" / "app.db";
  return out;
}

std::vector<ForeignInstance> scan_instance_folder(const stdfs::path& folder) {
  std::vector<ForeignInstance> out;
  std::error_code ec;
  // A folder that cannot be opened sets ec and the loop never runs; an error while advancing ends
  // the loop and keeps what was found so far.
  stdfs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code st;
    const auto status = it->symlink_status(st);
    if (st || !stdfs::is_directory(status)) continue;
    if (auto found = read_foreign_instance(folder / it->path().filename())) out.push_back(std::move(*found));
  }
  sort_by_name(out);
  return out;
}

std::vector<ForeignInstance> scan_foreign_instances(const ForeignPlaces& places) {
  std::vector<ForeignInstance> all;
  auto append = [&](std::vector<ForeignInstance> more) {
    for (auto& f : more) all.push_back(std::move(f));
  };
  for (const auto& prism : places.prism) append(scan_instance_folder(prism_instance_folder(prism)));
  for (const auto& folder : places.scanned) append(scan_instance_folder(folder));
  if (places.modrinth) append(read_modrinth_app_instances(*places.modrinth));
  std::vector<ForeignInstance> out;
  std::set<std::string> seen;
  // insert reports false for a key already met, so the order of the appends above decides which
  // record stays: Prism, then the scanned folders, then the Modrinth App.
  for (auto& f : all)
    if (seen.insert(paths::path_key(f.dir)).second) out.push_back(std::move(f));
  return out;
}

std::vector<ForeignInstance> find_foreign_instances(const stdfs::path& folder, bool walk_up,
                                                    const ForeignPlaces& places) {
  if (auto self = read_foreign_instance(folder)) return {std::move(*self)};
  for (const auto& candidate : {folder, folder / "instances", folder / "Instances"})
    if (auto list = scan_instance_folder(candidate); !list.empty()) return list;
  const auto parents = scan_parents(folder, walk_up);
  for (const auto& p : parents)
    if (auto found = read_foreign_instance(p)) return {std::move(*found)};

  if (!places.modrinth) return {};
  auto modrinth = read_modrinth_app_instances(*places.modrinth);
  // The picked folder may be a profile's folder or lie inside one, so its parents count as well;
  // without walk_up there are none and only the folder itself can match.
  std::set<std::string> keys{paths::path_key(folder)};
  for (const auto& p : parents) keys.insert(paths::path_key(p));
  for (auto& f : modrinth)
    if (keys.contains(paths::path_key(f.dir))) return {std::move(f)};
  // No profile encloses the folder, so look for profiles one or two levels below it: for /d, both
  // /d/A and /d/profiles/A match.
  std::vector<ForeignInstance> out;
  const std::string key = paths::path_key(folder);
  for (auto& f : modrinth) {
    const stdfs::path parent = f.dir.parent_path();
    if (paths::path_key(parent) == key || paths::path_key(parent.parent_path()) == key) out.push_back(std::move(f));
  }
  sort_by_name(out);
  return out;
}

}  // namespace launcher_core::linked
