/*
 * Imports a Prism or MultiMC instance from its folder into one record. The component list is
 * required; the settings file is optional, and a patch that cannot be read or parsed fails the
 * import. Patches are keyed by lower-case uid, put in the order of the active components, and
 * decide with the LWJGL check whether local libraries are collected. The Java arguments come last
 * and are split into those the launch policy accepts and those reported as refused.
 */
#include "core/linked/mmc_pack.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "core/fs/json_read.h"
#include "core/launch/policy.h"
#include "core/linked/mmc_cfg.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::linked {

namespace {

// instance.cfg, mmc-pack.json and a patch are a few kilobytes; anything this big is not one.
constexpr size_t kMmcFileLimit = size_t{16} << 20;

// Changes ASCII letters only, whatever the locale. Component and patch uids must both pass through
// it, or the lookups between them would miss on letter case.
std::string mmc_ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// A file named just .json has no extension by the rules of std::filesystem and is refused;
// org.lwjgl3.JSON is accepted.
bool mmc_has_json_extension(const std::filesystem::path& name) {
  const std::string ext = name.extension().string();
  return !name.stem().string().empty() && mmc_ascii_lower(ext) == ".json";
}

// An argument as the argument line it goes back into spells it, so that splitting the line gives
// it back as it was: as it is when that already holds, else in double quotes with each double
// quote of its own written as '"' (a line break or another blank inside is kept, not split on).
std::string mmc_argument_text(const std::string& arg) {
  if (launch::split_argument_line(arg) == std::vector<std::string>{arg}) return arg;
  std::string out = "\"";
  // Each inner quote closes the double quotes, adds a single-quoted '"' and opens them again: a
  // b"c becomes "a b"'"'"c".
  for (char c : arg) out += c == '"' ? std::string("\"'\"'\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

Result<std::vector<MmcComponent>, json::Error> read_mmc_components(std::string_view bytes) {
  ORVI_TRY(pack, json::from_json<MmcPack>(bytes));
  return std::move(pack.components);
}

// True when LWJGL 3 is present and LWJGL 2, whose uid has no number, is not. Expects the disabled
// components to be filtered out already, since it does not look at that flag.
bool mmc_components_check(const std::vector<MmcComponent>& active) {
  bool lwjgl3 = false, lwjgl2 = false;
  for (const auto& c : active) {
    const std::string uid = mmc_ascii_lower(c.uid);
    lwjgl3 = lwjgl3 || uid == "org.lwjgl3";
    lwjgl2 = lwjgl2 || uid == "org.lwjgl";
  }
  return lwjgl3 && !lwjgl2;
}

// Moves the patches out and leaves the map empty. With active components c, b and patches a, b, c
// the result is c, b, a: first those a component names, in component order, then the rest by key.
std::vector<instance::MetaPatch> mmc_components_to_instance(const std::vector<MmcComponent>& active,
                                                            std::map<std::string, instance::MetaPatch>& patches) {
  std::vector<instance::MetaPatch> out;
  for (const auto& c : active) {
    auto it = patches.find(mmc_ascii_lower(c.uid));
    if (it == patches.end()) continue;
    out.push_back(std::move(it->second));
    // Erasing the entry keeps a component listed twice from adding a moved-from patch, and keeps
    // the loop below from adding it again.
    patches.erase(it);
  }
  for (auto& [key, patch] : patches) out.push_back(std::move(patch));
  patches.clear();
  return out;
}

namespace {
// How deep a local library may lie below the instance's "libraries" folder (a Maven path is a few
// levels: group parts, name, version).
constexpr int kMmcLibraryDepth = 64;
constexpr std::string_view kMmcLog = "launcher_core::linked::mmc_pack";
}  // namespace

void collect_mmc_library_files(const std::filesystem::path& root, const std::filesystem::path& folder,
                               std::vector<std::pair<std::filesystem::path, std::string>>& out) {
  // One folder at a time from the list of those still to look at: no recursion, however deep the
  // other launcher's folder goes; below kMmcLibraryDepth nothing is a library of a game.
  std::vector<std::pair<std::filesystem::path, int>> pending{{folder, 0}};
  while (!pending.empty()) {
    // The entry is moved out before pop_back destroys it, and the push further down may reallocate
    // the list.
    const auto [here, depth] = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    std::filesystem::directory_iterator it(here, ec), end;
    if (ec) continue;
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      std::error_code st_ec;
      // symlink_status looks at the entry itself, so links are skipped and the walk can neither
      // leave the folder nor run in circles through one.
      const auto status = it->symlink_status(st_ec);
      if (st_ec || std::filesystem::is_symlink(status)) continue;
      if (std::filesystem::is_directory(status)) {
        // Files directly in a folder at depth 64 are still collected; only its subfolders are left
        // out, each with a warning.
        if (depth < kMmcLibraryDepth) pending.emplace_back(it->path(), depth + 1);
        else log::warn(kMmcLog, "Prism/MultiMC 本地库的文件夹套得太深，里面的不带过来", {{"folder", it->path().string()}});
      } else if (std::filesystem::is_regular_file(status)) {
        std::string relative = text::from_utf8_lossy(it->path().lexically_relative(root).string());
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // The path below root is kept with forward slashes, and a file is dropped when
        // join_relative_safe does not accept that path.
        if (paths::join_relative_safe("libraries", relative)) out.emplace_back(it->path(), std::move(relative));
      }
    }
  }
}

// check_user_jvm_arguments gives a true value when it objects. A line it accepts whole is returned
// as written, with its quoting; otherwise the arguments are judged one by one and the line is
// rebuilt from those kept.
std::pair<std::string, std::vector<std::string>> keep_allowed_jvm_arguments(std::string_view line) {
  const auto args = launch::split_argument_line(line);
  if (!launch::check_user_jvm_arguments(args)) return {std::string(line), {}};
  std::vector<std::string> kept, refused;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option whose value is the next argument is checked with it.
    std::vector<std::string> one{args[i]};
    // An argument refused alone gets a second try with the next one, unless that starts with '-'.
    // If A fails but A with v passes, both are kept and the extra ++i steps over v. If the pair
    // fails as well, only A is refused and v is judged on its own turn.
    if (i + 1 < args.size() && !args[i + 1].starts_with("-") && launch::check_user_jvm_arguments(one)) {
      one.push_back(args[i + 1]);
      if (!launch::check_user_jvm_arguments(one)) {
        kept.insert(kept.end(), one.begin(), one.end());
        ++i;
        continue;
      }
      one.pop_back();
    }
    (launch::check_user_jvm_arguments(one) ? refused : kept).push_back(args[i]);
  }
  std::string text;
  // Each kept argument is quoted where needed, so that splitting the new line gives the same
  // arguments again.
  for (const auto& a : kept) text += (text.empty() ? "" : " ") + mmc_argument_text(a);
  return {text, refused};
}

std::vector<std::string> mmc_patch_jar_mods(std::string_view patch_text) {
  std::vector<std::string> out;
  auto doc = json::from_json<nlohmann::json>(patch_text);
  if (!doc || !doc->is_object()) return out;
  auto mods = doc->find("jarMods");
  if (mods == doc->end() || !mods->is_array()) return out;
  for (const auto& mod : *mods) {
    std::string shown;
    // The first key with a non-blank string wins. An entry without a usable name, or one that is
    // not an object, is listed as "?", so the result has one item for each jar mod.
    for (const char* key : {"MMC-displayname", "MMC-filename", "name"}) {
      if (!mod.is_object()) break;
      if (auto it = mod.find(key); it != mod.end() && it->is_string() && !text::trim(it->get_ref<const std::string&>()).empty()) {
        shown = std::string(text::trim(it->get_ref<const std::string&>()));
        break;
      }
    }
    out.push_back(shown.empty() ? std::string("?") : text::from_utf8_lossy(shown));
  }
  return out;
}

Result<instance::MmcImport, meta::MetaError> import_mmc_instance(const std::filesystem::path& folder) {
  instance::MmcImport out;
  MmcInstanceConfig config;
  // A missing, unreadable or non-UTF-8 settings file leaves config at its defaults and does not
  // stop the import.
  if (auto cfg = fs::read_file_if_exists(folder / "instance.cfg", kMmcFileLimit); cfg && cfg.value() && text::is_valid_utf8(*cfg.value()))
    config = read_mmc_instance_cfg(*cfg.value());

  const auto pack_path = folder / "mmc-pack.json";
  auto bytes = fs::read_file_if_exists(pack_path, kMmcFileLimit);
  if (!bytes) return err(meta::MetaError::io_error(pack_path, bytes.error()));
  if (!bytes.value()) return err(meta::MetaError::io_error(pack_path, std::make_error_code(std::errc::no_such_file_or_directory)));
  auto components = read_mmc_components(*bytes.value());
  if (!components) return err(meta::MetaError::parse_error("mmc-pack.json", components.error()));
  std::vector<MmcComponent> active;
  for (auto& c : components.value())
    if (!c.disabled) active.push_back(std::move(c));
  const bool replace_lwjgl2 = mmc_components_check(active);

  std::map<std::string, instance::MetaPatch> by_uid;
  std::error_code ec;
  if (std::filesystem::is_directory(folder / "patches", ec)) {
    std::filesystem::directory_iterator it(folder / "patches", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code st_ec;
      // Unlike the library walk, status follows links, so a linked patch file is read.
      const auto status = it->status(st_ec);
      if (st_ec || std::filesystem::is_directory(status) || !mmc_has_json_extension(it->path().filename())) continue;
      auto text = fs::read_file_if_exists(it->path(), kMmcFileLimit);
      if (!text || !text.value())
        return err(meta::MetaError::io_error(it->path(), text ? std::make_error_code(std::errc::no_such_file_or_directory)
                                                              : text.error()));
      ORVI_TRY(patch, instance::parse_meta_patch(it->path().filename().string(), *text.value()));
      for (auto& name : mmc_patch_jar_mods(*text.value())) out.jar_mods.push_back(std::move(name));
      // The key is made before patch is moved from on the next line. When two files share a uid,
      // the one listed later replaces the earlier, but the jar mods of both have been noted.
      const std::string key = mmc_ascii_lower(patch.uid);
      by_uid.insert_or_assign(key, std::move(patch));
    }
  }
  auto ordered = mmc_components_to_instance(active, by_uid);
  // Must run before ordered is moved into out.patches below. Without patches or the LWJGL
  // replacement, local libraries are not collected.
  if ((replace_lwjgl2 || !ordered.empty()) && std::filesystem::is_directory(folder / "libraries", ec))
    collect_mmc_library_files(folder / "libraries", folder / "libraries", out.libraries);
  if (!ordered.empty() || replace_lwjgl2) out.patches = instance::InstancePatches{1, replace_lwjgl2, std::move(ordered)};

  if (config.overrides.launch) {
    auto [kept, refused] = keep_allowed_jvm_arguments(config.overrides.launch->jvm_args);
    out.refused_jvm_args = std::move(refused);
    // With no argument left, the whole launch override is dropped, so the instance does not
    // override its arguments with an empty line.
    if (kept.empty()) {
      config.overrides.launch.reset();
    } else {
      config.overrides.launch->jvm_args = std::move(kept);
    }
  }
  out.notes = std::move(config.notes);
  out.overrides = std::move(config.overrides);
  // Set even when OverrideMemory is off, so the amount survives as a recommendation where no
  // override was made.
  out.recommended_memory_mb = config.max_memory_mb;
  return out;
}

}  // namespace launcher_core::linked
