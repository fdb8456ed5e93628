// The launch records: each launch's record, opened first in the preparation and finished when the
// game has ended (app/services/records.h).
#include "app/services/records.h"
#include "app/setup/module.h"

namespace launcher_app::modules::launch_records {

Module module() {
  return Module{.name = "launch_records", .needs = {"sessions"}, .add_launch_steps = &services::add_record_steps};
}

}  // namespace launcher_app::modules::launch_records
