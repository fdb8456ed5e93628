/*
 * Builds the texts and error values that the version switch shows to the player. Each wrapping
 * factory starts from `of` and fills the single optional that matches its kind, and `to_string`
 * later picks the text by that same kind. The label helpers build on each other: the target label
 * is the game version plus the loader label. The summary turns the outcome's counts into separate
 * parts and joins whatever is left.
 */
#include "core/upgrade/records.h"

#include <limits>

namespace launcher_core::upgrade {

// `kind` and the filled optional must agree, because `to_string` looks only at the optional that
// belongs to `kind`. The other four factories keep the same pairing.
UpgradeError UpgradeError::from_instance(instance::InstanceError e) {
  UpgradeError u = of(Kind::Instance);
  u.instance = std::move(e);
  return u;
}
UpgradeError UpgradeError::from_copy(instance::copy::CopyError e) {
  UpgradeError u = of(Kind::Copy);
  u.copy = std::move(e);
  return u;
}
UpgradeError UpgradeError::from_install(install::InstallError e) {
  UpgradeError u = of(Kind::Install);
  u.install = std::move(e);
  return u;
}
UpgradeError UpgradeError::from_content(content::ContentError e) {
  UpgradeError u = of(Kind::Content);
  u.content = std::move(e);
  return u;
}
UpgradeError UpgradeError::unsafe_path(paths::SafePathError e) {
  UpgradeError u = of(Kind::UnsafePath);
  u.unsafe = std::move(e);
  return u;
}

std::string UpgradeError::to_string() const {
  switch (kind) {
    case Kind::Linked: return "外部关联实例不能原地修改，请使用「复制并升级为 Orvi 实例」";
    case Kind::Unchanged: return "目标版本和加载器与当前一致，无需切换";
    case Kind::NotFound: return "找不到这个实例，可能已经被删除";
    case Kind::NameEmpty: return "请给新实例起个名字";
    case Kind::Cancelled: return "已取消";
    // A wrapping kind made with plain `of` has an empty optional; from here on the check turns
    // that into an empty text instead of dereferencing nothing.
    case Kind::Instance: return instance ? instance->to_string() : std::string();
    case Kind::Copy: return copy ? copy->to_string() : std::string();
    case Kind::Install: return install ? install->to_string() : std::string();
    case Kind::Content: return content ? content->to_string() : std::string();
    case Kind::UnsafePath: return unsafe ? unsafe->to_string() : std::string();
  }
  return {};
}

std::optional<std::string> loader_display_label(const std::optional<instance::LoaderRef>& loader) {
  // None in gives none out, so callers that append the label use `value_or("")`. The separator is
  // part of the label and needs no handling there.
  if (!loader) return std::nullopt;
  return " · " + std::string(instance::loader_display_name(loader->kind)) + " " + loader->version;
}

std::string upgrade_target_label(std::string_view game_version, const std::optional<instance::LoaderRef>& loader) {
  return std::string(game_version) + loader_display_label(loader).value_or("");
}

uint32_t saturating_count(size_t n) {
  constexpr size_t kMax = std::numeric_limits<uint32_t>::max();
  // Where `size_t` has 64 bits, a plain cast would wrap: 4294967296 would become 0, while here it
  // becomes 4294967295.
  return static_cast<uint32_t>(n > kMax ? kMax : n);
}

ShownText upgrade_summary(const UpgradeOutcome& o) {
  std::vector<ShownText> parts;
  // Adds one part, or nothing for a zero count. The count goes into the finished words and, under
  // `arg`, into the arguments of the wording `key`: 3 upgraded mods give "升级 3 个模组" with
  // `upgraded` = "3".
  auto part = [&parts](uint32_t n, std::string_view before, std::string_view after, const char* key, const char* arg) {
    if (n == 0) return;
    const std::string count = std::to_string(n);
    parts.push_back(shown_text(std::string(before) + count + std::string(after), key, {{arg, count}}));
  };
  part(o.upgraded_mods, "升级 ", " 个模组", "jobText.part.upgradedMods", "upgraded");
  part(o.installed_deps, "补装 ", " 个前置", "jobText.part.installedDeps", "deps");
  part(o.disabled_mods, "停用 ", " 个不兼容模组", "jobText.part.disabledMods", "disabled");
  part(o.manual_files, "", " 个需手动补件", "jobText.part.manualFiles", "manual");
  // These mods are listed by title rather than counted, so the summary can have words even when
  // all four counts are zero.
  if (!o.left_out.empty()) {
    parts.push_back(listed_text("没有升级检查后被移除或改动的 ", "jobText.part.leftOutMods", "names", o.left_out));
  }
  return joined_text(parts);
}

}  // namespace launcher_core::upgrade
