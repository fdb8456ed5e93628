// The job records: the snapshot of one job as the interface sees it and the history keeps it
// (`JobSnapshot` with `JobProgress`, `JobStep`, `JobState`, `JobSource`, `ProgressUnit`).
// Plain values; the job center changes its own copies under its lock and hands out copies.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json/json.h"
#include "core/local_text.h"
#include "core/net_diagnosis/diagnosis.h"

namespace launcher_core::jobs {

// An immutable JSON value shared between copies (retry recipes); empty for none, written as null.
class JsonValuePtr {
 public:
  JsonValuePtr() = default;
  JsonValuePtr(std::nullptr_t) {}
  JsonValuePtr(std::shared_ptr<const nlohmann::json> p) : p_(std::move(p)) {}
  explicit operator bool() const { return p_ != nullptr; }
  const nlohmann::json& operator*() const { return *p_; }
  const nlohmann::json* operator->() const { return p_.get(); }
  bool operator==(std::nullptr_t) const { return p_ == nullptr; }
  void reset() { p_.reset(); }

 private:
  std::shared_ptr<const nlohmann::json> p_;
};
// Any JSON value; null reads as none.
bool orvi_json_read(json::Reader& r, JsonValuePtr& v);
void orvi_json_write(json::Writer& w, const JsonValuePtr& v);

enum class JobState { Running, Paused, Succeeded, Failed, Cancelled, Interrupted };
enum class ProgressUnit { Bytes, Items };
enum class JobSource { Game, Java, Modrinth, CurseForge, Local, Other };

std::string_view to_string(JobState s);        // "running", ...
std::string_view to_string(ProgressUnit u);    // "bytes", "items"
std::string_view to_string(JobSource s);       // "game", ..., "curseForge", ...
// The value name as the log shows it ("Succeeded").
std::string_view state_name(JobState s);
std::optional<JobState> job_state_from_string(std::string_view text);
std::optional<ProgressUnit> progress_unit_from_string(std::string_view text);
std::optional<JobSource> job_source_from_string(std::string_view text);

inline bool is_live(JobState s) { return s == JobState::Running || s == JobState::Paused; }

struct JobProgress {
  double done = 0;
  std::optional<double> total;
  ProgressUnit unit = ProgressUnit::Bytes;
  std::optional<std::string> message;
  std::optional<LocalText> message_text;  // the message as the interface words it
  bool operator==(const JobProgress&) const = default;
};

struct JobStep {
  std::string label;
  double at = 0;  // Unix milliseconds
  std::optional<LocalText> text;  // the label as the interface words it
  bool operator==(const JobStep&) const = default;
};

struct JobSnapshot {
  std::string id;
  std::string key;
  std::string title;
  std::optional<LocalText> title_text;  // the title as the interface words it
  JobState state = JobState::Running;
  JobProgress progress;
  std::optional<std::string> error;
  std::optional<LocalText> error_text;  // the error as the interface words it
  double started_at = 0;
  std::optional<double> finished_at;
  JobSource source = JobSource::Other;
  std::optional<std::string> instance_id;
  std::optional<std::string> icon_url;
  std::vector<JobStep> steps;
  std::optional<double> speed;
  std::optional<double> eta;
  bool retryable = false;
  uint32_t fallbacks = 0;
  uint32_t failed_count = 0;
  double reused_bytes = 0;
  uint32_t reused_files = 0;
  // The failure card of a failed download job (a stored entry whose card does not read as one
  // is skipped, never half-read).
  std::optional<net::diagnosis::FailureDiagnosis> diagnosis;

  bool operator==(const JobSnapshot& o) const;
};

// Compares two JSON values held by pointer (both empty, or equal values).
bool json_ptr_equal(const JsonValuePtr& a, const JsonValuePtr& b);

ORVI_JSON_ENUM(JobState, {JobState::Running, "running"}, {JobState::Paused, "paused"},
               {JobState::Succeeded, "succeeded"}, {JobState::Failed, "failed"},
               {JobState::Cancelled, "cancelled"}, {JobState::Interrupted, "interrupted"})
ORVI_JSON_ENUM(ProgressUnit, {ProgressUnit::Bytes, "bytes"}, {ProgressUnit::Items, "items"})
ORVI_JSON_ENUM(JobSource, {JobSource::Game, "game"}, {JobSource::Java, "java"},
               {JobSource::Modrinth, "modrinth"}, {JobSource::CurseForge, "curseForge"},
               {JobSource::Local, "local"}, {JobSource::Other, "other"})

ORVI_JSON_RECORD(JobProgress, "JobProgress", ORVI_FIELD(done, "done"), ORVI_FIELD(total, "total"),
                 ORVI_FIELD(unit, "unit"), ORVI_FIELD(message, "message"),
                 ORVI_FIELD(message_text, "messageText", json::kDefault))
ORVI_JSON_RECORD(JobStep, "JobStep", ORVI_FIELD(label, "label"), ORVI_FIELD(at, "at"),
                 ORVI_FIELD(text, "text", json::kDefault))
ORVI_JSON_RECORD(JobSnapshot, "JobSnapshot", ORVI_FIELD(id, "id"), ORVI_FIELD(key, "key"),
                 ORVI_FIELD(title, "title"),
                 ORVI_FIELD(title_text, "titleText", json::kDefault), ORVI_FIELD(state, "state"),
                 ORVI_FIELD(progress, "progress"), ORVI_FIELD(error, "error"),
                 ORVI_FIELD(error_text, "errorText", json::kDefault),
                 ORVI_FIELD(started_at, "startedAt"), ORVI_FIELD(finished_at, "finishedAt"),
                 ORVI_FIELD(source, "source"), ORVI_FIELD(instance_id, "instanceId"),
                 ORVI_FIELD(icon_url, "iconUrl"), ORVI_FIELD(steps, "steps"),
                 ORVI_FIELD(speed, "speed"), ORVI_FIELD(eta, "eta"),
                 ORVI_FIELD(retryable, "retryable"), ORVI_FIELD(fallbacks, "fallbacks"),
                 ORVI_FIELD(failed_count, "failedCount", json::kDefault),
                 ORVI_FIELD(reused_bytes, "reusedBytes", json::kDefault),
                 ORVI_FIELD(reused_files, "reusedFiles", json::kDefault),
                 ORVI_FIELD(diagnosis, "diagnosis", json::kDefault))

// Where the command registry files these types, and the one-line descriptions it carries.
constexpr std::string_view orvi_registry_module(const JobSnapshot*) { return "launcher_core::jobs"; }
constexpr std::string_view orvi_registry_module(const JobProgress*) { return "launcher_core::jobs"; }
constexpr std::string_view orvi_registry_module(const JobStep*) { return "launcher_core::jobs"; }
constexpr std::string_view orvi_registry_module(const JobState*) { return "launcher_core::jobs"; }
constexpr std::string_view orvi_registry_module(const JobSource*) { return "launcher_core::jobs"; }
constexpr std::string_view orvi_registry_module(const ProgressUnit*) { return "launcher_core::jobs"; }
constexpr std::string_view orvi_registry_doc(const JobStep*) { return "做过的一步"; }
constexpr std::string_view orvi_registry_doc(const JobSource*) {
  return "任务从哪下载东西（下载历史按它筛选）";
}

}  // namespace launcher_core::jobs
