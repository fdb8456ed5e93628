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

namespace launcher_core::jobs {

// An immutable JSON value shared between copies (retry recipes, failure diagnoses).
using JsonValuePtr = std::shared_ptr<const nlohmann::json>;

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
  bool operator==(const JobProgress&) const = default;
};

struct JobStep {
  std::string label;
  double at = 0;  // Unix milliseconds
  bool operator==(const JobStep&) const = default;
};

struct JobSnapshot {
  std::string id;
  std::string key;
  std::string title;
  JobState state = JobState::Running;
  JobProgress progress;
  std::optional<std::string> error;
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
  // The failure diagnosis record (a JSON object with cause, summary, explanation, primaryFix,
  // and optionally host and secondaryFix), or none.
  JsonValuePtr diagnosis;

  bool operator==(const JobSnapshot& o) const;
};

// Compares two JSON values held by pointer (both empty, or equal values).
bool json_ptr_equal(const JsonValuePtr& a, const JsonValuePtr& b);

}  // namespace launcher_core::jobs
