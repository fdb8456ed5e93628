// The job center: long work (installs, downloads, imports, backups) runs as jobs. A starter calls
// `start_job` with a key (an opaque id: one unfinished job per key) and the claim of what the job
// holds (`JobClaim`; `busy_for` answers from the running jobs' claims). The body gets a
// `JobHandle` through which it reports steps and progress, honours pause and cancel at its
// checkpoints and ends the job; a handle let go unfinished still ends its job. The center knows
// no kinds of work: what a report says is worded by the subsystem doing it (`ProgressReport`),
// what a job blocks is declared by its starter. Every change goes to the event sink as a copy of
// the job's `JobSnapshot` (progress at most once per 100 ms per job); starts, steps, instance
// assignments and ends ask the history writer thread "job-history" for a save of
// `jobs-history.json`.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/jobs/cancel.h"
#include "core/jobs/claims.h"
#include "core/jobs/pause_signal.h"
#include "core/jobs/receipts.h"
#include "core/jobs/records.h"
#include "core/jobs/speed.h"
#include "base/broadcast.h"
#include "base/clock.h"
#include "base/result.h"

namespace launcher_core::jobs {

// The text a job ends with when its body let its handle go without ending it.
inline constexpr std::string_view kInterruptedByDrop =
    "任务意外中断，请重试；如果反复出现，请导出诊断包反馈";
inline constexpr std::string_view kInterruptedByDropKey = "jobText.error.interrupted";

struct JobStartOptions {
  std::optional<std::string> instance_id;
  std::optional<std::string> icon_url;
  JsonValuePtr retry;      // the retry recipe; the job is retryable exactly when present
  bool ephemeral = false;  // never written to or listed in the download history
  JobSource source = JobSource::Other;
  std::optional<JobClaim> claim;  // none: the job holds nothing another operation asks about
};

// The refusal of `start_job`: an unfinished job already holds the key.
struct JobAlreadyRunning {
  std::string key;
  std::string id;
};

// One entry of the download history: a snapshot and its retry recipe (or none).
struct StoredEntry {
  JobSnapshot job;
  JsonValuePtr retry;
};
ORVI_JSON_RECORD(StoredEntry, "Stored", ORVI_FIELD(job, "job"),
                 ORVI_FIELD(retry, "retry", json::kDefault))

// One report of a job body, in the words of the subsystem doing the work (the download engine
// and the installers build theirs with their own functions). Applied in this order, each part
// only when present: the step, the reused counters, the amount, the fallbacks.
struct ProgressReport {
  struct Amount {
    double done = 0;
    double total = 0;
    std::optional<ShownText> message;     // none keeps the current message
    std::optional<double> network_bytes;  // bytes over the network so far: the speed follows
                                          // them instead of the amount done
  };
  struct Reused {
    uint64_t bytes = 0;  // work taken from files already there instead of fetched
    uint64_t files = 0;
  };
  std::optional<ShownText> step;  // a step label (added when new, sent at once)
  bool step_is_message = false;  // the label is also the progress message (then always sent)
  std::optional<Reused> reused;  // sent at once when it changes
  std::optional<Amount> amount;  // sent under the emission rule (at most every 100 ms)
  // The fallbacks of the current batch so far: only a higher count than before counts, added to
  // those of earlier steps; sent at once when it rises.
  std::optional<uint64_t> batch_fallbacks;
};

using JobEventSink = std::function<void(const JobSnapshot&)>;

struct JobCenterConfig {
  const Clock* clock = nullptr;  // system_clock() when null
  // `jobs-history.json`; none: the history is kept in memory only.
  std::optional<std::filesystem::path> history_path{};
  // Entries restored from the history file at start-up (load_jobs_history).
  std::vector<StoredEntry> restored{};
  // The ids of restored entries the launcher stopped in the middle of (LoadedHistory::cut_short).
  std::vector<std::string> cut_short{};
  bool start_history_writer = true;
  std::chrono::milliseconds emit_interval{100};
  JobEventSink event_sink{};
};

class JobCenter;

// What a job body owns. Not copyable; releasing it ends the job when the body has not.
class JobHandle {
 public:
  JobHandle() = default;
  JobHandle(JobHandle&& o) noexcept;
  JobHandle& operator=(JobHandle&& o) noexcept;
  JobHandle(const JobHandle&) = delete;
  JobHandle& operator=(const JobHandle&) = delete;
  ~JobHandle();

  bool valid() const { return center_ != nullptr; }
  const std::string& id() const { return id_; }
  const CancelToken& cancel_token() const { return token_; }
  bool is_cancelled() const { return token_.is_cancelled(); }
  bool is_paused() const;

