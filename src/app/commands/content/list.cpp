// The content list of one kind of an instance, and its refresh: files copied in by hand are
// recognised online (Modrinth by hash, CurseForge by fingerprint when a key is set) or from their
// own metadata, and mods get the Chinese name their jar carries. Both only read content files.
#include "app/commands/content/area.h"
#include "app/registry/describe_std.h"
#include "app/services/claims.h"
#include "app/services/content.h"
#include "app/services/content_install.h"
#include "app/services/start_tasks.h"
#include "app/state.h"
#include "core/content/identify/refresh.h"
#include "core/curseforge/content_lookups.h"

namespace launcher_app::commands::content {

namespace {

namespace list_ct = launcher_core::content;

// Reads on the calling thread, with neither run_blocking nor a lock, which fits its Inline
// registration. Anything slow added here would hold up the caller; such work belongs in
// refresh_items, which goes through the blocking pool.
launcher_core::Result<std::vector<list_ct::ContentItem>, AppError> list_items(CommandContext& ctx,
                                                                           const std::string& instance_id,
                                                                           list_ct::ContentKind kind) {
  ORVI_TRY(folders, services::resolve_instance_game_dir(ctx.state, instance_id));
  auto items = list_ct::build_content_items(folders.paths(), kind);
  // The core reports a ContentError while commands answer with an AppError, so the error is
  // translated at this boundary.
  if (!items) return launcher_core::err(services::app_error_from_content_error(items.error()));
  // Moving the result first lets the whole vector be moved out instead of copied.
  return std::move(items).value();
}

// Returns the same item type as list_items, so a caller can replace its list with this answer and
// needs no second content_list call.
launcher_core::Result<std::vector<list_ct::ContentItem>, AppError> refresh_items(CommandContext& ctx,
                                                                              const std::string& instance_id,
                                                                              list_ct::ContentKind kind) {
  ORVI_TRY(folders, services::resolve_instance_game_dir(ctx.state, instance_id));
  // Both clients are named locals because the lookups below receive their addresses. They have to
  // stay alive until refresh_content has returned; building them as temporaries inside that call
  // would leave dangling pointers.
  const auto modrinth = services::modrinth_client_for(ctx.state);
  const auto curseforge = services::curseforge_client(ctx.state);
  // The fields are filled by position: the online lookups, a default-initialised second member,
  // then the quit signal, the same one the dependency scan gets, so a long refresh can learn that
  // the launcher is closing.
  list_ct::RefreshServices with{launcher_core::curseforge::content_online_lookups(&modrinth, &curseforge), {},
                                services::quitting(ctx.state)};
  // Keyed by the store folder and not by the instance ID, because the identity cache belongs to
  // the store. The lock is not taken here: refresh_content receives it and decides when to hold
  // it, so do not wrap the call in a guard as well.
  auto lock = services::content(ctx.state)->identity_lock(folders.store_dir);
  auto items = ctx.run_blocking([&] { return list_ct::refresh_content(folders.paths(), kind, with, *lock); });
  if (!items) return launcher_core::err(services::app_error_from_content_error(items.error()));
  return std::move(items).value();
}

}  // namespace

void register_list_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  reg.add(make_command("content_list", ExecMode::Inline, {"instance_id", "kind"},
                       "",
                       [](CommandContext& ctx, std::string instance_id, list_ct::ContentKind kind) {
                         return list_items(ctx, instance_id, kind);
                       }));
  // A Task because it may wait for the network, where content_list is Inline and only reads local
  // folders.
  reg.add(make_command("content_refresh", ExecMode::Task, {"instance_id", "kind"},
                       " 认出还不认识的文件（联网问 Modrinth，问不到就读文件自带的说明），返回最新列表。",
                       [](CommandContext& ctx, std::string instance_id, list_ct::ContentKind kind) {
                         return refresh_items(ctx, instance_id, kind);
                       }));
}

}  // namespace launcher_app::commands::content
