// The Java services of the application: the scan configuration from the application state, the
// scan that never fails a command, the Java list, the mapping of the runtime module's errors, the
// `java_install` job (also started by the task center's retry), and `ensure_java_for_install`,
// which install, repair, import and upgrade jobs call before they finish. `open_java_services`
// (the java module's setup) loads java.json; `register_java_starter` adds the retry starter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/state.h"
#include "base/result.h"
#include "core/java/java.h"
#include "core/java/prefs/overview.h"
#include "core/java/runtime/discovery.h"
#include "core/java/runtime/error.h"
#include "core/java/runtime/install.h"
#include "core/jobs/job_center.h"

namespace launcher_app::services {

// The runtimes folder of the current game directory, copies of the manual list and the defaults,
// the system flag, and the system search places of this computer.
launcher_core::java::runtime::JavaScanConfig java_scan_config(const AppState& state);

// Scans with the state's configuration. Blocking.
std::vector<launcher_core::java::JavaInstall> scan_javas(const AppState& state);
// The same on the command's blocking pool; a scan that fails itself (it threw, or a stopping pool
// dropped it) is logged ("扫描 Java 的任务异常结束") and finds nothing: it never fails a command.
std::vector<launcher_core::java::JavaInstall> scan_javas(const CommandContext& ctx);

// The Java list of the settings for a fresh scan.
launcher_core::java::prefs::JavaOverview java_overview(const AppState& state,
                                                       const std::vector<launcher_core::java::JavaInstall>& scan);

// "java.missing" when not offered; "job.cancelled" for a cancelled download; "java.download_failed"
// with the number of failed files; "java.delete_failed" for a runtime the launcher did not
// download; "java.download_failed" with the error's own text otherwise.
AppError app_error_from_java_error(const launcher_core::java::runtime::JavaRuntimeError& e);

// What an install inside `job` hands over: runtimes folder, shared client, the engine's batch,
// the job's token, progress under the download of Java `major` ("下载 Java <major>") and the
// install gate.
launcher_core::java::runtime::InstallContext java_install_context(AppState& state, launcher_core::jobs::JobHandle& job,
                                                                  uint32_t major);

// Registers the "java:<major>" job ("下载 Java <major>", source Java, retry recipe Java) and runs
// its body on the task pool; the job's id, or "job.already_running".
launcher_core::Result<std::string, AppError> start_java_install_job(AppState& state, uint32_t major);

// The Java that serves the request: the player's default or the automatic choice of a fresh
// scan, else the official runtime downloaded in `job` (step "下载 Java <major>").
launcher_core::Result<launcher_core::java::JavaInstall, AppError> ensure_java_for_install(
    AppState& state, launcher_core::jobs::JobHandle& job, const launcher_core::java::runtime::RuntimeRequest& request);

// Setup: java.json into the state, the install gate.
void open_java_services(AppState& state);
// The retry starter of Java jobs (needs the job center's starters).
void register_java_starter(AppState& state);

}  // namespace launcher_app::services