  // Between units of work: true = go on, false = stop (cancelled, or the signal closed).
  bool pause_checkpoint();
  // For transfers racing against a pause: true once the job is paused, false at the deadline.
  bool wait_until_paused(std::chrono::steady_clock::time_point deadline);
  // The job's pause signal (shared with its table entry).
  const std::shared_ptr<PauseSignal>& pause_signal() const { return pause_; }

  // Reporting (each does nothing once the job has ended). Every text comes with its wording in
  // the player's language (`ShownText`: a catalogue key or a coded error).
  void begin_step(const ShownText& step);  // step + message, sent at once
  void begin_step(const ShownText& step, const ShownText& message);  // step and its own message, at once
  void set_step(const ShownText& step);    // step only, sent when it is new
  void set_instance(std::string instance_id);
  // set_instance, then the history saved on this thread: what a note of the job's work relies on
  // (`job_notes.h`). False when the save failed.
  bool set_instance_saved(std::string instance_id);
  void set_progress(double done, double total, ShownText message);
  void update_progress(double done, double total);
  // A subsystem's report (see ProgressReport; e.g. net::download_progress_report).
  void report(const ProgressReport& report);

  // Ending the job; each releases the handle. The error's words stay for the log, the history
  // and the Chinese interface; its wording serves the others.
  void finish(JobState final_state, std::optional<ShownText> error = std::nullopt,
              uint32_t failed_count = 0,
              std::optional<net::diagnosis::FailureDiagnosis> diagnosis = std::nullopt);
  // Ends the job as failed with `failure`, taking the failed count and diagnosis of the job's
  // partial-failure receipt when there is one.
  void fail(ShownText failure);
  void finish_cancelled() { finish(JobState::Cancelled); }
  // What dropping the handle does, now.
  void release();
  // Runs `then` on the thread that ends the job (whatever its end, a dropped handle's too), once
  // its end is in the saved history and before anyone can see it: what the job leaves behind
  // until then (the note the next start would settle it by, `job_notes.h`; a work folder) goes
  // this way, so a job that reads ended holds nothing more. When the end could not be saved,
  // `then` does not run. Every save of the history waits for it: keep it short.
  void before_shown(std::function<void()> then);

 private:
  friend class JobCenter;
  std::string id_;
  std::shared_ptr<JobCenter> center_;
  CancelToken token_;
  std::shared_ptr<PauseSignal> pause_;
  bool finished_ = false;
  std::vector<std::function<void()>> before_shown_;
};

// The job table held by one caller (the self-update's last check and hand-over): no job starts,
// changes or ends until the hold is dropped. Only `any_running_or_paused` may be asked meanwhile;
// any other call of the center on the holding thread would wait for itself.
class JobTableHold {
 public:
  bool any_running_or_paused() const;

 private:
  friend class JobCenter;
  JobTableHold(const JobCenter& center, std::unique_lock<std::mutex> lock) : center_(&center), lock_(std::move(lock)) {}
  const JobCenter* center_;
  std::unique_lock<std::mutex> lock_;
};

class JobCenter : public std::enable_shared_from_this<JobCenter> {
 public:
  static constexpr size_t kHistoryCap = 200;
  static constexpr size_t kMaxSteps = 60;

  static std::shared_ptr<JobCenter> create(JobCenterConfig config);
  ~JobCenter();
  JobCenter(const JobCenter&) = delete;
  JobCenter& operator=(const JobCenter&) = delete;

  // Every snapshot sent goes on the job-event channel (256 kept): the job-event pump subscribes
  // here, and each snapshot becomes one `job-updated` event.
  BroadcastChannel<JobSnapshot>::Receiver subscribe() const { return events_tx_.subscribe(); }
  // A plain observer of the same snapshots, called in order (tests, benchmarks).
  void set_event_sink(JobEventSink sink);

  Result<JobHandle, JobAlreadyRunning> start_job(const std::string& key, ShownText title,
                                                 ProgressUnit unit, JobStartOptions options);

  // The running job whose claim blocks the query's action on its instance or in its directory
  // (the newest started first); none when the action may go ahead. Paused jobs block nothing.
  std::optional<BusyHolder> busy_for(const BusyQuery& query) const;

  // Task-center actions; false when the id names no job or its state does not allow it.
  bool pause(const std::string& id);
  bool resume(const std::string& id);
  bool cancel(const std::string& id);
  // The launcher is stopping: every live job (and any started from now on) is cancelled, and a
  // job that then ends cancelled or failed is recorded as interrupted.
  void interrupt_all();

