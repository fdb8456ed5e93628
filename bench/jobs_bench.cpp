// Job center under load: 50 concurrent jobs, each reporting download progress 1,000 times a second
// for 10 seconds (real time). Reports the process CPU time used, the `job-updated` events sent per
// job per second (the 100 ms rule allows at most 10 progress events), and how many history saves
// were asked for and how many writes of `jobs-history.json` they became.
//
// Variants: progress only; progress with a new step every 100 reports (each step asks for a
// history save, which the "job-history" thread merges); and the pacing alone (the same threads
// waking on the same schedule without reporting), whose CPU time is the harness's own share.
// Each job reports in slices of 10 reports every 10 ms (1,000 a second on average), so the
// harness's wake-ups do not drown the job center's own cost.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/jobs/job_center.h"
#include "core/net/download_progress.h"
#include "base/log.h"
#include "base/clock.h"
#include "base/uuid.h"

using namespace launcher_core::jobs;
using launcher_core::net::download_progress_report;

// A text whose wording does not matter here.
inline launcher_core::ShownText bench_text(std::string words) {
  return launcher_core::ShownText(std::move(words), launcher_core::LocalText{"bench", {}});
}
using launcher_core::net::DownloadProgress;
using namespace std::chrono;

namespace {

double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto tv = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return tv(u.ru_utime) + tv(u.ru_stime);
}

enum class Mode { PacingOnly, ProgressOnly, WithSteps };

void run(benchmark::State& state, Mode mode) {
  const bool with_steps = mode == Mode::WithSteps;
  constexpr int kJobs = 50;
  constexpr int kRate = 1000;
  constexpr int kSlice = 10;
  const int seconds = static_cast<int>(state.range(0));
  launcher_core::log::set_sink([](auto, auto, auto, const auto&) {});  // keep the console quiet

  auto dir = std::filesystem::temp_directory_path() / ("orvi-jobs-bench-" + launcher_core::uuid::new_simple());
  for (auto _ : state) {
    std::atomic<uint64_t> events{0};
    JobCenterConfig config;
    config.history_path = dir / "jobs-history.json";
    config.event_sink = [&events](const JobSnapshot&) { events.fetch_add(1, std::memory_order_relaxed); };
    auto center = JobCenter::create(std::move(config));

    double cpu_before = process_cpu_seconds();
    auto start = steady_clock::now();
    std::vector<std::thread> bodies;
    for (int j = 0; j < kJobs; ++j) {
      bodies.emplace_back([&, j] {
        auto h = center->start_job("bench:" + std::to_string(j), bench_text("bench"), ProgressUnit::Bytes, {});
        if (!h) return;
        const uint64_t total = static_cast<uint64_t>(kRate) * seconds * 4096 + 1;
        std::string label = "下载";
        auto next = steady_clock::now();
        for (int i = 0; i < kRate * seconds; ++i) {
          if (i % kSlice == 0) {
            std::this_thread::sleep_until(next);
            next += microseconds(1000000 / kRate * kSlice);
          }
          if (mode == Mode::PacingOnly) continue;
          if (with_steps && i % 100 == 99) label = "下载 " + std::to_string(i / 100);
          DownloadProgress p;
          p.files_done = static_cast<uint64_t>(i) / 100;
          p.files_total = static_cast<uint64_t>(kRate) * seconds / 100;
          p.bytes_done = static_cast<uint64_t>(i) * 4096;
          p.bytes_total = total;
          p.network_bytes = p.bytes_done;
          h->report(download_progress_report(bench_text(label), p));
        }
        h->finish(JobState::Succeeded);
      });
    }
    for (auto& t : bodies) t.join();
    double wall = duration<double>(steady_clock::now() - start).count();
    auto stats = center->stats();
    center.reset();  // joins the history writer after its last save
    double cpu = process_cpu_seconds() - cpu_before;

    state.counters["cpu_s"] = cpu;
    state.counters["cpu_pct_of_one_core"] = 100.0 * cpu / wall;
    state.counters["reports"] = mode == Mode::PacingOnly ? 0.0 : static_cast<double>(kJobs) * kRate * seconds;
    state.counters["events"] = static_cast<double>(events.load());
    state.counters["events_per_job_per_s"] = static_cast<double>(events.load()) / kJobs / wall;
    state.counters["save_requests"] = static_cast<double>(stats.save_requests);
    state.counters["saves_written"] = static_cast<double>(stats.saves_written);
    state.SetIterationTime(wall);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  launcher_core::log::set_sink({});
}

void BM_JobsPacingOnly(benchmark::State& state) { run(state, Mode::PacingOnly); }
void BM_JobsProgressOnly(benchmark::State& state) { run(state, Mode::ProgressOnly); }
void BM_JobsProgressWithSteps(benchmark::State& state) { run(state, Mode::WithSteps); }

// The cost of one progress report on its own: one job, the clock moving 1 ms per report (so one
// report in 100 sends an event), no pacing.
void BM_OneProgressReport(benchmark::State& state) {
  launcher_core::log::set_sink([](auto, auto, auto, const auto&) {});
  launcher_core::ManualClock clock;
  uint64_t events = 0;
  JobCenterConfig config;
  config.clock = &clock;
  config.event_sink = [&events](const JobSnapshot&) { ++events; };
  auto center = JobCenter::create(std::move(config));
  auto h = center->start_job("one", bench_text("one"), ProgressUnit::Bytes, {});
  DownloadProgress p;
  p.files_total = 1000;
  p.bytes_total = uint64_t{1} << 40;
  for (auto _ : state) {
    clock.advance(milliseconds(1));
    p.bytes_done += 4096;
    p.network_bytes = p.bytes_done;
    h->report(download_progress_report(bench_text("下载"), p));
  }
  state.counters["events"] = static_cast<double>(events);
  h->finish(JobState::Succeeded);
  launcher_core::log::set_sink({});
}

}  // namespace

BENCHMARK(BM_OneProgressReport);
BENCHMARK(BM_JobsPacingOnly)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_JobsProgressOnly)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_JobsProgressWithSteps)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
