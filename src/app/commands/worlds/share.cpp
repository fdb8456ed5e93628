/*
 * Carries one picture from the interface to disk in three steps that each fail under their own
 * code: decode the base64, ask for a path, write atomically. The chosen path stays inside the
 * command, whose answer is only true or false.
 */
#include "app/commands/worlds/share.h"

#include <string>

#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/services/dialogs.h"
#include "core/fs/atomic.h"
#include "core/saves/share_card.h"

namespace launcher_app::commands::worlds {

namespace {

using launcher_core::err;
using launcher_core::Result;

Result<bool, AppError> worlds_save_share_card(CommandContext& ctx, const std::string& suggested_name,
                                              const std::string& png_base64) {
  auto card = launcher_core::saves::decode_share_card(png_base64);
  if (!card) {
    // A size refusal has its own code, while other decode failures share one; both pass on the
    // decoder's text as the message.
    const bool large = card.error().kind == launcher_core::saves::ShareCardError::Kind::TooLarge;
    return err(AppError::make(large ? "share_card.too_large" : "share_card.invalid", card.error().to_string()));
  }
  const services::SaveForm form{{"PNG 图片", "PNG picture"}, "png", launcher_core::saves::share_card_file_name(suggested_name),
                                std::nullopt};
  // The dialog is a step of its own: a failure of it is the dialog's, not the save's.
  ORVI_TRY(chosen, services::await_save_path(ctx, services::DialogKind::ShareCard, form));
  // Closing the dialog without a choice is a normal answer, not an error: false, with nothing
  // written.
  if (!chosen) return false;
  // The lambda borrows `chosen` and `card` by reference, so its result must be waited for here,
  // while both still exist.
  auto written = ctx.run_blocking([&] { return launcher_core::fs::atomic::atomic_write(*chosen, *card); });
  if (!written)
    return err(AppError::make("share_card.save_failed", "保存分享卡片失败")
                   .with_detail(error_chain_text(to_error_chain(written.error()))));
  log_info("launcher_app_lib::worlds", "已保存世界分享卡片 PNG", {});
  return true;
}

}  // namespace

void register_share_commands(registry::CommandRegistry& reg) {
  using registry::ExecMode;
  using registry::make_command;
  // The argument names follow the handler's parameters after `ctx`, in the same order.
  reg.add(registry::fails_as("share_card.save_failed", "保存分享卡片失败", make_command("worlds_save_share_card", ExecMode::Task, {"suggested_name", "png_base64"},
                       " 将前端 Canvas 渲染的世界分享卡片 PNG 通过系统「另存为」保存到磁盘（界面不接触路径）。",
                       &worlds_save_share_card)));
}

}  // namespace launcher_app::commands::worlds
