/*
 * Turns the job enums into text and back, reads and writes shared JSON values, and compares
 * snapshots. The wire names come from the enum tables declared with the types, while the log names
 * come from a separate array here. An empty pointer and JSON null stand for each other in both
 * directions.
 */
#include "core/jobs/records.h"

#include <array>

#include <nlohmann/json.hpp>

namespace launcher_core::jobs {
namespace {
// Indexed by the enum's numeric value, so the order must match the declaration of JobState:
// Running is 0, Interrupted is 5. A new state needs its name at the same position.
constexpr std::array<std::string_view, 6> kStateNames = {"Running",   "Paused",    "Succeeded",
                                                         "Failed",    "Cancelled", "Interrupted"};
}  // namespace

std::string_view to_string(JobState s) { return json::enum_to_string(s); }
std::string_view to_string(ProgressUnit u) { return json::enum_to_string(u); }
std::string_view to_string(JobSource s) { return json::enum_to_string(s); }
std::string_view state_name(JobState s) { return kStateNames[static_cast<size_t>(s)]; }

std::optional<JobState> job_state_from_string(std::string_view t) {
  return json::enum_from_string<JobState>(t);
}
std::optional<ProgressUnit> progress_unit_from_string(std::string_view t) {
  return json::enum_from_string<ProgressUnit>(t);
}
std::optional<JobSource> job_source_from_string(std::string_view t) {
  return json::enum_from_string<JobSource>(t);
}

bool orvi_json_read(json::Reader& r, JsonValuePtr& v) {
  nlohmann::json value;
  // The value is read into a local first, so a failed read leaves the caller's pointer as it was.
  if (!r.read_generic(value)) return false;
  if (value.is_null())
    v.reset();
  else
    v = std::make_shared<const nlohmann::json>(std::move(value));
  return true;
}

void orvi_json_write(json::Writer& w, const JsonValuePtr& v) {
  if (v)
    w.generic(*v);
  else
    w.null();
}

bool json_ptr_equal(const JsonValuePtr& a, const JsonValuePtr& b) {
  // Past this line both pointers are set, so the dereferences below have a value to compare.
  if (!a || !b) return !a && !b;
  return *a == *b;
}

bool JobSnapshot::operator==(const JobSnapshot& o) const {
  return id == o.id && key == o.key && title == o.title && title_text == o.title_text && state == o.state &&
         progress == o.progress && error == o.error && started_at == o.started_at &&
         finished_at == o.finished_at && source == o.source && instance_id == o.instance_id &&
         icon_url == o.icon_url && steps == o.steps && speed == o.speed && eta == o.eta &&
         retryable == o.retryable && fallbacks == o.fallbacks && failed_count == o.failed_count &&
         reused_bytes == o.reused_bytes && reused_files == o.reused_files &&
         diagnosis == o.diagnosis;
}

}  // namespace launcher_core::jobs
