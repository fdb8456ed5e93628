// The version switch: the map of running pre-checks and the kept plans, made after the instance
// services so that the instance commands find them from the first call.
#include <filesystem>
#include <memory>

#include "app/services/upgrade.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "app/setup/test_seams.h"
#include "core/fs/atomic.h"

namespace launcher_app::modules::upgrade {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  (void)services::upgrade_preview_requests(s.state);
  (void)services::upgrade_plans(s.state);
  if (test_upgrade_record_write_fails()) {
    auto failing = std::make_shared<services::UpgradeRecordWriter>();
    failing->write = [](const std::filesystem::path& path, const launcher_core::instance::InstanceConfig&)
        -> launcher_core::Status<launcher_core::fs::atomic::JsonWriteError> {
      return launcher_core::err(launcher_core::fs::atomic::JsonWriteError{
          launcher_core::fs::atomic::JsonWriteError::Kind::Io, path, {}, {}});
    };
    s.state.module_services.put(std::move(failing));
  }
  return launcher_core::ok_unit();
}

}  // namespace

Module module() { return Module{.name = "upgrade", .setup = &setup, .needs = {"instances", "jobs"}}; }

}  // namespace launcher_app::modules::upgrade
