// The log lines of the instance-copy and Java maps: a record built from the error logs "命令失败";
// a fixed one, with or without its chain, does not (a chained row logs its own line, if any). A
// copy a rename could not move across a mount says so, never that the disk may be full.
#include <gtest/gtest.h>

#include <functional>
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
#include "support/english_text.h"

using launcher_app::AppError;

namespace {

// One row of the table: an error to map and what must come out of it. To cover another error, add
// a row; the loop below checks its code, its detail and its log line.
struct Case {
  const char* what;
  // A function and not a finished AppError, because mapping is what writes the log line. It must
  // run while the loop's LogCapture exists.
  std::function<AppError()> map;
  std::string code;
  bool logs_command_failed;  // the "命令失败" line of a record built from the error
  // Whether the mapped error carries a detail at all; its text is not compared.
  bool detail;
};

}  // namespace

TEST(ErrorMaps, EachRowLogsWhatItsFormSays) {
  namespace copy = launcher_core::instance::copy;
  namespace rt = launcher_core::java::runtime;
  using launcher_core::instance::InstanceError;
  // Three default entries are enough, since only their number shows up, as the "3" in the message
  // checked at the end.
  launcher_core::net::download::DownloadFailure three;
  three.failures.resize(3);
  // The kind alone has to select "job.cancelled" here; the list of failures stays empty.
  launcher_core::net::download::DownloadFailure cancelled;
  cancelled.kind = launcher_core::net::download::DownloadFailure::Kind::Cancelled;
  // The Java rows capture the two failures above by reference, so those must live as long as the
  // table. The copy rows capture nothing.
  const Case cases[] = {
      {"copy Taken", [] { return launcher_app::services::app_error_from_copy_error(copy::CopyError::taken("A")); },
       "instance.name_taken", true, true},
      {"copy Instance",
       [] { return launcher_app::services::app_error_from_copy_error(copy::CopyError::from_instance(InstanceError::io("坏了"))); },
       "instance.failed", true, true},
      {"copy UnsafePath",
       [] {
         return launcher_app::services::app_error_from_copy_error(
             copy::CopyError::unsafe_path(launcher_core::paths::SafePathError{launcher_core::paths::SafePathError::Kind::Empty, ""}));
       },
       "instance.failed", true, true},
      {"copy NotFound", [] { return launcher_app::services::app_error_from_copy_error(copy::CopyError::not_found()); },
       "instance.not_found", false, false},
      {"copy Io",
       [] {
         // The plain Io row: a full disk gets the general code. The Io rows below differ from it
         // in their system error, and that is what picks their more specific codes.
         return launcher_app::services::app_error_from_copy_error(
             copy::CopyError::io("/g/x", std::make_error_code(std::errc::no_space_on_device)));
       },
       "instance.copy_failed", false, true},
      {"copy Io across a mount",
       [] {
         // The error a rename gives when source and target lie on different mounts (EXDEV).
         return launcher_app::services::app_error_from_copy_error(
             copy::CopyError::io("/g/instances/x", std::make_error_code(std::errc::cross_device_link)));
       },
       "instance.copy_cross_device", false, true},
      {"copy Io refused by the system",
       [] {
         // EPERM here and EACCES in the next row are two different system errors that must end in
         // the same code and the same text.
         return launcher_app::services::app_error_from_copy_error(
             copy::CopyError::io("/g/x", std::make_error_code(std::errc::operation_not_permitted)));
       },
       "instance.copy_refused", false, true},
      {"copy Io without permission",
       [] {
         return launcher_app::services::app_error_from_copy_error(
             copy::CopyError::io("/g/x", std::make_error_code(std::errc::permission_denied)));
       },
       "instance.copy_refused", false, true},
      {"copy Stage taken by a link",
       [] {
         // Built with stage() and not io(). The error is ELOOP, which the system also gives when a
         // path opened without following links turns out to be one.
         return launcher_app::services::app_error_from_copy_error(
             copy::CopyError::stage("/g/instances/.qorn-tmp", std::make_error_code(std::errc::too_many_symbolic_link_levels)));
       },
       "instance.copy_stage_taken", false, true},
      {"Java Download failed",
       [&] { return launcher_app::services::app_error_from_java_error(rt::runtime_error(rt::JavaRuntimeError::Download{three})); },
       "java.download_failed", false, true},
      {"Java Download cancelled",
       [&] { return launcher_app::services::app_error_from_java_error(rt::runtime_error(rt::JavaRuntimeError::Download{cancelled})); },
       "job.cancelled", false, false},
      {"Java Broken", [] { return launcher_app::services::app_error_from_java_error(rt::runtime_error(rt::JavaRuntimeError::Broken{17})); },
       "java.download_failed", true, true},
  };
  // Each round has its own LogCapture, so a line logged by one row cannot count for the next.
  for (const auto& c : cases) {
    orvi_test::LogCapture logs;
    // Must come after the capture is set up, or the line logged by the mapping would be missed.
    const AppError e = c.map();
    // These are EXPECT checks labelled with the row's name, so one wrong row does not hide the
    // results of those after it.
    EXPECT_EQ(e.code, c.code) << c.what;
    EXPECT_EQ(e.detail.has_value(), c.detail) << c.what;
    size_t command_failed = 0;
    // Adds 1 for each record whose message is exactly "命令失败". Comparing the sum with 1 or 0 also
    // catches a line logged twice.
    for (const auto& r : logs.records()) command_failed += r.message == "命令失败";
    EXPECT_EQ(command_failed, c.logs_command_failed ? 1u : 0u) << c.what;
    // The texts are compared only for codes whose wording matters. The English comes from the same
    // error as the Chinese, so both must be changed together.
    if (c.code == "instance.copy_cross_device") {  // what it is, in both languages; no full disk
      EXPECT_EQ(e.message, "复制失败：新实例要放进的文件夹在另一个磁盘或挂载点上，没法移过去");
      EXPECT_EQ(orvi_test::english_text(e.local_text(), e.message),
                "Copying failed: the folder the new instance goes into lies on another disk or mount, and the copy "
                "could not be moved there.");
    }
    // Reached by two rows, the EPERM one and the EACCES one.
    if (c.code == "instance.copy_refused") {  // a refused call, in both languages: no full disk
      EXPECT_EQ(e.message, "复制失败：系统不允许这次文件操作（没有权限），没有复制");
      EXPECT_EQ(orvi_test::english_text(e.local_text(), e.message),
                "Copying failed: the system did not allow a file operation (no permission), so nothing was copied.");
    }
    if (c.code == "instance.copy_stage_taken") {  // what it is, in both languages: no full disk
      EXPECT_EQ(e.message, "复制失败：启动器的暂存文件夹被换成了链接或挂载点，没有在里面复制。把它删掉再试");
      EXPECT_EQ(orvi_test::english_text(e.local_text(), e.message),
                "Copying failed: the launcher's staging folder has been replaced by a link or a mount, and nothing was "
                "copied into it. Remove it and try again.");
    }
    // Two rows end in "java.download_failed". The log flag tells them apart: Broken{17} logs the
    // line and is skipped here, while the Download with three failures does not and must name
    // their number.
    if (c.code == "java.download_failed" && !c.logs_command_failed) {
      EXPECT_EQ(e.message, "下载 Java 时有 3 个文件失败，请检查网络后重试（已经下好的不会重下）");
    }
  }
}
