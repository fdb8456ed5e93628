#include "app/services/launch_hooks.h"

#include "app/services/instances.h"
#include "app/services/sessions.h"
#include "app/services/start_tasks.h"
#include "core/launch/hooks.h"

namespace launcher_app::services {

namespace launch = launcher_core::launch;

launcher_core::Status<std::string> add_hook_steps(AppState& state) {
  LaunchStep pre;
  pre.name = "pre-launch hook";
  pre.phase = LaunchPhase::Prepare;
  pre.wording = launcher_core::shown_text("执行启动前钩子", "jobText.step.preLaunchHook");
  pre.applies = [](const LaunchRun& r) { return !r.game_settings.hooks.pre_launch.empty(); };
  pre.run = [](LaunchRun& r) -> launcher_core::Status<AppError> {
    // A stop of the launch or the quit ends the hook's wait, its process group killed: the launch
    // ends as any launch stopped before its game does. Only a hook that failed by itself is the
    // hook's failure.
    const auto stopping = [stop = r.stop, quit = quitting(r.state)] { return stop.is_cancelled() || quit(); };
    auto ran = launch::run_hook_command(r.game_settings.hooks.pre_launch, r.hook_env, launch::kHookTimeLimit, stopping);
    if (!ran && ran.error().kind == launch::HookError::Kind::Stopped) return launcher_core::err(launch_stopped_error());
    if (!ran) {
      const std::string failed = ran.error().to_string();
      return launcher_core::err(AppError::make("launch.hook_failed", "启动前钩子失败：" + failed).with_detail(failed));
    }
    return launcher_core::ok_unit();
  };
  auto added = add_launch_step(state, std::move(pre), LaunchPosition::before("prepare"));
  if (!added) return added;

  // Kept once the game's part of the launch is reached, so it runs after a failed start too.
  LaunchStep post;
  post.name = "post-exit hook";
  post.phase = LaunchPhase::Run;
  post.finish = [](LaunchRun& r, const AppError*) {
    if (r.game_settings.hooks.post_exit.empty() || r.left) return;
    spawn_task(r.state, [text = r.game_settings.hooks.post_exit, env = r.hook_env, quit = quitting(r.state)]() mutable {
      launch::run_post_exit_hook(std::move(text), std::move(env), quit);
    });
  };
  // Before "end": its finish runs after the record's, the published end's (and the window's).
  return add_launch_step(state, std::move(post), LaunchPosition::before("end"));
}

}  // namespace launcher_app::services
