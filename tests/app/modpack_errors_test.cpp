/*
 * Checks how pack errors become the errors the interface receives: a ModpackError goes through
 * app_error_from_modpack_error, which picks a code, a message and an optional detail. The first
 * test walks a table of error kinds under the default action. The second repeats the conversion
 * for each action and checks that as_action_failure gives the same code when the action is applied
 * afterwards.
 */
#include <gtest/gtest.h>

#include "app/services/modpack_errors.h"

using namespace launcher_app;
using launcher_core::modpack::ModpackError;
namespace download = launcher_core::net::download;

TEST(ModpackErrors, EachKindGivesItsCodeTextAndDetail) {
  // Used only for the message that counts failed files; three entries must give the number 3.
  download::DownloadFailure three;
  three.kind = download::DownloadFailure::Kind::Failed;
  three.failures.resize(3);
  for (size_t i = 0; i < 3; ++i) three.failures[i].path = "mods/" + std::to_string(i) + ".jar";
  download::DownloadFailure cancelled;
  cancelled.kind = download::DownloadFailure::Kind::Cancelled;
  launcher_core::fs::atomic::JsonWriteError write_cause =
      launcher_core::fs::atomic::JsonWriteError::io("/g/instances/x/Orvi/pack-origin.json", std::make_error_code(std::errc::no_space_on_device));

  // The text serves twice: it is what the ModpackError prints and, except for cancellations, also
  // the message of the converted error.
  struct Case {
    ModpackError error;
    std::string text;
    std::string code;
    bool has_detail;
  };
  const std::vector<Case> cases = {
      {ModpackError::invalid("整合包没写游戏版本"), "整合包有问题：整合包没写游戏版本", "modpack.failed", true},
      {ModpackError::rejected("包含符号链接：overrides/a"), "出于安全考虑拒绝导入：包含符号链接：overrides/a", "modpack.rejected", true},
      {ModpackError::unsupported_loader("Forge 47.2.0"),
       "暂不支持 Forge 47.2.0 整合包（当前支持原版、NeoForge、Fabric、Quilt、Legacy Fabric、Babric 与 Forge 1.5.2+）",
       "modpack.unsupported", true},
      {ModpackError::from_download(cancelled), "下载已取消", "job.cancelled", false},
      {ModpackError::cancelled(), "已取消", "job.cancelled", false},
      {ModpackError::from_write(write_cause), "保存文件失败", "modpack.failed", true},
      {ModpackError::io("/packs/a.zip", std::make_error_code(std::errc::permission_denied)), "文件操作失败：/packs/a.zip",
       "modpack.failed", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.text);
    const AppError app = services::app_error_from_modpack_error(c.error);
    EXPECT_EQ(app.code, c.code) << c.text;
    // Both cancelled rows end with the same short message, so a cancelled download, which prints
    // its own longer text, can't be told apart from a cancelled job after conversion.
    EXPECT_EQ(app.message, c.code == "job.cancelled" ? "已取消" : c.text);
    EXPECT_EQ(app.detail.has_value(), c.has_detail) << c.text;
  }
  EXPECT_EQ(ModpackError::from_download(three).to_string(), "有 3 个文件下载失败");
  // The system error stays out of the message and reaches the detail.
  const AppError io = services::app_error_from_modpack_error(
      ModpackError::io("/packs/a.zip", std::make_error_code(std::errc::permission_denied)));
  // Stops the test here when there is no detail, because the next line dereferences it.
  ASSERT_TRUE(io.detail);
  EXPECT_NE(io.detail->find(std::make_error_code(std::errc::permission_denied).message()), std::string::npos) << *io.detail;
  // The first letter is left out so that the check catches the system's wording whether or not it
  // is capitalised.
  EXPECT_EQ(io.message.find("ermission"), std::string::npos);
}

// A pack fault is worded by the action it broke: an export, an update or a rollback is not an
// import, in any language (the interface words the code); refusals keep their own codes.
TEST(ModpackErrors, EachActionsFailureHasItsOwnCode) {
  using services::ModpackAction;
  // An invalid pack is the kind whose code follows the action; its message stays the same for all
  // four.
  const ModpackError fault = ModpackError::invalid("这个实例没有可回滚的整合包更新记录");
  const std::pair<ModpackAction, const char*> actions[] = {{ModpackAction::Import, "modpack.failed"},
                                                           {ModpackAction::Export, "modpack.export_failed"},
                                                           {ModpackAction::Update, "modpack.update_failed"},
                                                           {ModpackAction::Rollback, "modpack.rollback_failed"}};
  for (const auto& [action, code] : actions) {
    const AppError app = services::app_error_from_modpack_error(fault, action);
    EXPECT_EQ(app.code, code);
    EXPECT_EQ(app.message, "整合包有问题：这个实例没有可回滚的整合包更新记录");
    EXPECT_EQ(services::app_error_from_modpack_error(ModpackError::rejected("x"), action).code, "modpack.rejected");
    EXPECT_EQ(services::app_error_from_modpack_error(ModpackError::cancelled(), action).code, "job.cancelled");
    // A pack read for the action (the file of an update) is worded as that action's.
    EXPECT_EQ(services::as_action_failure(services::app_error_from_modpack_error(fault), action).code, code);
  }
  // Only the code changes with the action, and only for a pack failure: an error that already has
  // another code, such as network.failed, passes through untouched.
  EXPECT_EQ(services::as_action_failure(AppError::make("network.failed", "x"), services::ModpackAction::Update).code,
            "network.failed");
}
