// The accounts: accounts.json, the credential vault of this run (memory in portable mode or when
// no Secret Service answers), the first-run inputs and the sign-in's client id.
#include <cstdlib>
#include <system_error>

#include "app/logging.h"
#include "app/services/accounts.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "app/services/open_in_browser.h"
#include "core/auth/vault.h"
#include "core/config/settings_store.h"
#include "platform/folders.h"

namespace launcher_app::modules::accounts {

namespace {

// The installer's marker that the first-run guide is still to come: beside the executable, in
// installed mode only. Read (and removed when the guide is done) by the accounts service.
std::optional<std::filesystem::path> onboarding_marker(bool portable) {
  if (portable) return std::nullopt;
  auto exe = launcher_platform::executable_path();
  if (!exe) {
    log_warn("launcher_app_lib::accounts", "定位安装引导标记失败", {{"error", exe.error()}});
    return std::nullopt;
  }
  return exe.value().parent_path() / ".orvi-onboarding-pending";
}

launcher_core::Status<std::string> setup(SetupContext& s) {
  launcher_core::auth::AccountsOptions options;
  options.data_dir = s.state.data_dir;
  std::error_code ec;
  options.settings_existed = std::filesystem::is_regular_file(s.state.data_dir / launcher_core::config::kSettingsFileName, ec);
  options.portable = s.app.portable;
  options.onboarding_marker = onboarding_marker(s.app.portable);
  options.force_onboarding = std::getenv("QORN_FORCE_ONBOARDING") != nullptr;
  options.vault = launcher_core::auth::open_vault(s.app.portable);
  options.open_url = [](const std::string& url) { return services::open_in_browser(url); };
  s.state.accounts = services::open_accounts_service(s.state, std::move(options));
  services::apply_client_id_setting(s.state, s.state.settings->snapshot().microsoft_client_id);
  if (s.state.accounts->client_id().empty()) {
    log_warn("launcher_app_lib::accounts", "没有 Microsoft 登录客户端 ID：无法登录，也无法启动游戏");
  }
  return launcher_core::ok_unit();
}

}  // namespace

// The account list is read before the first-run check looks at whether settings.json existed, and
// the sign-in goes through the network stack.
Module module() {
  return Module{.name = "accounts", .setup = &setup, .needs = {"settings", "network"}, .own_files = {.data = {launcher_core::auth::kSkinsFolderName}}};
}

}  // namespace launcher_app::modules::accounts
