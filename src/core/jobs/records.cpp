#include "core/jobs/records.h"

#include <array>

#include <nlohmann/json.hpp>

namespace launcher_core::jobs {
namespace {

constexpr std::array<std::string_view, 6> kStates = {"running",   "paused",    "succeeded",
                                                     "failed",    "cancelled", "interrupted"};
constexpr std::array<std::string_view, 6> kStateNames = {"Running",   "Paused",    "Succeeded",
                                                         "Failed",    "Cancelled", "Interrupted"};
constexpr std::array<std::string_view, 2> kUnits = {"bytes", "items"};
constexpr std::array<std::string_view, 6> kSources = {"game",       "java",  "modrinth",
                                                      "curseForge", "local", "other"};

template <class E, size_t N>
std::optional<E> lookup(const std::array<std::string_view, N>& table, std::string_view text) {
  for (size_t i = 0; i < N; ++i)
    if (table[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace

std::string_view to_string(JobState s) { return kStates[static_cast<size_t>(s)]; }
std::string_view to_string(ProgressUnit u) { return kUnits[static_cast<size_t>(u)]; }
std::string_view to_string(JobSource s) { return kSources[static_cast<size_t>(s)]; }
std::string_view state_name(JobState s) { return kStateNames[static_cast<size_t>(s)]; }

std::optional<JobState> job_state_from_string(std::string_view t) {
  return lookup<JobState>(kStates, t);
}
std::optional<ProgressUnit> progress_unit_from_string(std::string_view t) {
  return lookup<ProgressUnit>(kUnits, t);
}
std::optional<JobSource> job_source_from_string(std::string_view t) {
  return lookup<JobSource>(kSources, t);
}

bool json_ptr_equal(const JsonValuePtr& a, const JsonValuePtr& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

bool JobSnapshot::operator==(const JobSnapshot& o) const {
  return id == o.id && key == o.key && title == o.title && state == o.state &&
         progress == o.progress && error == o.error && started_at == o.started_at &&
         finished_at == o.finished_at && source == o.source && instance_id == o.instance_id &&
         icon_url == o.icon_url && steps == o.steps && speed == o.speed && eta == o.eta &&
         retryable == o.retryable && fallbacks == o.fallbacks && failed_count == o.failed_count &&
         reused_bytes == o.reused_bytes && reused_files == o.reused_files &&
         json_ptr_equal(diagnosis, o.diagnosis);
}

}  // namespace launcher_core::jobs