  // Ends a live job; a job that is unknown or already ended is left alone. False when the end
  // could not be saved in the history file.
  // `before_shown` runs once the end is saved, before it is seen (JobHandle::before_shown).
  bool finish_job(const std::string& id, JobState final_state, std::optional<ShownText> error,
                  uint32_t failed_count, std::optional<net::diagnosis::FailureDiagnosis> diagnosis,
                  const std::vector<std::function<void()>>& before_shown = {});

  std::vector<JobSnapshot> active_job_snapshots() const;   // jobs_list
  std::vector<JobSnapshot> job_history_snapshots() const;  // jobs_history
  std::vector<StoredEntry> collect_history_entries() const;
  std::optional<StoredEntry> find_job_entry(const std::string& id) const;
  // A restored interrupted job whose work was found done after all (the stop came after its last
  // change, before its row ended): it reads succeeded (on `instance_id` when given), with nothing
  // to retry, sent and saved. False when no restored interrupted entry has the id, or `only_if`
  // (asked under the table's lock, with the entry's saved row) refuses it.
  bool settle_interrupted_as_done(const std::string& id, std::optional<std::string> instance_id = std::nullopt,
                                  const std::function<bool(const JobSnapshot&)>& only_if = {});
  // Removes a finished job of this run or restored entries with this id; never a live job.
  bool remove_job_entry(const std::string& id);
  // Drops every finished and restored entry; live jobs stay.
  void clear_job_history();
  JobTableHold hold_table() const;
  // The restored entries that the last run stopped in the middle of and that still read
  // interrupted: the start-up looks at the disk to see whether their work got done after all.
  std::vector<JobSnapshot> cut_short_jobs() const;
  // The start-up finished (or found finished) the work of such an entry: settle_interrupted_as_done.
  // False when the id names no such entry.
  bool settle_cut_short(const std::string& id);

  // Asks the writer thread for a save (saves on the spot when there is no writer).
  void request_history_save();
  // Writes `jobs-history.json` now, on the calling thread; false when it could not be written.
  bool save_jobs_history();

  PartialFailureReceipts& receipts() { return receipts_; }
  const Clock& clock() const { return *clock_; }

  struct Stats {
    uint64_t events_sent = 0;
    uint64_t save_requests = 0;
    uint64_t saves_written = 0;
  };
  Stats stats() const;

 private:
  friend class JobHandle;
  friend class JobTableHold;
  struct Entry;
  struct Writer;
  struct Emit;

  explicit JobCenter(JobCenterConfig config);
  void start_writer();
  void emit(const JobSnapshot& snap, uint64_t version);
  void forget_sent(const std::vector<std::string>& ids);
  void after(Emit&& e);
  Entry* find_live(const std::string& id);  // under the table lock
  bool set_paused(const std::string& id, bool paused);
  bool should_emit(Entry& e, std::chrono::steady_clock::time_point now) const;
  bool push_step(Entry& e, const ShownText& step);

  void drop_handle(JobHandle& h);
  void begin_step(const std::string& id, const ShownText& step, const ShownText* message);
  void set_instance(const std::string& id, std::string instance_id);
  void set_progress(const std::string& id, double done, double total,
                    std::optional<ShownText> message, std::optional<double> network_bytes);
  void report(const std::string& id, const ProgressReport& r);

  const Clock* clock_;
  std::chrono::milliseconds emit_interval_;
  std::optional<std::filesystem::path> history_path_;

  // Sending: the sink is called under this lock, one snapshot at a time, newest copy per job.
  mutable std::mutex sink_mutex_;  // guards: sink_, sent_versions_, events_tx_
  std::shared_ptr<const JobEventSink> sink_;
  std::unordered_map<std::string, uint64_t> sent_versions_;
  BroadcastChannel<JobSnapshot>::Sender events_tx_;

  mutable std::mutex mutex_;  // guards: the job table
  uint64_t next_seq_ = 0;
  std::unordered_map<std::string, std::unique_ptr<Entry>> jobs_;
  std::unordered_map<std::string, std::string> live_keys_;
  bool leaving_ = false;  // interrupt_all was called
  std::vector<std::string> finished_;
  std::vector<StoredEntry> restored_;
  std::vector<std::string> cut_short_;  // ids in restored_ the last run stopped in the middle of

  std::mutex save_mutex_;  // guards: writes of the history file (one at a time, in order)
  std::shared_ptr<Writer> writer_;
  PartialFailureReceipts receipts_;

  std::atomic<uint64_t> events_sent_{0};
  std::atomic<uint64_t> save_requests_{0};
  std::atomic<uint64_t> saves_written_{0};
};

}  // namespace launcher_core::jobs
