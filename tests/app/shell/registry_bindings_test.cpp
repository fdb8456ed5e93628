// The bindings module generated from the real command registry and event catalogue.
#include "app/shell/registry_bindings.h"

#include <gtest/gtest.h>

#include "app/registry/surface.h"

namespace {

using namespace launcher_app;

TEST(RegistryBindings, CommandsRecordsAndEventsComeFromTheRegistry) {
  // Uses the same surface the launcher registers, so a renamed command or a changed record type
  // shows up here as a missing line.
  auto surface = registry::build_command_surface();
  ASSERT_TRUE(surface.ok()) << surface.error();
  // Only a reference into `surface`, which must therefore outlive both the rendering and the loop
  // at the end.
  const auto& commands = surface->commands;
  const std::string ts = shell::render_typescript_bindings(shell::catalog_from_registry(*commands, commands->types()));
  // Each entry is searched for as exact text, so spacing, line breaks and documentation comments
  // count too. A record with documented fields is spread over lines, one without them stays on a
  // single line, and a nullable field ends in `| null`.
  const char* expected[] = {
      "appInfo: (): Promise<AppInfo> => t.invoke<AppInfo>(\"app_info\", {}),",
      "appLog: (level: FrontendLogLevel, message: string): Promise<null> => t.invoke<null>(\"app_log\", { level, message }),",
      "settingsSet: (settings: Settings): Promise<Outcome<Settings>> => t.wrap(t.invoke<Settings>(\"settings_set\", { settings })),",
      "settingsImport: (): Promise<Outcome<Settings | null>>",
      "windowProgress: (progress: number | null): Promise<null>",
      "export type FrontendLogLevel = \"info\" | \"warn\" | \"error\";",
      "export type AppInfo = {\n  version: string;\n  backdrop: Backdrop;\n"
      "  /** 本机物理内存总量（MiB）；读不到时为空。界面据此决定要不要自动切到轻量模式 */\n  memoryMb: number | null;\n"
      "  /** 这个版本带不带社区下载镜像加速（编译时定死，不是设置） */\n  communityMirrorsEnabled: boolean;\n"
      "  /** 定名前的应用数据没搬过来：告诉玩家一次（这次运行第一次问时给，之后为空） */\n  earlierData: EarlierData | null;\n"
      "  /** 老实例搬走后删不掉的旧文件夹：每个告诉玩家一次（之后为空） */\n  oldFoldersLeft: Array<OldFolderLeftNotice>;\n};",
      "/** 代理配置 */\nexport type ProxySettings = { mode: ProxyMode; scheme: ProxyScheme; host: string; port: number; };",
      "jobUpdated: t.event<JobSnapshot>(\"job-updated\"),",
      // The failure card of a job is typed, as in the network status.
      "  reusedFiles: number;\n  /** 结构化六层根因诊断（供驾驶舱一键自愈卡片显示） */\n  diagnosis: FailureDiagnosis | null;\n};",
      "export type FailureDiagnosis = { cause: RootCauseKind; host: string | null; summary: string; explanation: string; "
      "primaryFix: QuickFixAction; secondaryFix: QuickFixAction | null; };",
      "/** 保存整份设置，返回规范化后的结果（越界的值会被拉回合法范围）。 */",
  };
  for (const char* e : expected) EXPECT_NE(ts.find(e), std::string::npos) << e;
  // Every registered command has its method, in registration order.
  size_t at = 0;
  // Each search starts where the previous method was found, so a method that stands too early is
  // missed and the test fails. The leading spaces and the `: (` make the whole name match:
  // `app_info` is looked for as `appInfo: (`, which a longer name with the same beginning does not
  // satisfy.
  for (const auto& command : commands->commands()) {
    const auto found = ts.find("    " + shell::snake_to_camel(command.name) + ": (", at);
    ASSERT_NE(found, std::string::npos) << command.name;
    at = found;
  }
}

}  // namespace
