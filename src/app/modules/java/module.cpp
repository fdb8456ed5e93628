// Java: QORN_IGNORE_SYSTEM_JAVA, the Java choices of java.json (read once), the install gate, and
// the retry of Java install jobs.
#include <cstdlib>

#include "app/logging.h"
#include "app/services/java.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"

namespace launcher_app::modules::java {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  if (std::getenv("QORN_IGNORE_SYSTEM_JAVA") != nullptr) {
    log_warn("launcher_app_lib::lib", "QORN_IGNORE_SYSTEM_JAVA 已设置：不用电脑上的 Java，只用启动器下载的");
    s.state.ignore_system_java = true;
  }
  services::open_java_services(s.state);
  return launcher_core::ok_unit();
}

}  // namespace

Module module() {
  return Module{.name = "java",
                .setup = &setup,
                .needs = {"launcher"},
                .add_retry_starters = &services::register_java_starter};
}

}  // namespace launcher_app::modules::java
