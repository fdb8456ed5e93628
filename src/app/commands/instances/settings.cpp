// An instance's own settings: instances_settings_get and instances_settings_set. The view adds the
// Java major the game version needs and the Java the global rules would choose for it.
#include "app/commands/instances/instances.h"
#include "app/commands/instances/java_facts.h"
#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/services/instances.h"
#include "core/config/settings_json.h"
#include "core/instance/edit.h"
#include "core/instance/overrides.h"

namespace launcher_app::commands::instances {

namespace instance = launcher_core::instance;
using launcher_core::err;
using launcher_core::Result;
using registry::ExecMode;
using registry::make_command;

namespace {

// The overrides for the log: argument texts, environment values and hook commands can carry
// secrets, so only their keys (or whether they are set) are written.
std::string overrides_for_log(const instance::InstanceOverrides& o) {
  // Tells set from empty without showing the text; blanks alone count as set. A new field that can
  // hold free text with secrets should go through this as well.
  auto set_or_empty = [](const std::string& text) { return text.empty() ? std::string("空") : std::string("已设置"); };
  std::string out;
  // Overrides that are not set are left out of the line, so a missing key means the instance has
  // no override for it.
  if (o.memory) {
    out += "memory={auto:" + std::string(o.memory->auto_ ? "true" : "false") +
           ",maxMemoryMb:" + std::to_string(o.memory->max_memory_mb) + "} ";
  }
  if (o.java_id) out += "javaId=" + *o.java_id + " ";
  if (o.launch) {
    out += "launch={gcPreset:" + std::string(launcher_core::json::enum_to_string(o.launch->gc_preset)) +
           ",jvmArgs:" + set_or_empty(o.launch->jvm_args) + ",gameArgs:" + set_or_empty(o.launch->game_args) + "} ";
  }
  if (o.window) {
    out += "window={" + std::string(launcher_core::json::enum_to_string(o.window->mode)) + "," +
           std::to_string(o.window->width) + "x" + std::to_string(o.window->height) + "} ";
  }
  if (o.env_vars) {
    out += "envVars=[";
    // Names only, with a comma before each but the first: variables A and B give envVars=[A,B].
    for (size_t i = 0; i < o.env_vars->size(); ++i) out += (i ? "," : "") + (*o.env_vars)[i].name;
    out += "] ";
  }
  if (o.hooks) out += "hooks={preLaunch:" + set_or_empty(o.hooks->pre_launch) + ",postExit:" + set_or_empty(o.hooks->post_exit) + "} ";
  if (o.custom_window_title) out += "customWindowTitle=" + *o.custom_window_title + " ";
  out += "syncDisabled=" + std::string(o.sync_disabled ? "true" : "false");
  // These flags are always written, unlike the optional parts above. Each set flag brings its own
  // comma, so options and hotbar give {options,hotbar,} and none gives {}. The first piece is made
  // a std::string because two character pointers cannot be added.
  const auto& x = o.sync_exclusions;
  out += " syncExclusions={" + std::string(x.options ? "options," : "") + (x.servers ? "servers," : "") +
         (x.resource_packs ? "resourcePacks," : "") + (x.shader_packs ? "shaderPacks," : "") +
         (x.command_history ? "commandHistory," : "") + (x.hotbar ? "hotbar," : "") + "}";
  return out;
}

// Shared by get and set, so a save answers with the same view a later read would build. The Java
// facts are worked out anew on each call and may be empty; the name and overrides are returned
// regardless.
instance::InstanceSettingsView build_view(CommandContext& ctx, const std::string& id, const instance::InstanceConfig& c) {
  const JavaFacts facts = java_facts(ctx, id, c);
  return instance::InstanceSettingsView{c.name, c.overrides, facts.required_java, facts.auto_java_id};
}

Result<instance::InstanceSettingsView, AppError> settings_get(CommandContext& ctx, const std::string& id) {
  ORVI_TRY(config, services::load_instance_or_app_error(ctx.state, id));
  return build_view(ctx, id, config);
}

// Replaces the overrides as a whole and merges nothing: an override the caller leaves out is
// cleared. To change a single one, send the full set from the last view with that one altered.
Result<instance::InstanceSettingsView, AppError> settings_set(CommandContext& ctx, const std::string& id,
                                                              const std::string& name,
                                                              instance::InstanceOverrides overrides) {
  auto edited = instance::edit_instance_config(services::current_game_dir(ctx.state), id, [&](instance::InstanceConfig& c) {
    c.name = name;
    // After this move the parameter no longer holds the overrides, so the log and the view below
    // read them from the edited record.
    c.overrides = std::move(overrides);
  });
  if (!edited) return err(services::instance_failed(edited.error()));
  if (!edited.value()) return err(AppError::make("instance.not_found", "找不到这个实例，可能已经被删除"));
  // Refers into `edited`, which therefore has to live until the view is built.
  const instance::InstanceConfig& config = *edited.value();
  log_info("launcher_app_lib::instances", "实例设置已保存",
           {{"instance", id}, debug_field("overrides", overrides_for_log(config.overrides))});
  // The save is already done at this point; trouble in finding the Java facts just leaves those
  // fields empty and does not turn the answer into an error.
  return build_view(ctx, id, config);
}

}  // namespace

// Both handlers end in build_view, which resolves the version JSON and scans for Javas, so they
// run as Task and can take noticeably longer than reading or writing the record alone.
void register_settings_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("instances_settings_get", ExecMode::Task, {"instance_id"},
                       " 实例「设置」页签里的内容。",
                       [](CommandContext& ctx, std::string id) { return settings_get(ctx, id); }));
  reg.add(make_command("instances_settings_set", ExecMode::Task, {"instance_id", "name", "overrides"},
                       " 保存实例的名字和单独设置（只改显示名，文件夹名不变）。改完下次启动生效。",
                       [](CommandContext& ctx, std::string id, std::string name, instance::InstanceOverrides overrides) {
                         return settings_set(ctx, id, name, std::move(overrides));
                       }));
}

}  // namespace launcher_app::commands::instances
