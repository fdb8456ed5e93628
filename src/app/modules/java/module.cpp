// Java: QORN_IGNORE_SYSTEM_JAVA, the Java choices of java.json (read once), the install gate, the
// retry of Java install jobs, and the start's removal (in the background) of the runtimes a stopped
// deletion left set aside.
#include <cstdlib>

#include "app/logging.h"
#include "app/services/java.h"
#include "app/services/start_tasks.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "app/state.h"
#include "core/java/runtime/remove.h"

namespace launcher_app::modules::java {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  if (std::getenv("QORN_IGNORE_SYSTEM_JAVA") != nullptr) {
    log_warn("launcher_app_lib::lib", "QORN_IGNORE_SYSTEM_JAVA 已设置：不用电脑上的 Java，只用启动器下载的");
    s.state.ignore_system_java = true;
  }
  services::open_java_services(s.state);
  // Listed before any command runs, so no deletion of this run is among them.
  auto trees = launcher_core::java::runtime::runtime_removal_leftovers(services::java_scan_config(s.state).runtimes_dir);
  if (!trees.empty())
    services::run_blocking_after_start(s.state, [trees = std::move(trees)](const services::Stopping& stopping) {
      launcher_core::fs::remove_set_aside(trees, stopping);
    });
  return launcher_core::ok_unit();
}

}  // namespace

Module module() {
  return Module{.name = "java",
                .setup = &setup,
                .needs = {"launcher", "game_directory"},
                .add_retry_starters = &services::register_java_starter};
}

}  // namespace launcher_app::modules::java
