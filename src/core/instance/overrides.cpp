/*
 * Brings an instance's overrides into their allowed ranges and merges them over the global game
 * settings. Both functions decide by whether an optional group is present, not by whether its
 * content is empty, so a group deliberately set to nothing still replaces the global one.
 */
#include "core/instance/overrides.h"

#include <algorithm>

#include "core/config/launch_text.h"
#include "core/text/rules.h"

namespace launcher_core::instance {

InstanceOverrides normalize_instance_overrides(InstanceOverrides o) {
  // A stored 0 becomes 512, in automatic mode too.
  if (o.memory) o.memory->max_memory_mb = std::clamp<uint32_t>(o.memory->max_memory_mb, 512, 65536);
  if (o.java_id) {
    std::string trimmed(text::rules::trim(*o.java_id));
    // A blank id must not stay as a pin, because effective_game_settings passes on a present id as
    // it is.
    if (trimmed.empty()) o.java_id.reset();
    else o.java_id = std::move(trimmed);
  }
  if (o.launch) {
    o.launch->jvm_args = config::normalize_args_text(o.launch->jvm_args);
    o.launch->game_args = config::normalize_args_text(o.launch->game_args);
  }
  if (o.window) {
    o.window->width = std::clamp<uint32_t>(o.window->width, 320, 16384);
    o.window->height = std::clamp<uint32_t>(o.window->height, 240, 16384);
  }
  if (o.env_vars) o.env_vars = config::normalize_env_vars(*o.env_vars);
  if (o.hooks) o.hooks = config::normalize_hooks(std::move(*o.hooks));
  if (o.custom_window_title) o.custom_window_title = config::sanitize_window_title(*o.custom_window_title);
  return o;
}

EffectiveGameSettings effective_game_settings(const config::GameSettings& g, const InstanceOverrides& o) {
  EffectiveGameSettings e;
  // Both memory fields test the same optional, so an automatic flag is never paired with the other
  // side's amount.
  e.memory_auto = o.memory ? o.memory->auto_ : g.memory_auto;
  e.max_memory_mb = o.memory ? o.memory->max_memory_mb : g.max_memory_mb;
  e.gc_preset = o.launch ? o.launch->gc_preset : g.gc_preset;
  e.jvm_args = o.launch ? o.launch->jvm_args : g.jvm_args;
  e.game_args = o.launch ? o.launch->game_args : g.game_args;
  e.window = o.window ? *o.window : g.window;
  e.env_vars = o.env_vars ? *o.env_vars : g.env_vars;
  e.hooks = o.hooks ? *o.hooks : g.hooks;
  e.custom_window_title = o.custom_window_title ? *o.custom_window_title : g.custom_window_title;
  // Has no global counterpart here: absent means no pin.
  e.pinned_java_id = o.java_id;
  return e;
}

std::string serialize_instance_settings_view(const InstanceSettingsView& view) { return json::to_json(view); }

}  // namespace launcher_core::instance
