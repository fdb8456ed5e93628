// The application's name for the one drop notice (`base/dropped_work.h`): work handed to a pool
// that may drop it tells its waiter when it will not run.
#pragma once

#include "base/dropped_work.h"

namespace launcher_app {

using launcher_core::with_drop_notice;

}  // namespace launcher_app
