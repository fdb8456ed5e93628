// The launch job's body: everything after `launch_start` returned, until the exit sequence is
// over. Failures go to the session, the job, the record and the log, never to a caller.
#pragma once

#include <memory>
#include <string>

#include "app/services/sessions.h"

namespace launcher_app::services {

struct LaunchJobInput {
  LaunchRequest request;  // world and server as quick play decided them
  launcher_core::instance::InstanceConfig instance;
  std::string account_id;
  std::string account_name;
  uint64_t generation = 0;
  std::shared_ptr<launcher_core::jobs::JobHandle> job;
  launcher_core::jobs::CancelToken stop;
  std::filesystem::path game_root;
  std::filesystem::path instance_dir;
  std::shared_ptr<launcher_core::jobs::TurnGuard> turn;  // given back when the job body returns
};

void run_launch_job(AppState& state, LaunchJobInput& input);

// The default game language of a setting and the interface language ("zh_cn", ...; none: the
// game's own default).
std::optional<std::string> default_game_language(launcher_core::config::GameLanguage setting,
                                                 std::string_view ui_language);
// Appends "lang:<code>" to options.txt unless it names a language already.
void write_default_language(const std::filesystem::path& game_dir, const std::string& code);
// The custom window title with its placeholders filled, cleaned; none when empty.
std::optional<std::string> window_title(std::string_view templ, std::string_view instance, std::string_view version,
                                        std::string_view loader, std::string_view player);

}  // namespace launcher_app::services
