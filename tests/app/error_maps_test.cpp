// The log lines of the instance-copy and Java maps: a record built from the error logs "命令失败",
// a fixed one logs nothing, and a fixed one with its chain logs only the map's own line.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/error.h"
#include "app/log_capture.h"
#include "app/services/instances.h"
#include "app/services/java.h"
#include "core/instance/config.h"
#include "core/instance/copy.h"
#include "core/java/runtime/error.h"
#include "core/paths.h"

using launcher_app::AppError;

namespace {

struct Case {
  const char* what;
  std::function<AppError()> map;
  std::string code;
  std::optional<std::string> logged;  // the one error line, none for no line
  bool detail;
};

}  // namespace

TEST(ErrorMaps, EachRowLogsWhatItsFormSays) {
  namespace copy = launcher_core::instance::copy;
  namespace rt = launcher_core::java::runtime;
  using launcher_core::instance::InstanceError;
  launcher_core::net::download::DownloadFailure three;
  three.failures.resize(3);
  launcher_core::net::download::DownloadFailure cancelled;
  cancelled.kind = launcher_core::net::download::DownloadFailure::Kind::Cancelled;
  const Case cases[] = {
      {"copy Taken", [] { return launcher_app::services::app_error_from_copy_error(copy::CopyError::taken("A")); },
       "instance.name_taken", "命令失败", true},
      {"copy Instance",
       [] { return launcher_app::services::app_error_from_copy_error(copy::CopyError::from_instance(InstanceError::io("坏了"))); },
       "instance.failed", "命令失败", true},
      {"copy UnsafePath",
       [] {
         return launcher_app::services::app_error_from_copy_error(
             copy::CopyError::unsafe_path(launcher_core::paths::SafePathError{launcher_core::paths::SafePathError::Kind::Empty, ""}));
       },
       "instance.failed", "命令失败", true},
      {"copy NotFound", [] { return launcher_app::services::app_error_from_copy_error(copy::CopyError::not_found()); },
       "instance.not_found", std::nullopt, false},
      {"copy Io",
       [] {
         return launcher_app::services::app_error_from_copy_error(
             copy::CopyError::io("/g/x", std::make_error_code(std::errc::no_space_on_device)));
       },
       "instance.copy_failed", "复制实例失败", true},
      {"Java Download failed",
       [&] { return launcher_app::services::app_error_from_java_error(rt::runtime_error(rt::JavaRuntimeError::Download{three})); },
       "java.download_failed", std::nullopt, true},
      {"Java Download cancelled",
       [&] { return launcher_app::services::app_error_from_java_error(rt::runtime_error(rt::JavaRuntimeError::Download{cancelled})); },
       "job.cancelled", std::nullopt, false},
      {"Java Broken", [] { return launcher_app::services::app_error_from_java_error(rt::runtime_error(rt::JavaRuntimeError::Broken{17})); },
       "java.download_failed", "命令失败", true},
  };
  for (const auto& c : cases) {
    orvi_test::LogCapture logs;
    const AppError e = c.map();
    EXPECT_EQ(e.code, c.code) << c.what;
    EXPECT_EQ(e.detail.has_value(), c.detail) << c.what;
    std::vector<std::string> lines;
    for (const auto& r : logs.records())
      if (r.level == launcher_core::log::Level::Error) lines.push_back(r.message);
    EXPECT_EQ(lines, c.logged ? std::vector<std::string>{*c.logged} : std::vector<std::string>{}) << c.what;
    if (c.code == "java.download_failed" && !c.logged)
      EXPECT_EQ(e.message, "下载 Java 时有 3 个文件失败，请检查网络后重试（已经下好的不会重下）");
  }
}
