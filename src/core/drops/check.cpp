#include "core/drops/check.h"

#include <algorithm>

#include "base/log.h"
#include "core/content/archives/classify.h"
#include "core/content/archives/installed_jars.h"
#include "core/fs/sha1.h"
#include "core/paths.h"

namespace launcher_core::drops {

namespace {

namespace ar = content::archives;

constexpr std::string_view kCheckLog = "launcher_app_lib::drops";

std::optional<std::string_view> kind_folder_of(DropKind kind) {
  switch (kind) {
    case DropKind::Mod: return "mods";
    case DropKind::ResourcePack: return "resourcepacks";
    case DropKind::Shader: return "shaderpacks";
    default: return std::nullopt;
  }
}

std::string ascii_lower_check(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::map<std::string, InstalledMod> index_installed_mods(const std::filesystem::path& game_dir,
                                                         const std::function<bool()>& stopping) {
  std::map<std::string, InstalledMod> index;
  for (auto& mod : ar::classify_dropped_files(game_dir / "mods", stopping, ar::read_installed_jar))
    index.insert_or_assign(mod.mod_id, InstalledMod{std::move(mod.file_name), std::move(mod.version)});
  return index;
}

std::optional<bool> same_file_flag(const std::filesystem::path& game_dir, const DroppedFile& item,
                                   const std::function<bool()>& stopping) {
  const auto folder = kind_folder_of(item.kind);
  if (!folder) return std::nullopt;
  for (const std::string& candidate : {item.name, item.name + ".disabled"}) {
    auto joined = paths::join_relative_safe(game_dir / *folder, candidate);
    if (!joined) continue;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*joined, ec)) continue;
    auto installed = fs::sha1_file(*joined, stopping);
    auto dropped = installed ? fs::sha1_file(item.path, stopping) : installed;
    return installed && dropped && fs::same_digest(*installed, *dropped);
  }
  return std::nullopt;
}

std::optional<DropDuplicate> decide_duplicate(const DroppedFile& item, std::optional<bool> same,
                                              const std::map<std::string, InstalledMod>& index) {
  if (same == true) return DropDuplicate{DuplicateKind::Same, std::nullopt, std::nullopt};
  if (!item.mod_id) return std::nullopt;
  auto it = index.find(*item.mod_id);
  if (it == index.end() || it->second.file == item.name) return std::nullopt;
  return DropDuplicate{DuplicateKind::OtherVersion, it->second.file, it->second.version};
}

std::vector<DropCheck> check_drops(const std::vector<std::pair<std::string, DropEntry>>& items, const CheckTarget& target,
                                   const FactsLookup& facts) {
  std::vector<std::optional<std::string>> hashes(items.size());
  std::vector<std::optional<bool>> same(items.size());
  for (size_t i = 0; i < items.size() && !(target.stopping && target.stopping()); ++i) {
    const DroppedFile& f = items[i].second.file;
    if (f.kind == DropKind::Mod)
      if (auto sha1 = fs::sha1_file(f.path, target.stopping)) hashes[i] = ascii_lower_check(*sha1);
    same[i] = same_file_flag(target.game_dir, f, target.stopping);
  }
  const auto index = index_installed_mods(target.game_dir, target.stopping);

  std::map<std::string, ModFacts> known;
  std::vector<std::string> asked;
  for (const auto& h : hashes)
    if (h && std::find(asked.begin(), asked.end(), *h) == asked.end()) asked.push_back(*h);
  if (!asked.empty() && facts) {
    auto answered = facts(asked);
    if (!answered) {
      log::warn(kCheckLog, "去 Modrinth 查模组支持的版本失败", {{"error", answered.error()}});
    } else {
      for (auto& [hash, fact] : *answered) known.insert_or_assign(ascii_lower_check(hash), std::move(fact));
    }
  }
  const bool connector = index.contains("connector") ||
                         std::any_of(items.begin(), items.end(), [](const auto& item) {
                           return item.second.file.mod_id == std::optional<std::string>("connector");
                         });

  std::vector<DropCheck> rows;
  rows.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const DroppedFile& f = items[i].second.file;
    DropCheck row;
    row.token = items[i].first;
    if (f.kind == DropKind::Mod) {
      const ModFacts* fact = nullptr;
      if (hashes[i])
        if (auto it = known.find(*hashes[i]); it != known.end()) fact = &it->second;
      row.fit = fact ? ar::dropped_mod_loader_fit(target.game_version, target.loader, fact->loaders, fact->game_versions,
                                                  connector)
                     : ar::dropped_mod_loader_fit(target.game_version, target.loader, f.loaders, {}, connector);
    }
    row.duplicate = decide_duplicate(f, same[i], index);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace launcher_core::drops
