/*
 * Pure text rules for a launch: they read their arguments, keep no state and can be called in any
 * order. Version checks parse by hand and answer false for text they cannot read, while the title
 * and language rules use an empty optional to say that nothing should be set.
 */
#include "core/launch/launch_rules.h"

#include "core/config/launch_text.h"

namespace launcher_core::launch {

bool supports_quick_play(std::string_view v) {
  // Reads digits from i on and moves i past them. Stopping after six keeps the int from
  // overflowing; no digit at all gives none.
  auto number = [](std::string_view s, size_t& i) -> std::optional<int> {
    size_t start = i;
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 6) n = n * 10 + (s[i++] - '0');
    if (i == start) return std::nullopt;
    return n;
  };
  // Weekly snapshots have the shape "23w14a". 23w13a fails, 23w14a passes, and 24w01a passes on
  // its year alone.
  if (v.size() == 6 && v[2] == 'w' && v[5] >= 'a' && v[5] <= 'z') {
    size_t i = 0;
    auto year = number(v.substr(0, 2), i);
    i = 0;
    auto week = number(v.substr(3, 2), i);
    if (!year || !week) return false;
    return *year > 23 || (*year == 23 && *week >= 14);
  }
  size_t i = 0;
  auto major = number(v, i);
  if (!major) return false;
  // A first number of 2 or more passes without looking at the rest, so "26.1" is accepted.
  if (*major != 1 && *major != 0) return true;
  if (*major == 0 || i >= v.size() || v[i] != '.') return false;
  ++i;
  auto minor = number(v, i);
  // Whatever follows the second number is ignored: "1.20.4" and "1.20-pre1" pass, "1.19.4" does
  // not.
  return minor && *minor >= 20;
}

std::optional<std::string> window_title(std::string_view templ, std::string_view instance, std::string_view version,
                                        std::string_view loader, std::string_view player) {
  if (templ.empty()) return std::nullopt;
  std::string t(templ);
  auto replace_all = [&](std::string_view key, std::string_view value) {
    std::string out;
    size_t at = 0;
    // The search resumes behind the placeholder in the old text, so an inserted value that
    // contains the same placeholder cannot loop forever.
    for (size_t hit; (hit = t.find(key, at)) != std::string::npos; at = hit + key.size()) {
      out.append(t, at, hit - at);
      out += value;
    }
    out.append(t, at);
    t = std::move(out);
  };
  replace_all("{instance}", instance);
  replace_all("{version}", version);
  replace_all("{loader}", loader.empty() ? "Vanilla" : loader);
  replace_all("{player}", player);
  // Cleaning comes after filling so that it also covers the inserted names; a title with nothing
  // left counts as not set.
  std::string clean = config::sanitize_window_title(t);
  if (clean.empty()) return std::nullopt;
  return clean;
}

std::optional<std::string> default_game_language(config::GameLanguage setting, std::string_view ui) {
  using L = config::GameLanguage;
  switch (setting) {
    case L::FollowLauncher:
      // Looks at the first two letters alone, in either case: "zh-TW" also gives "zh_cn", and "fr"
      // or an empty text gives "en_us".
      return (ui.size() >= 2 && (ui[0] == 'z' || ui[0] == 'Z') && (ui[1] == 'h' || ui[1] == 'H')) ? "zh_cn" : "en_us";
    case L::GameDefault: return std::nullopt;
    case L::ZhCn: return "zh_cn";
    case L::ZhTw: return "zh_tw";
    case L::EnUs: return "en_us";
    case L::JaJp: return "ja_jp";
  }
  return std::nullopt;
}

std::string loader_text(const instance::InstanceConfig& c) {
  if (!c.loader) return {};
  using K = instance::LoaderKind;
  std::string name;
  switch (c.loader->kind) {
    case K::NeoForge: name = "NeoForge"; break;
    case K::Fabric: name = "Fabric"; break;
    case K::Forge: name = "Forge"; break;
    case K::Quilt: name = "Quilt"; break;
    case K::LegacyFabric: name = "Legacy Fabric"; break;
    case K::Babric: name = "Babric"; break;
  }
  return name + " " + c.loader->version;
}

}  // namespace launcher_core::launch
