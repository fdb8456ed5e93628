#include "core/upgrade/preview.h"

#include <algorithm>
#include <system_error>

#include "core/instance/patches.h"
#include "core/loaders/rules.h"
#include "core/text/unicode.h"

namespace launcher_core::upgrade {

namespace {

namespace ct = content;
namespace stdfs = std::filesystem;

int status_order(ModUpgradeStatus s) {
  switch (s) {
    case ModUpgradeStatus::Incompatible: return 0;
    case ModUpgradeStatus::Upgradable: return 1;
    case ModUpgradeStatus::Locked: return 2;
    case ModUpgradeStatus::Unknown: return 3;
    case ModUpgradeStatus::Compatible: return 4;
    case ModUpgradeStatus::Disabled: return 5;
  }
  return 5;
}

ModUpgradeStatus classify(const PreviewFacts& f, const ct::ContentItem& mod) {
  if (!mod.enabled) return ModUpgradeStatus::Disabled;
  if (!f.target_loader) return ModUpgradeStatus::Incompatible;
  if (f.same_game_version && f.same_loader_kind) return mod.locked ? ModUpgradeStatus::Locked : ModUpgradeStatus::Compatible;
  if (mod.locked) return ModUpgradeStatus::Locked;
  if (f.updates.contains(mod.file_name)) return ModUpgradeStatus::Upgradable;
  if (f.compatible_files.contains(mod.file_name)) return ModUpgradeStatus::Compatible;
  if (f.lookup_failed) return ModUpgradeStatus::Unknown;
  if (!mod.project_id && !mod.source) return ModUpgradeStatus::Unknown;
  return ModUpgradeStatus::Incompatible;
}

void count(UpgradeCounts& c, ModUpgradeStatus s) {
  switch (s) {
    case ModUpgradeStatus::Compatible: ++c.compatible; break;
    case ModUpgradeStatus::Upgradable: ++c.upgradable; break;
    case ModUpgradeStatus::Incompatible: ++c.incompatible; break;
    case ModUpgradeStatus::Locked: ++c.locked; break;
    case ModUpgradeStatus::Unknown: ++c.unknown; break;
    case ModUpgradeStatus::Disabled: ++c.disabled; break;
  }
}

bool same_kind(const std::optional<instance::LoaderRef>& a, const std::optional<instance::LoaderRef>& b) {
  if (!a || !b) return !a && !b;
  return a->kind == b->kind;
}

}  // namespace

std::optional<ReleaseNumbers> release_numbers(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t.empty() || t.find('-') != std::string_view::npos || t.find('w') != std::string_view::npos) return std::nullopt;
  auto parsed = loaders::parse_release_version(t);
  if (!parsed) return std::nullopt;
  return ReleaseNumbers{parsed->major, parsed->minor, parsed->patch};
}

UpgradePlan plan_upgrade_preview(const PreviewFacts& f) {
  UpgradePlan plan;
  UpgradePreview& p = plan.preview;
  const instance::InstanceConfig& config = f.instance.config;
  p.instance_id = f.instance.id;
  p.instance_name = config.name;
  p.current_game_version = config.game_version;
  p.current_loader = config.loader;
  p.target_game_version = f.target_game_version;
  p.target_loader = f.target_loader;
  p.same_game_version = f.same_game_version;
  p.same_loader_kind = f.same_loader_kind;
  p.lookup_failed = f.lookup_failed;
  p.has_worlds = f.has_worlds;
  p.patch_names = f.patch_names;
  p.has_patches = !f.patch_names.empty();
  for (const auto& mod : f.mods) {
    ModUpgradeItem item;
    item.file_name = mod.file_name;
    item.title = mod.title;
    item.title_zh = mod.title_zh;
    item.icon_url = mod.icon_url;
    item.page_url = mod.page_url;
    item.current_version = mod.version_number;
    item.status = classify(f, mod);
    if (item.status == ModUpgradeStatus::Upgradable) {
      const ct::UpdateInfo& update = f.updates.at(mod.file_name);
      if (update.page_url) item.page_url = update.page_url;
      item.target_version = update.version_number;
      item.delivery = update.delivery;
      if (update.delivery == ct::Delivery::Manual) ++p.manual_count;
      plan.targets[mod.file_name] = update;
    }
    count(p.counts, item.status);
    p.mods.push_back(std::move(item));
  }
  std::stable_sort(p.mods.begin(), p.mods.end(), [](const ModUpgradeItem& a, const ModUpgradeItem& b) {
    return status_order(a.status) < status_order(b.status);
  });
  const auto from = release_numbers(config.game_version);
  const auto to = release_numbers(f.target_game_version);
  p.is_downgrade = from && to && *to < *from;
  p.has_custom_java = config.overrides.java_id.has_value() && !f.same_game_version;
  if (config.source) p.managed_pack_name = config.source->name;
  p.is_linked = config.link.has_value();
  return plan;
}

