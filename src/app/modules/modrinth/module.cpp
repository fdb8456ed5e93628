// Modrinth content: the retry of content install jobs (recipe "contentInstall"); the planning and
// install commands live with the content commands.
#include "app/services/content_install.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"

namespace launcher_app::modules::modrinth {

Module module() {
  return Module{.name = "modrinth",
                .needs = {"content", "network", "jobs"},
                .add_retry_starters = &services::register_content_install_starter};
}

}  // namespace launcher_app::modules::modrinth
