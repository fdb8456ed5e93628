// Notes, groups and pins: instances_notes_get, instances_notes_set, instances_set_group,
// instances_set_pinned and instances_rename_group.
#include <functional>

#include "app/commands/instances/instances.h"
#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/services/instances.h"
#include "core/instance/edit.h"
#include "core/instance/notes.h"
#include "core/redact.h"

namespace launcher_app::commands::instances {

namespace instance = launcher_core::instance;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::Unit;
using registry::ExecMode;
using registry::make_command;

namespace {

constexpr std::string_view kTarget = "launcher_app_lib::instances";

// Changes the stored record (core's read-change-write); "instance.not_found" when it has none.
Result<Unit, AppError> rewrite_record(const AppState& state, const std::string& id,
                                      const std::function<void(instance::InstanceConfig&)>& change) {
  // The result has two layers: an error when the edit itself failed, and an empty value when there
  // was no record to change. Both must be checked before success is reported.
  auto edited = instance::edit_instance_config(services::current_game_dir(state), id, change);
  if (!edited) return err(services::instance_failed(edited.error()));
  if (!edited.value()) return err(AppError::make("instance.not_found", "找不到这个实例，可能已经被删除"));
  return Unit{};
}

// The record is loaded just to make an unknown id end with the loader's error before the notes
// file is touched; the config itself is dropped.
Result<std::string, AppError> notes_get(const AppState& state, const std::string& id) {
  ORVI_TRY(loaded, services::load_instance_or_app_error(state, id));
  (void)loaded;
  auto notes = instance::read_instance_notes(services::current_game_dir(state), id);
  if (!notes) return err(services::instance_failed(notes.error()));
  return std::move(notes).value();
}

// Answers with the text that core hands back after writing, not with the text passed in, so a
// caller that shows the notes should replace its own copy with the answer.
Result<std::string, AppError> notes_set(const AppState& state, const std::string& id, const std::string& content) {
  ORVI_TRY(loaded, services::load_instance_or_app_error(state, id));
  (void)loaded;
  auto saved = instance::write_instance_notes(services::current_game_dir(state), id, content);
  if (!saved) return err(services::instance_failed(saved.error()));
  // The log gets the size and not the text. The size counts bytes, so a note of three Chinese
  // characters in UTF-8 is logged as 9. It has to be read here, before the next statement moves
  // the string out.
  log_info(kTarget, "实例笔记已保存", {{"instance", id}, {"bytes", std::to_string(saved.value().size())}});
  return std::move(saved).value();
}

// Works instance by instance and does not fail as a whole: the ones that could not be changed are
// logged and skipped, and the caller sees them just as a lower count. With five instances in the
// group and one skipped, the answer is 4.
uint32_t rename_group(const AppState& state, const std::string& from, const std::optional<std::string>& to) {
  const auto renamed = instance::rename_group(services::current_game_dir(state), from, to);
  for (const auto& skipped : renamed.skipped) {
    log_warn(kTarget, "改分组失败，跳过", {{"instance", skipped.id}, debug_field("error", skipped.error)});
  }
  // The logged target is the one core reports back, which need not be the same text as `to`; no
  // target is logged as an empty string.
  log_info(kTarget, "分组改名",
           {debug_field("from", from), debug_field("to", renamed.target.value_or("")),
            {"count", std::to_string(renamed.renamed)}});
  return renamed.renamed;
}

}  // namespace

// The names in braces are the argument names of the command, in the order of the handler's
// parameters after the context. They are written out separately (`instance_id` is `id` in the
// lambda), so a parameter that is added or moved must be changed in both places.
void register_library_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("instances_notes_get", ExecMode::Inline, {"instance_id"},
                       " 读取实例级笔记（`instances/<ID>/Orvi/notes.md`）。",
                       [](CommandContext& ctx, std::string id) { return notes_get(ctx.state, id); }));
  reg.add(make_command("instances_notes_set", ExecMode::Inline, {"instance_id", "content"},
                       " 原子保存实例级笔记（纯空白时删除文件），返回规范化后的内容。",
                       [](CommandContext& ctx, std::string id, std::string content) {
                         return notes_set(ctx.state, id, content);
                       }));
  reg.add(make_command("instances_set_group", ExecMode::Inline, {"instance_id", "group"},
                       " 把实例挪到一个分组（`None` 或空名字是不分组）。",
                       [](CommandContext& ctx, std::string id, std::optional<std::string> group) -> Result<Unit, AppError> {
                         // The optional is assigned as a whole, so a missing group clears the
                         // stored one.
                         ORVI_TRY(done, rewrite_record(ctx.state, id, [&](instance::InstanceConfig& c) { c.group = group; }));
                         log_info(kTarget, "实例换了分组", {{"instance", id}, debug_field("group", group.value_or(""))});
                         return done;
                       }));
  reg.add(make_command("instances_set_pinned", ExecMode::Inline, {"instance_id", "pinned"}, " 置顶或取消置顶。",
                       [](CommandContext& ctx, std::string id, bool pinned) -> Result<Unit, AppError> {
                         ORVI_TRY(done, rewrite_record(ctx.state, id, [&](instance::InstanceConfig& c) {
                           // Pinning an instance that is already pinned keeps its first time:
                           // pinned at 1000 and again at 2000 it stays 1000, but after unpinning,
                           // a pin at 3000 stores 3000. The time is in Unix milliseconds.
                           if (!pinned) c.pinned_at.reset();
                           else if (!c.pinned_at) c.pinned_at = static_cast<double>(launcher_core::redact::now_unix_ms());
                         }));
                         log_info(kTarget, "实例置顶改了", {{"instance", id}, {"pinned", pinned ? "true" : "false"}});
                         return done;
                       }));
  reg.add(make_command("instances_rename_group", ExecMode::Inline, {"from", "to"},
                       " 给分组改名（`to` 为空是解散这个分组，里面的实例变成没分组）。",
                       [](CommandContext& ctx, std::string from, std::optional<std::string> to) {
                         return rename_group(ctx.state, from, to);
                       }));
}

}  // namespace launcher_app::commands::instances
