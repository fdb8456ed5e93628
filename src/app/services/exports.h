// The application side of modpack exports: the export sessions (a scanned plan kept under a
// one-time token between the preview, the background link match and the export; at most 8, the
// ninth preview clears them all), the archives that export jobs wrote (job id to path, for
// showing the file; in memory only), and the export job (scan when no plan was handed over,
// match links when the format needs them and the plan is not matched yet, then write the
// archive with progress and cancellation). Core logic lives in core/modpack/export.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/state.h"
#include "base/result.h"
#include "core/instance/config.h"
#include "core/modpack/export/records.h"

namespace launcher_app::services {

struct ExportSession {
  std::string instance_id;
  launcher_core::modpack::pack_export::ExportPlan plan;
  bool matched = false;
};

class ExportSessions {
 public:
  static constexpr size_t kMaxSessions = 8;

  // Stores a fresh session under a new token (32 lowercase hex digits) and returns the token; a
  // store that already holds kMaxSessions is emptied first.
  std::string insert(std::string instance_id, launcher_core::modpack::pack_export::ExportPlan plan);
  // A copy of the session's plan, none when the token is unknown.
  std::optional<launcher_core::modpack::pack_export::ExportPlan> copy_plan(const std::string& token) const;
  // Replaces the plan of a session that is still there and marks it matched; otherwise drops it.
  void store_matched(const std::string& token, launcher_core::modpack::pack_export::ExportPlan plan);
  // Removes and returns the session when it belongs to `instance_id`; otherwise leaves it.
  std::optional<ExportSession> take(const std::string& token, std::string_view instance_id);
  void discard(const std::string& token);
  size_t size() const;

 private:
  mutable std::mutex mutex_;  // guards: sessions_
  std::unordered_map<std::string, ExportSession> sessions_;
};

class ExportedFiles {
 public:
  void record(const std::string& job_id, std::filesystem::path path);
  std::optional<std::filesystem::path> find(const std::string& job_id) const;

 private:
  mutable std::mutex mutex_;  // guards: files_
  std::map<std::string, std::filesystem::path> files_;
};

// The state's services (made and kept on first use when the module did not put them).
std::shared_ptr<ExportSessions> export_sessions(AppState& state);
std::shared_ptr<ExportedFiles> exported_files(AppState& state);

// The scan of an instance of the current game directory (blocking): the modpack error mapped.
launcher_core::Result<launcher_core::modpack::pack_export::ExportPlan, AppError> scan_instance_for_export(
    const AppState& state, std::string_view instance_id, const launcher_core::instance::InstanceConfig& config);

// The same with the file work on the command's blocking pool: a scan that fails itself (it threw,
// or a stopping pool dropped it) gives the modpack error "读取实例文件的任务异常结束：<its text>".
launcher_core::Result<launcher_core::modpack::pack_export::ExportPlan, AppError> scan_instance_for_export(
    const CommandContext& ctx, std::string_view instance_id, const launcher_core::instance::InstanceConfig& config);

// The link match with the shared HTTP client and the CurseForge key, if any (blocking).
launcher_core::modpack::pack_export::ExportMatchReport match_links_for_export(
    const AppState& state, launcher_core::modpack::pack_export::ExportPlan& plan);
// The same with the fingerprinting on the command's blocking pool: fingerprinting that fails itself
// is logged and makes no CurseForge link, and the match goes on.
launcher_core::modpack::pack_export::ExportMatchReport match_links_for_export(
    const CommandContext& ctx, launcher_core::modpack::pack_export::ExportPlan& plan);

// Whether a CurseForge key is configured.
bool curseforge_available(const AppState& state);

struct ExportJobRequest {
  std::string instance_id;
  launcher_core::instance::InstanceConfig config;
  launcher_core::modpack::pack_export::ExportOptions options;
  std::filesystem::path target;
  std::optional<ExportSession> session;  // taken from the store, when it belonged to the instance
};

// Registers the job "instance-export:<id>" and runs it on the task pool; the job's id.
// "job.already_running" while the instance is being exported.
launcher_core::Result<std::string, AppError> start_export_job(AppState& state, ExportJobRequest request);

}  // namespace launcher_app::services
