// Shared pieces of the jobs tests: a job center on a manual clock that records its events.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/jobs/job_center.h"
#include "base/clock.h"
#include "support/shown_text.h"

namespace jobs_test {

using launcher_core::Clock;
using launcher_core::ManualClock;
using launcher_core::Result;
using launcher_core::err;
using namespace launcher_core::jobs;

// Each method takes the mutex for its whole body, so events may be added from one thread while a
// test reads from another. Nothing hands out a reference into the vector.
struct EventLog {
  std::mutex m;
  std::vector<JobSnapshot> events;
  void add(const JobSnapshot& s) {
    std::lock_guard l(m);
    events.push_back(s);
  }
  size_t size() {
    std::lock_guard l(m);
    return events.size();
  }
  // Returns a copy made under the lock, so the snapshot stays usable after later events or a
  // clear. The log must hold at least one event, since back() on an empty vector is undefined.
  JobSnapshot last() {
    std::lock_guard l(m);
    return events.back();
  }
  void clear() {
    std::lock_guard l(m);
    events.clear();
  }
};

// The center is given a plain pointer to this fixture's clock. The clock is declared first and so
// destroyed after the log and center members, and a copied or moved fixture would leave its center
// pointing at the clock of the old one.
struct Fixture {
  ManualClock clock;
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  std::shared_ptr<JobCenter> center;

  explicit Fixture(std::vector<StoredEntry> restored = {},
                   std::optional<std::filesystem::path> history = std::nullopt) {
    JobCenterConfig c;
    c.clock = &clock;
    c.history_path = std::move(history);
    c.restored = std::move(restored);
    // The sink captures its own shared pointer rather than the fixture, so the log lives for as
    // long as the sink does.
    auto l = log;
    c.event_sink = [l](const JobSnapshot& s) { l->add(s); };
    center = JobCenter::create(std::move(c));
  }

  // A refused start throws, which fails the test at once, so callers can use the handle without
  // checking it. Tests about refusal call the center directly.
  JobHandle start(const std::string& key, JobStartOptions o = {},
                  ProgressUnit unit = ProgressUnit::Bytes) {
    auto h = center->start_job(key, orvi_test::text("任务 " + key), unit, std::move(o));
    if (!h) throw std::runtime_error("start refused");
    return std::move(*h);
  }

  // The id must be one the center knows, because the entry found is dereferenced unchecked.
  JobSnapshot snap(const std::string& id) { return center->find_job_entry(id)->job; }
};

using launcher_core::net::diagnosis::FailureDiagnosis;
using launcher_core::net::diagnosis::QuickFixAction;
using launcher_core::net::diagnosis::RootCauseKind;

// A failure card with the given cause.
inline FailureDiagnosis card(RootCauseKind cause) {
  return FailureDiagnosis{cause, std::nullopt, "摘要", "解释", QuickFixAction::OpenDiagnostics, std::nullopt};
}

// A stand-in for the download engine's list of files to fetch again.
struct TestItems : RefetchItems {
  std::vector<std::string> names;
  size_t size() const override { return names.size(); }
};
inline RefetchItemsPtr items(std::vector<std::string> names) {
  auto list = std::make_shared<TestItems>();
  list->names = std::move(names);
  return list;
}
// A null list and a list of another type both fail the cast and give an empty vector, so an empty
// result alone does not prove that a TestItems was there.
inline std::vector<std::string> item_names(const RefetchItemsPtr& list) {
  auto* own = dynamic_cast<const TestItems*>(list.get());
  return own ? own->names : std::vector<std::string>{};
}

// Only a state that is not live gets a finish time, one after its start: an ended job started at 3
// finishes at 4. Key and title are derived from the id, so entries with distinct ids never share a
// key unless a test sets one.
inline StoredEntry stored(const std::string& id, JobState state, double started_at) {
  StoredEntry e;
  e.job.id = id;
  e.job.key = "k-" + id;
  e.job.title = "t-" + id;
  e.job.state = state;
  e.job.started_at = started_at;
  if (!is_live(state)) e.job.finished_at = started_at + 1;
  return e;
}

}  // namespace jobs_test
