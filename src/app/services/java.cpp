/*
 * Finds Java runtimes and downloads missing ones, with the paths, preferences, network client and
 * install gate taken from the application state. A download runs either as a job of its own, which
 * this code also finishes, or inside a caller's job, which the caller finishes. Both ways build
 * the same install context and, on failure, keep the failed files and map the error with the same
 * function. The preferences and the gate exist once the setup function has run; the scans also
 * work without preferences.
 */
#include "app/services/java.h"

#include <exception>

#include "app/logging.h"
#include "app/services/jobs.h"
#include "core/java/prefs/prefs.h"
#include "core/java/runtime/ensure.h"
#include "app/services/downloads.h"
#include "core/java/retry_recipe.h"
#include "core/jobs/recipe.h"
#include "core/jobs/retry.h"
#include "core/net/download/refetch.h"
#include "core/net/net_state.h"
#include "core/net/telemetry.h"

namespace launcher_app::services {

namespace java = launcher_core::java;
namespace runtime = launcher_core::java::runtime;
namespace jobs = launcher_core::jobs;
using launcher_core::err;
using launcher_core::Result;

namespace {

constexpr std::string_view kSystem = "launcher_app_lib::system";

// "下载 Java <major>" (`runtime::java_download_label`) with its wording: the job's title and step.
launcher_core::ShownText java_download_text(uint32_t major) {
  return launcher_core::shown_text(runtime::java_download_label(major), "jobText.title.downloadJava",
                                   {{"major", std::to_string(major)}});
}

// The error's own text heads the chain and its cause follows as one more entry; an empty cause
// adds nothing, so the chain may have a single entry.
ErrorChain chain_of(const runtime::JavaRuntimeError& e) {
  ErrorChain chain = ErrorChain::of(e.to_string());
  if (std::string cause = e.cause_text(); !cause.empty()) chain.causes.push_back(std::move(cause));
  return chain;
}

// Keeps the failed files of a download for a retry of only those files, and shows the first
// failure's diagnosis in the network status.
void keep_failed_files(AppState& state, jobs::JobHandle& job, const launcher_core::ShownText& label,
                       const runtime::JavaRuntimeError& e) {
  const auto* download = e.get<runtime::JavaRuntimeError::Download>();
  // Errors that are no download, and downloads that ended for another reason than failed files,
  // leave no receipt and don't touch the network status.
  if (download == nullptr || download->failure.kind != launcher_core::net::download::DownloadFailure::Kind::Failed) {
    return;
  }
  const auto& failures = download->failure.failures;
  if (state.jobs) {
    state.jobs->receipts().store(job.id(), label, launcher_core::net::download::failed_items(failures),
                                 launcher_core::net::download::to_failed_files(failures), state.jobs->clock().now_unix_ms());
  }
  if (!state.net) return;
  // Failures without a diagnosis are skipped, so the first one that has it wins; when none has,
  // the status stays as it was.
  for (const auto& f : failures) {
    if (f.diagnosis) {
      state.net->telemetry().set_active_diagnosis(f.diagnosis);
      break;
    }
  }
}

// Runs the whole job and ends it in exactly one of three ways: succeeded, cancelled or failed. The
// label is reused for the receipt, so a retry of the files carries the same title as the step.
void run_java_install_job(AppState& state, jobs::JobHandle& job, uint32_t major) {
  const launcher_core::ShownText label = java_download_text(major);
  job.begin_step(label);
  auto context = java_install_context(state, job, major);
  auto installed = runtime::install_java_runtime({std::nullopt, major}, context);
  if (installed) {
    log_info(kSystem, "装好了推荐的 Java",
             {{"major", std::to_string(major)}, {"version", installed->version}});
    job.finish(jobs::JobState::Succeeded);
    return;
  }
  // A cancelled install comes back as an error too, so the token is looked at before the error is;
  // otherwise a stop by the player would be stored and shown as a failed download.
  if (job.is_cancelled()) {
    job.finish_cancelled();
    return;
  }
  keep_failed_files(state, job, label, installed.error());
  const AppError failure = app_error_from_java_error(installed.error());
  job.fail(failure);
}

}  // namespace

runtime::JavaScanConfig java_scan_config(const AppState& state) {
  runtime::JavaScanConfig config;
  // The same folder that java_install_context installs into: if the two differed, a downloaded
  // runtime would not be looked for here by the next scan.
  config.runtimes_dir = state.game_dir.get() / ".qorn-java";
  if (state.java_prefs) {
    auto prefs = state.java_prefs->snapshot();
    config.manual = std::move(prefs.manual);
    config.defaults = std::move(prefs.defaults);
  }
  // The state holds the opposite sense (ignore), hence the negation.
  config.include_system = !state.ignore_system_java;
  config.roots = runtime::SearchRoots::from_environment();
  return config;
}

std::vector<java::JavaInstall> scan_javas(const AppState& state) {
  return runtime::scan_java_installations(java_scan_config(state));
}

std::vector<java::JavaInstall> scan_javas(const CommandContext& ctx) {
  // The scan's own throw is the step's (logged there, nothing found); work the pool drops is this one's.
  auto found = ctx.run_blocking_or(AppError{}, [&] { return runtime::scan_java_step(java_scan_config(ctx.state), kSystem); });
  if (found) return std::move(found).value();
  log_warn(kSystem, "扫描 Java 的任务异常结束", {{"error", found.error().detail.value_or("")}});
  return {};
}

java::prefs::JavaOverview java_overview(const AppState& state, const std::vector<java::JavaInstall>& scan) {
  // Without a preferences store the list is built from empty preferences instead of failing.
  const auto prefs = state.java_prefs ? state.java_prefs->snapshot() : java::prefs::JavaPrefs{};
  return java::prefs::build_java_overview(scan, prefs, state.ignore_system_java);
}

// The order of the tests matters: a cancelled download is also a download error, so the cancel
// test has to come before the one that counts failed files.
AppError app_error_from_java_error(const runtime::JavaRuntimeError& e) {
  using E = runtime::JavaRuntimeError;
  if (e.is<E::NotOffered>()) return AppError::from_error("java.missing", chain_of(e));
  if (e.cancelled()) return cancelled_error();
  if (e.is<E::NotDownloaded>()) {
    // Its own wording: the code's plain text is the one of a file in use.
    AppError refused = AppError::from_error("java.delete_failed", chain_of(e));
    refused.text_args["context"] = "not_downloaded";
    return refused;
  }
  // A failed download has its own words and the chain as detail, and no log line of its own.
  if (const auto* d = e.get<E::Download>()) {
    // With three failed files the message reads "下载 Java 时有 3 个文件失败", followed by the advice to
    // check the network and retry.
    return AppError::make("java.download_failed", "下载 Java 时有 " + std::to_string(d->failure.failures.size()) +
                                                      " 个文件失败，请检查网络后重试（已经下好的不会重下）")
        .with_detail(error_chain_text(chain_of(e)));
  }
  return AppError::from_error("java.download_failed", chain_of(e));
}

// The context refers to the job, through on_wait at least, so it must not outlive it. Without a
// network state the client keeps its default value.
runtime::InstallContext java_install_context(AppState& state, jobs::JobHandle& job, uint32_t major) {
  runtime::InstallContext c;
  c.runtimes_dir = state.game_dir.get() / ".qorn-java";
  if (state.net) c.client = state.net->client_pool_handles().general;
  c.download = download_context_for(state, job);
  c.cancel = job.cancel_token();
  c.progress = launcher_core::net::download::job_progress(job, java_download_text(major));
  c.on_wait = [&job] {
    job.begin_step(launcher_core::shown_text("等待同一个 Java 下载完成", "jobText.step.waitJavaDownload"));
  };
  // Every context shares the one gate of the state, so installs started by separate jobs meet
  // there; on_wait then renames the step of the job that has to wait.
  c.gate = state.java_installs;
  return c;
}

Result<std::string, AppError> start_java_install_job(AppState& state, uint32_t major) {
  if (!state.jobs) return err(app_error_internal(ErrorChain::of("任务中心还没有准备好")));
  const std::string m = std::to_string(major);
  jobs::JobStartOptions options;
  options.source = jobs::JobSource::Java;
  // The recipe holds just the major version, which is all the starter in register_java_starter
  // needs to call this function again.
  options.retry = jobs::store_job_retry_recipe(java::kJavaRecipe, java::RetryJava{major});
  // No claim: a runtime belongs to no instance (one download per major goes through the gate).
  auto started = state.jobs->start_job("java:" + m, java_download_text(major), jobs::ProgressUnit::Bytes,
                                       std::move(options));
  if (!started) return err(app_error_from_job_error(jobs::JobError::already_running(started.error())));
  // The id is copied out before the handle is moved from, and it is still needed after the body,
  // which may already have finished the job.
  std::string id = started->id();
  auto handle = std::make_shared<jobs::JobHandle>(std::move(started).value());
  // The body shares ownership of the handle, so the job stays open after this function returns.
  // The state is captured by reference and must outlive the body.
  auto body = [&state, handle, major] { run_java_install_job(state, *handle, major); };
  if (state.spawn) state.spawn(std::move(body));
  else body();
  return id;
}

// Unlike run_java_install_job this never finishes the job: the caller gets the Java or the error
// and decides how its own job ends.
Result<java::JavaInstall, AppError> ensure_java_for_install(AppState& state, jobs::JobHandle& job,
                                                            const runtime::RuntimeRequest& request) {
  const launcher_core::ShownText label = java_download_text(request.major);
  runtime::JavaScanConfig config = java_scan_config(state);
  auto context = java_install_context(state, job, request.major);
  auto found = runtime::ensure_java_for_install(config, request, context);
  if (found) return std::move(found).value();
  if (job.is_cancelled()) return err(cancelled_error());
  // The receipt is stored under the caller's job id, but with the Java download's label.
  keep_failed_files(state, job, label, found.error());
  return err(app_error_from_java_error(found.error()));
}

void open_java_services(AppState& state) {
  const auto path = state.data_dir / "java.json";
  state.java_prefs = std::make_shared<java::prefs::JavaPrefsStore>(path, java::prefs::load_java_prefs(path));
  state.java_installs = std::make_shared<runtime::InstallGate>();
}

// Call it after open_job_services, which creates the starter registry; without a registry nothing
// is registered. The lambda keeps a reference to the state.
void register_java_starter(AppState& state) {
  if (state.retry_starters) {
    state.retry_starters->add<java::RetryJava>(std::string(java::kJavaRecipe), [&state](const java::RetryJava& recipe) -> Result<std::string, jobs::JobError> {
      auto started = start_java_install_job(state, recipe.major);
      // The refusal is turned back into a job error with its code and text values, so a retry of a
      // running download still reports "job.already_running".
      if (!started) return err(job_error_from_starter(started.error()));
      return std::move(started).value();
    });
  }
}

}  // namespace launcher_app::services
