/*
 * Brings a settings record into its valid form by value: normalize takes a copy, repairs it group
 * by group and returns it. Numbers are clamped or replaced by a default, while texts go through
 * the launch text, proxy and address helpers. Some fields are not repaired but overwritten,
 * whatever the input held.
 */
#include "core/config/normalize.h"

#include <algorithm>
#include <cmath>

#include "base/uuid.h"
#include "core/text/rules.h"
#include "core/config/launch_text.h"
#include "core/ip/address_gate.h"
#include "core/config/normalize_proxy.h"

namespace launcher_core::config {
namespace {

// Callers name T explicitly so that the plain int limits convert to the field's type; each limit
// must fit T, and low must not exceed high.
template <class T>
T clamp_to(T value, T low, T high) {
  return std::clamp(value, low, high);
}

// Trimmed; a text that is empty after trimming becomes no value.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = text::rules::trim(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

double normalize_hue(double hue) {
  // fmod of an infinity gives NaN, which would pass both range checks below, so such input gets
  // the default hue first.
  if (!std::isfinite(hue)) return 245.0;
  double r = std::fmod(hue, 360.0);
  // fmod keeps the sign of its input: -30 stays -30 and becomes 330 here, while 725 has already
  // become 5.
  if (r < 0) r += 360.0;
  // A tiny negative value can round up to 360 when 360 is added.
  if (r >= 360.0) r = 0.0;
  return r;
}

double normalize_chroma(double chroma) {
  // std::clamp would let NaN through, as every comparison with it is false.
  if (!std::isfinite(chroma)) return 0.15;
  return std::clamp(chroma, 0.0, 0.3);
}

void normalize_download(DownloadSettings& d) {
  d.max_concurrency = clamp_to<uint32_t>(d.max_concurrency, 1, 128);
  d.max_segments_per_file = clamp_to<uint8_t>(d.max_segments_per_file, 1, 32);
  d.max_disk_writers = clamp_to<uint8_t>(d.max_disk_writers, 1, 32);
  // Only an upper bound, so 0 stays 0 here, whereas the metered limit below is raised to at least
  // 128.
  d.speed_limit_kib_per_sec = std::min<uint32_t>(d.speed_limit_kib_per_sec, 1'048'576);
  d.metered_speed_limit_kib_per_sec =
      clamp_to<uint32_t>(d.metered_speed_limit_kib_per_sec, 128, 1'048'576);
  d.custom_doh_url = ip::normalize_public_https_url(d.custom_doh_url);
  d.custom_mirror_root.reset();
  d.source_policy = DownloadSourcePolicy::OfficialOnly;
  d.modrinth_fallback_mirror = false;
  d.claim_folder = trimmed_or_none(d.claim_folder);
  d.proxy = normalize_proxy_settings(std::move(d.proxy));
  d.proxy.host = without_user_info(std::move(d.proxy.host));
}

void normalize_game(GameSettings& g) {
  g.max_memory_mb = clamp_to<uint32_t>(g.max_memory_mb, 512, 65'536);
  g.directory = trimmed_or_none(g.directory);
  g.jvm_args = normalize_args_text(g.jvm_args);
  g.game_args = normalize_args_text(g.game_args);
  g.window.width = clamp_to<uint32_t>(g.window.width, 320, 16'384);
  g.window.height = clamp_to<uint32_t>(g.window.height, 240, 16'384);
  g.env_vars = normalize_env_vars(g.env_vars);
  // Derived from after_launch, so an incoming flag is lost. An old file that has only the flag
  // must go through migrate_settings_value first.
  g.release_webview_while_playing = g.after_launch == AfterLaunchBehavior::Release;
  g.hooks = normalize_hooks(std::move(g.hooks));
  g.custom_window_title = sanitize_window_title(g.custom_window_title);
}

}  // namespace

std::optional<std::string> normalize_client_id(std::string_view text) {
  std::string id = text::rules::trim(text);
  for (char& c : id)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto bytes = uuid::parse(id);
  // Writing the parsed bytes back and comparing accepts only the one hyphenated spelling; it needs
  // the lower-casing above, or an id typed in capitals could differ from its rewritten form.
  if (id.size() != 36 || !bytes || uuid::to_hyphenated(*bytes) != id) return std::nullopt;
  bool nil = true;
  for (auto b : *bytes) nil = nil && b == 0;
  if (nil) return std::nullopt;
  return id;
}

Settings normalize(Settings s) {
  // Stamps the version without converting anything; migration of old files has to happen before
  // this call.
  s.schema_version = kSettingsSchemaVersion;
  s.appearance.accent_hue = normalize_hue(s.appearance.accent_hue);
  s.appearance.accent_chroma = normalize_chroma(s.appearance.accent_chroma);
  normalize_download(s.download);
  normalize_game(s.game);
  s.worlds.keep_backups = clamp_to<uint32_t>(s.worlds.keep_backups, 1, 20);
  s.worlds.backup_dir = trimmed_or_none(s.worlds.backup_dir);
  // An unusable id becomes none, which selects the fallback id rather than failing.
  if (s.microsoft_client_id) s.microsoft_client_id = normalize_client_id(*s.microsoft_client_id);
  s.curseforge_api_key = trimmed_or_none(s.curseforge_api_key);
  return s;
}

}  // namespace launcher_core::config
