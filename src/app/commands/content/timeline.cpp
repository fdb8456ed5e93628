#include "app/commands/content/area.h"

namespace launcher_app::commands::content {

void register_timeline_commands(registry::CommandRegistry& reg) { (void)reg; }

}  // namespace launcher_app::commands::content