bool folder_has_worlds(const stdfs::path& game_folder) {
  std::error_code ec;
  stdfs::directory_iterator it(game_folder / "saves", ec);
  if (ec) return false;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::error_code sec;
    const auto status = it->symlink_status(sec);
    if (sec) continue;
    if (stdfs::is_directory(status) && !stdfs::is_symlink(status)) return true;
  }
  return false;
}

std::vector<std::string> instance_patch_names(const stdfs::path& game_folder) {
  std::vector<std::string> names;
  auto read = instance::read_instance_patches(game_folder);
  if (!read || !read.value()) return names;
  for (const auto& patch : read.value()->patches) {
    const std::string_view name = patch.name ? text::trim(*patch.name) : std::string_view();
    names.push_back(name.empty() ? patch.uid : std::string(name));
  }
  return names;
}

Result<UpgradePlan, UpgradeError> preview_upgrade(const PreviewRequest& r) {
  const instance::InstanceConfig& config = r.instance.config;
  const bool same_version = r.target_game_version == config.game_version;
  if (same_version && r.target_loader == config.loader) return err(UpgradeError::of(UpgradeError::Kind::Unchanged));
  if (r.cancelled && r.cancelled()) return err(UpgradeError::of(UpgradeError::Kind::Cancelled));
  if (r.target_loader) {
    if (auto checked = loaders::check_loader_for_game(r.target_game_version, *r.target_loader); !checked)
      return err(UpgradeError::from_install(checked.error()));
  } else if (!loaders::is_version_token(r.target_game_version)) {
    // A vanilla target goes into paths and addresses too: it passes the same character check.
    install::InstallError bad = install::InstallError::unsupported_loader("Minecraft " + r.target_game_version);
    return err(UpgradeError::from_install(std::move(bad)));
  }
  PreviewFacts facts;
  facts.instance = r.instance;
  facts.target_game_version = r.target_game_version;
  facts.target_loader = r.target_loader;
  facts.same_game_version = same_version;
  facts.same_loader_kind = same_kind(r.target_loader, config.loader);
  auto home = instance::instance_own_dir(r.game_root, r.instance.id);
  if (!home) return err(UpgradeError::unsafe_path(home.error()));
  auto game_folder = instance::instance_game_dir(r.instance, r.game_root);
  if (!game_folder) return err(UpgradeError::unsafe_path(game_folder.error()));
  facts.has_worlds = folder_has_worlds(*game_folder);
  facts.patch_names = instance_patch_names(*game_folder);
  const ct::ContentPaths paths{*game_folder, r.game_root / ".qorn-store", home->parent_path()};
  auto mods = ct::build_content_items(paths, ct::ContentKind::Mod);
  if (!mods) return err(UpgradeError::from_content(mods.error()));
  facts.mods = std::move(mods).value();
  const bool loader_only = facts.same_game_version && facts.same_loader_kind;
  if (r.target_loader && !loader_only && r.update_check) {
    auto checked = r.update_check(paths, std::string(instance::platform_loader_name(r.target_loader->kind)));
    if (r.cancelled && r.cancelled()) return err(UpgradeError::of(UpgradeError::Kind::Cancelled));
    if (!checked) return err(UpgradeError::from_content(checked.error()));
    for (auto& u : checked->updates) facts.updates[u.file_name] = std::move(u);
    facts.compatible_files.insert(checked->compatible_files.begin(), checked->compatible_files.end());
    facts.lookup_failed = checked->lookup_failed;
  }
  return plan_upgrade_preview(facts);
}

}  // namespace launcher_core::upgrade
