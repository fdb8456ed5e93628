/*
 * Keeps the table of jobs, gives the starter of each one a handle, and sends copies of its state
 * to listeners and to the history file. Most handle calls go by id into the center, which changes
 * the row under `mutex_`, stages a numbered copy and publishes it once that lock is released.
 * Saves run on one background thread, or in place when there is none. Where both are held, the
 * save lock is taken before the table lock. Rows from earlier runs sit in `restored_`, apart from
 * this run's jobs.
 */
#include "core/jobs/job_center.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <thread>

#include "core/fs/atomic.h"
#include "core/jobs/history.h"
#include "core/jobs/detail.h"
#include "core/jobs/turns.h"
#include "core/kill_point.h"
#include "base/thread_start.h"
#include "core/redact.h"
#include "base/uuid.h"

namespace launcher_core::jobs {

using detail::log_info;
using detail::log_warn;
using steady_point = std::chrono::steady_clock::time_point;

namespace {
constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();

// Adds without wrapping round: the test is on `kU32Max - b`, which cannot overflow. For a =
// 4294967290 and b = 10 the limit is 4294967285, a is above it, and the result stays at
// 4294967295.
uint32_t sat_add(uint32_t a, uint32_t b) { return a > kU32Max - b ? kU32Max : a + b; }
uint32_t cap_u32(uint64_t v) { return v > kU32Max ? kU32Max : static_cast<uint32_t>(v); }

// Live jobs first, then the newest start first; the base order is kept among equals.
void sort_for_listing(std::vector<JobSnapshot>& v) {
  std::stable_sort(v.begin(), v.end(), [](const JobSnapshot& a, const JobSnapshot& b) {
    bool la = is_live(a.state), lb = is_live(b.state);
    if (la != lb) return la;
    return a.started_at > b.started_at;
  });
}

// A claim with its directory's turn key, worked out once when the job starts.
struct HeldClaim {
  JobClaim claim;
  std::string dir_key;  // empty: no directory
};

// A claim without a directory keeps an empty key, which `blocks` never matches against a query's
// directory.
std::optional<HeldClaim> hold_claim(std::optional<JobClaim> claim) {
  if (!claim) return std::nullopt;
  HeldClaim held{std::move(*claim), {}};
  if (held.claim.game_dir) held.dir_key = game_dir_key(*held.claim.game_dir);
  return held;
}

// Tests run from widest to narrowest. An instance the job is creating is blocked for whatever
// action is asked; otherwise the action must be in the claim's set. Then a query with neither
// instance nor directory is blocked at once, while one that names either needs the same instance
// or the same directory key.
bool blocks(const HeldClaim& held, const BusyQuery& q, const std::string& query_dir_key) {
  if (q.instance_id && held.claim.new_instance_id == q.instance_id) return true;
  if (!held.claim.blocks.contains(q.action)) return false;
  if (!q.instance_id && query_dir_key.empty()) return true;  // the launcher as a whole
  if (q.instance_id && held.claim.instance_id == q.instance_id) return true;
  return !query_dir_key.empty() && held.dir_key == query_dir_key;
}
}  // namespace

// One job of this run, live or finished. Once it is in `jobs_` it is read and changed under the
// table lock; the token and pause signal are shared with the job's handle.
struct JobCenter::Entry {
  JobSnapshot snapshot;
  JsonValuePtr retry;
  std::optional<HeldClaim> claim;
  CancelToken token;
  std::shared_ptr<PauseSignal> pause;
  RateWindow done_window;
  RateWindow transfer_window;
  std::optional<steady_point> last_emit;
  // Fallbacks of the earlier steps. The count shown is this plus `batch_fallbacks`: 3 from a
  // finished step and 2 in the present one show as 5.
  uint32_t fallbacks_base = 0;
  uint32_t batch_fallbacks = 0;
  bool ephemeral = false;
  uint64_t seq = 0;
  uint64_t emitted = 0;  // version of the last copy handed out for sending

  // Gives back the entry's own holder of the pause signal; the handle gives back its own in
  // `drop_handle`. Code that already released the entry's holder must reset `pause` first.
  ~Entry() {
    if (pause) pause->release_holder();
  }
};

namespace {

// One save of the history file (the caller holds the save lock); false, logged, when it failed.
bool write_history_file(const std::filesystem::path& path, const std::vector<StoredEntry>& entries) {
  auto written = fs::atomic::write_private_file(path, write_history_text(entries));
  if (!written.ok()) {
    log_warn("保存下载历史失败", {{"error", written.error().to_string() + "：" + written.error().source_text()}});
    return false;
  }
  return true;
}

}  // namespace

// What one operation does after the table lock is released: send a snapshot, ask for a save.
struct JobCenter::Emit {
  std::optional<JobSnapshot> snapshot;
  uint64_t version = 0;
  bool save = false;

  // Under the table lock: a copy to send, numbered so a copy overtaken by a newer one of the same
  // job (both are sent after the lock is released) is dropped instead of sent out of order.
  void stage(Entry& e) {
    snapshot = e.snapshot;
    version = ++e.emitted;
  }
};

// Shared by the center and its thread, so the thread's copy keeps the mutex and condition variable
// alive for as long as it runs.
struct JobCenter::Writer {
  std::mutex mutex;  // guards: pending, closed
  std::condition_variable cv;
  bool pending = false;
  bool closed = false;
  std::thread thread;
};

// ---- handle ----

JobHandle::JobHandle(JobHandle&& o) noexcept
    : id_(std::move(o.id_)),
      center_(std::move(o.center_)),
      token_(o.token_),
      pause_(std::move(o.pause_)),
      finished_(o.finished_),
      before_shown_(std::move(o.before_shown_)) {
  // An empty center marks a handle as spent: its destructor then ends nothing, so a moved job is
  // ended once, by the handle that took it over.
  o.center_.reset();
}

JobHandle& JobHandle::operator=(JobHandle&& o) noexcept {
  if (this != &o) {
    // The job this handle held until now is ended first, as if the handle had been destroyed.
    release();
    id_ = std::move(o.id_);
    center_ = std::move(o.center_);
    token_ = o.token_;
    pause_ = std::move(o.pause_);
    finished_ = o.finished_;
    before_shown_ = std::move(o.before_shown_);
    o.center_.reset();
  }
  return *this;
}

JobHandle::~JobHandle() { release(); }

void JobHandle::release() {
  if (!center_) return;
  // The local pointer keeps the center alive through `drop_handle`, even when this handle was its
  // last owner.
  auto center = std::move(center_);
  center_.reset();
  center->drop_handle(*this);
  before_shown_.clear();
}

void JobHandle::before_shown(std::function<void()> then) {
  // The callbacks run in the order added, in `finish_job`, after the ended row is saved and before
  // the table shows the end. If that save fails they are dropped without being run.
  if (center_ && then) before_shown_.push_back(std::move(then));
}

bool JobHandle::is_paused() const { return pause_ && pause_->is_paused(); }

// False tells the body to stop. After the handle is released there is no pause signal left and the
// token is cancelled, so the answer is false from then on.
bool JobHandle::pause_checkpoint() {
  if (!pause_) return !token_.is_cancelled();
  return pause_->checkpoint(token_);
}

bool JobHandle::wait_until_paused(steady_point deadline) {
  if (!pause_) return false;
  return pause_->wait_until_paused(deadline);
}

void JobHandle::begin_step(const ShownText& step) {
  if (center_) center_->begin_step(id_, step, &step);
}
void JobHandle::begin_step(const ShownText& step, const ShownText& message) {
  if (center_) center_->begin_step(id_, step, &message);
}
void JobHandle::set_step(const ShownText& step) {
  if (center_) center_->begin_step(id_, step, nullptr);
}
void JobHandle::set_instance(std::string instance_id) {
  if (center_) center_->set_instance(id_, std::move(instance_id));
}

// Unlike `set_instance`, this returns only after the history has been written in the calling
// thread, so on true the id is on disk, or no history file is configured.
bool JobHandle::set_instance_saved(std::string instance_id) {
  if (!center_) return false;
  center_->set_instance(id_, std::move(instance_id));
  return center_->save_jobs_history();
}
void JobHandle::set_progress(double done, double total, ShownText message) {
  if (center_) center_->set_progress(id_, done, total, std::move(message), std::nullopt);
}
void JobHandle::update_progress(double done, double total) {
  if (center_) center_->set_progress(id_, done, total, std::nullopt, std::nullopt);
}
void JobHandle::report(const ProgressReport& report) {
  if (center_) center_->report(id_, report);
}

void JobHandle::finish(JobState final_state, std::optional<ShownText> error,
                       uint32_t failed_count, std::optional<net::diagnosis::FailureDiagnosis> diagnosis) {
  if (!center_) return;
  // Set before the job is ended, so that `release` below, which goes through `drop_handle`, does
  // not end it a second time.
  finished_ = true;
  center_->finish_job(id_, final_state, std::move(error), failed_count, std::move(diagnosis), before_shown_);
  release();
}

void JobHandle::fail(ShownText failure) {
  if (!center_) return;
  uint32_t count = 0;
  std::optional<net::diagnosis::FailureDiagnosis> diagnosis;
  // The failure count and diagnosis come from the job's receipt when there is one; without it the
  // job fails with a count of 0 and no diagnosis.
  if (auto r = center_->receipts().get(id_)) {
    count = r->failed_count;
    diagnosis = r->diagnosis;
  }
  finish(JobState::Failed, std::move(failure), count, std::move(diagnosis));
}

void JobCenter::drop_handle(JobHandle& h) {
  // A handle dropped without `finish` still ends its job: as cancelled if the token was cancelled,
  // otherwise as failed with the dropped-handle text. No row is left live with nobody working on
  // it.
  if (!h.finished_) {
    if (h.token_.is_cancelled())
      finish_job(h.id_, JobState::Cancelled, std::nullopt, 0, std::nullopt, h.before_shown_);
    else
      finish_job(h.id_, JobState::Failed,
                       ShownText(std::string(kInterruptedByDrop), local_text(std::string(kInterruptedByDropKey))), 0,
                       std::nullopt, h.before_shown_);
    h.finished_ = true;
  }
  // Done after a normal finish too, so whatever still holds a copy of the token learns that the
  // job is over.
  h.token_.cancel();
  if (h.pause_) {
    h.pause_->release_holder();
    h.pause_.reset();
  }
}

// ---- center ----

std::shared_ptr<JobCenter> JobCenter::create(JobCenterConfig config) {
  bool start = config.start_history_writer;
  std::shared_ptr<JobCenter> c(new JobCenter(std::move(config)));
  if (start) c->start_writer();
  return c;
}

JobCenter::JobCenter(JobCenterConfig config)
    : clock_(config.clock ? config.clock : &system_clock()),
      emit_interval_(config.emit_interval),
      history_path_(std::move(config.history_path)),
      events_tx_(BroadcastChannel<JobSnapshot>::make(256).first),
      restored_(std::move(config.restored)), cut_short_(std::move(config.cut_short)) {
  // Cuts from the tail. The file is written with newer starts ahead of the restored rows, so the
  // tail holds the oldest ones.
  if (restored_.size() > kHistoryCap) restored_.resize(kHistoryCap);
  if (config.event_sink) sink_ = std::make_shared<const JobEventSink>(std::move(config.event_sink));
}

JobCenter::~JobCenter() {
  if (!writer_) return;
  {
    std::lock_guard lock(writer_->mutex);
    writer_->closed = true;
  }
  writer_->cv.notify_all();
  if (writer_->thread.joinable()) writer_->thread.join();  // after a last pending save
}

// Leaves `writer_` empty when the thread cannot start; `request_history_save` then writes in the
// calling thread instead.
void JobCenter::start_writer() {
  auto w = std::make_shared<Writer>();
  // The thread never keeps the center alive: the destructor closes the queue and joins it, so
  // the center outlives every save the thread makes.
  JobCenter* center = this;
  auto started = start_thread("job-history", [w, center] {
    pthread_setname_np(pthread_self(), "job-history");
    for (;;) {
      bool last;
      {
        std::unique_lock lock(w->mutex);
        w->cv.wait(lock, [&] { return w->pending || w->closed; });
        // Reached with nothing pending only when closed. If a request is still waiting at the
        // close, one more save is made and `last` ends the loop after it.
        if (!w->pending) return;
        // Cleared before the save starts: a request that arrives during the write sets it again
        // and causes another round, so a change made after the rows were collected is still
        // written.
        w->pending = false;  // every request waiting so far becomes this one save
        last = w->closed;
      }
      center->save_jobs_history();
      if (last) return;
    }
  });
  if (!started) {
    log_warn("下载历史的后台线程没开起来，改成当场写", {{"error", started.error().what}});
    return;
  }
  w->thread = std::move(started).value();
  writer_ = std::move(w);
}

void JobCenter::set_event_sink(JobEventSink sink) {
  auto p = sink ? std::make_shared<const JobEventSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(sink_mutex_);
  sink_ = std::move(p);
}

// Versions are compared per job under the sink lock. If copies 4 and 5 are staged and 5 gets here
// first, 4 is dropped. A job not seen before counts as version 0, so its first copy, 1, goes out.
// The sink is called with the lock held, so it gets one event at a time.
void JobCenter::emit(const JobSnapshot& snap, uint64_t version) {
  std::lock_guard lock(sink_mutex_);
  auto& last = sent_versions_[snap.id];
  if (version <= last) return;  // a newer copy of this job went out first
  last = version;
  events_sent_.fetch_add(1, std::memory_order_relaxed);
  events_tx_.publish(snap);
  if (sink_) (*sink_)(snap);
}

// Drops the version records of jobs that left the table; otherwise the map would keep one for each
// job ever evicted.
void JobCenter::forget_sent(const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  std::lock_guard lock(sink_mutex_);
  for (const auto& id : ids) sent_versions_.erase(id);
}

void JobCenter::after(Emit&& e) {
  if (e.snapshot) emit(*e.snapshot, e.version);
  if (e.save) request_history_save();
}

void JobCenter::request_history_save() {
  // Counts requests, not writes: several may merge into one save, so this can run ahead of
  // `saves_written_`.
  save_requests_.fetch_add(1, std::memory_order_relaxed);
  if (writer_) {
    std::lock_guard lock(writer_->mutex);
    if (!writer_->closed) {
      writer_->pending = true;
      writer_->cv.notify_one();
      return;
    }
  }
  save_jobs_history();
}

bool JobCenter::save_jobs_history() {
  // Taken before the rows are collected, not just around the write. Otherwise a slower save could
  // put an older picture of the table over a newer one.
  std::lock_guard save_lock(save_mutex_);
  // Having no file configured counts as success, since there is nothing that failed to be stored.
  if (!history_path_) return true;
  if (!write_history_file(*history_path_, collect_history_entries())) return false;
  saves_written_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

JobCenter::Stats JobCenter::stats() const {
  return {events_sent_.load(), save_requests_.load(), saves_written_.load()};
}

Result<JobHandle, JobAlreadyRunning> JobCenter::start_job(const std::string& key,
                                                          ShownText title, ProgressUnit unit,
                                                          JobStartOptions options) {
  std::string id = uuid::new_simple();
  JobSnapshot snap;
  snap.id = id;
  snap.key = key;
  snap.title = std::move(title.words);
  snap.title_text = std::move(title.text);
  snap.state = JobState::Running;
  snap.progress.unit = unit;
  snap.started_at = static_cast<double>(clock_->now_unix_ms());
  snap.source = options.source;
  snap.instance_id = std::move(options.instance_id);
  snap.icon_url = std::move(options.icon_url);
  snap.retryable = options.retry != nullptr;

  CancelToken token;
  auto pause = PauseSignal::create(token);

  auto entry = std::make_unique<Entry>();
  entry->snapshot = snap;
  entry->retry = std::move(options.retry);
  entry->claim = hold_claim(std::move(options.claim));  // outside the lock: canonicalises a path
  entry->token = token;
  entry->pause = pause;
  entry->ephemeral = options.ephemeral;
  // Matches the version 1 sent below. A pause or cancel can reach the job as soon as the lock is
  // released; if its copy 2 goes out first, the starting copy is dropped.
  entry->emitted = 1;
  pause->add_holder();  // the handle's holder, taken before anyone can see the job
  {
    std::lock_guard lock(mutex_);
    auto busy = live_keys_.find(key);
    // One live job per key. The refusal carries the id of the job that has the key, so the caller
    // can point to it.
    if (busy != live_keys_.end()) {
      JobAlreadyRunning refusal{key, busy->second};
      // Both holders, the entry's and the handle's, are given back by hand below. Emptying the
      // entry's pointer keeps `~Entry` from giving back a third.
      entry->pause.reset();
      token.cancel();
      pause->release_holder();
      pause->release_holder();
      return err(std::move(refusal));
    }
    entry->seq = next_seq_++;
    live_keys_.emplace(key, id);
    jobs_.emplace(id, std::move(entry));
    // The launcher is stopping: the job may start, but it is told at once to end.
    if (leaving_) token.cancel();
  }
  log_info("任务开始", {{"job", id}, {"key", key}, {"title", snap.title}});
  emit(snap, 1);
  if (!options.ephemeral) request_history_save();

  JobHandle h;
  h.id_ = id;
  h.center_ = shared_from_this();
  h.token_ = token;
  h.pause_ = std::move(pause);
  return h;
}

std::optional<BusyHolder> JobCenter::busy_for(const BusyQuery& query) const {
  // Worked out before locking, because making the key looks at the path and should not hold up the
  // table.
  const std::string dir_key = query.game_dir ? game_dir_key(*query.game_dir) : std::string();
  std::lock_guard lock(mutex_);
  const Entry* found = nullptr;
  for (const auto& [id, e] : jobs_) {
    // Only running jobs count as busy: a paused job blocks nothing, even with a matching claim.
    if (e->snapshot.state != JobState::Running || !e->claim || !blocks(*e->claim, query, dir_key)) continue;
    // As the task list orders them: the newest start first; on a tie, the one started first.
    if (!found || e->snapshot.started_at > found->snapshot.started_at ||
        (e->snapshot.started_at == found->snapshot.started_at && e->seq < found->seq))
      found = e.get();
  }
  if (!found) return std::nullopt;
  return BusyHolder{found->snapshot.id, found->snapshot.key, found->claim->claim.activity,
                    found->snapshot.title_text.value_or(LocalText{})};
}

bool JobCenter::pause(const std::string& id) { return set_paused(id, true); }
bool JobCenter::resume(const std::string& id) { return set_paused(id, false); }

// The caller must hold the table lock, and the pointer is good only while it does: once the lock
// is released the entry may end and be evicted.
JobCenter::Entry* JobCenter::find_live(const std::string& id) {
  auto it = jobs_.find(id);
  if (it == jobs_.end() || !is_live(it->second->snapshot.state)) return nullptr;
  return it->second.get();
}

bool JobCenter::set_paused(const std::string& id, bool paused) {
  Emit out;
  {
    std::lock_guard lock(mutex_);
    Entry* e = find_live(id);
    // Also refuses a job already in the wanted state, so a second pause sends no second event.
    if (!e || (e->snapshot.state == JobState::Paused) == paused) return false;
    if (!paused) {  // the speed after a pause is measured afresh
      e->done_window.clear();
      e->transfer_window.clear();
    }
    // Published under the table lock, so that a pause and a resume racing each other leave the
    // signal and the shown state in agreement. The body itself stops only when it reaches its next
    // checkpoint.
    e->pause->publish(paused);
    e->snapshot.state = paused ? JobState::Paused : JobState::Running;
    if (paused) {
      e->snapshot.speed.reset();
      e->snapshot.eta.reset();
    }
    out.stage(*e);
  }
  log_info(paused ? "已请求暂停任务" : "已恢复任务", {{"job", id}});
  after(std::move(out));
  return true;
}

void JobCenter::interrupt_all() {
  std::vector<std::pair<CancelToken, std::shared_ptr<PauseSignal>>> live;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock that guards the list of live jobs. A job started before this is
    // collected below; one started later sees the flag and is cancelled by `start_job`. None slips
    // between.
    leaving_ = true;
    for (const auto& [key, id] : live_keys_) {
      if (Entry* e = find_live(id)) live.emplace_back(e->token, e->pause);
    }
  }
  // Outside the table lock, as in `cancel`.
  for (auto& [token, pause] : live) {
    // Cancel first, then lift the pause: a body woken from a pause finds the token already
    // cancelled and does not carry on working.
    token.cancel();
    pause->publish(false);
  }
  if (!live.empty()) log_info("启动器退出，正在中断的任务", {{"count", std::to_string(live.size())}});
}

bool JobCenter::cancel(const std::string& id) {
  CancelToken token;
  std::shared_ptr<PauseSignal> pause;
  {
    std::lock_guard lock(mutex_);
    Entry* e = find_live(id);
    if (!e) return false;
    token = e->token;
    pause = e->pause;
  }
  // Outside the table lock: cancellation callbacks may take other locks (turn queues).
  token.cancel();
  // Wakes a paused body so that it can notice the cancellation. The row stays live until the body
  // ends it; this call changes no state in the table.
  pause->publish(false);
  log_info("已请求取消任务", {{"job", id}});
  return true;
}

// Ends a job in three stages under the save lock: build the ended row as a copy, write it to the
// file, then put it in the table and evict old rows. The table lock is released during the write,
// so listings still show the job as live until the file has its end. Returns false only when the
// write failed; the job ends in the table all the same.
bool JobCenter::finish_job(const std::string& id, JobState final_state,
                           std::optional<ShownText> failure, uint32_t failed_count,
                           std::optional<net::diagnosis::FailureDiagnosis> diagnosis,
                           const std::vector<std::function<void()>>& before_shown) {
#ifdef ORVI_TEST_SEAMS
  // The test build's moment after a job's work, before its end is saved ("job-ending:<kind>", the
  // kind being its key up to the first ':'); outside the table and save locks, so the history
  // writer saves the job's row meanwhile.
  if (final_state == JobState::Succeeded) {
    std::string key;
    {
      std::lock_guard lock(mutex_);
      if (Entry* found = find_live(id)) key = found->snapshot.key;
    }
    kill_point("job-ending:" + key.substr(0, key.find(':')));
  }
#endif
  std::optional<std::string> error;
  std::optional<LocalText> error_text;
  if (failure) {
    // The plain words and the arguments of the translatable text can carry the same details, so
    // both are redacted before either reaches the file or an event.
    error = redact::redact(failure->words);
    error_text = std::move(failure->text);
    for (auto& [name, value] : error_text->args) value = redact::redact(value);
  }
  std::vector<std::unique_ptr<Entry>> evicted;  // destroyed after the lock is released
  Emit out;
  // The end is in the history file before anyone can see it (a kill right after a job reads ended
  // finds it ended at the next start), and no later save of the writer thread overtakes it.
  std::unique_lock save_lock(save_mutex_);
  JobSnapshot ended;
  bool ephemeral = false;
  {
    std::lock_guard lock(mutex_);
    Entry* found = find_live(id);
    // Already ended or gone: the first end stands, and this one changes nothing and reports
    // success.
    if (!found) return true;
    // Ended during the launcher's stop: interrupted, as a job saved while running reads at the
    // next start. A failure keeps its reason, which may be a fault of its own.
    if (leaving_ && (final_state == JobState::Cancelled || final_state == JobState::Failed)) final_state = JobState::Interrupted;
    ephemeral = found->ephemeral;
    ended = found->snapshot;
    ended.state = final_state;
    ended.error_text = std::move(error_text);
    ended.error = std::move(error);
    ended.failed_count = failed_count;
    ended.diagnosis = std::move(diagnosis);
    ended.finished_at = static_cast<double>(clock_->now_unix_ms());
    ended.speed.reset();
    ended.eta.reset();
  }
  bool saved = true;
  // Ephemeral jobs are left out of the file, so they skip the write, and `saved` stays true so
  // that their callbacks still run.
  if (!ephemeral && history_path_) {
    auto entries = collect_history_entries();
    // The table still has the job as live, so its row is replaced in the collected list only.
    for (auto& entry : entries)
      if (entry.job.id == id) entry.job = ended;
    saved = write_history_file(*history_path_, entries);
    if (saved) saves_written_.fetch_add(1, std::memory_order_relaxed);
  }
  // Still under the save lock: no save writes the job as running while its leftovers go.
  if (saved)
    for (const auto& f : before_shown) f();
  {
    std::lock_guard lock(mutex_);
    // Looked up again, because the table was unlocked during the write and the earlier pointer can
    // no longer be relied on.
    Entry* found = find_live(id);
    if (!found) return true;
    Entry& e = *found;
    // What the body reported meanwhile (a last step) stays; the end is the one written.
    e.snapshot.state = ended.state;
    e.snapshot.error_text = ended.error_text;
    e.snapshot.error = ended.error;
    e.snapshot.failed_count = ended.failed_count;
    e.snapshot.diagnosis = ended.diagnosis;
    e.snapshot.finished_at = ended.finished_at;
    e.snapshot.speed.reset();
    e.snapshot.eta.reset();
    out.stage(e);
    auto k = live_keys_.find(e.snapshot.key);
    // The key is freed only if it still belongs to this job; from here a new job may start under
    // it.
    if (k != live_keys_.end() && k->second == id) live_keys_.erase(k);
    finished_.push_back(id);
    // Finished jobs, ephemeral ones included, share the cap with restored rows. Restored rows go
    // first, from the tail, then the job that finished earliest. With a cap of 200, 150 restored
    // rows and 51 finished jobs, one restored row goes.
    while (finished_.size() + restored_.size() > kHistoryCap) {
      if (!restored_.empty()) {
        restored_.pop_back();
      } else {
        auto old = jobs_.find(finished_.front());
        if (old != jobs_.end()) {
          evicted.push_back(std::move(old->second));
          jobs_.erase(old);
        }
        finished_.erase(finished_.begin());
      }
    }
  }
  // Must come before `after`: without a writer thread that call saves right here and takes the
  // save lock itself.
  save_lock.unlock();
  std::vector<std::string> evicted_ids;
  for (const auto& e : evicted) evicted_ids.push_back(e->snapshot.id);
  evicted.clear();
  forget_sent(evicted_ids);
  if (final_state == JobState::Failed)
    log_warn("任务失败", {{"job", id}, {"error", out.snapshot->error.value_or("")}});
  else
    log_info("任务结束", {{"job", id}, {"state", std::string(state_name(final_state))}});
  // A second save, which drops the rows just evicted and adds what the body reported during the
  // first write. It is also another try if that write failed.
  out.save = true;
  after(std::move(out));
  return saved;
}

// Returns false, changing nothing, when the label equals that of the latest step; an earlier step
// may come back as a new one. The caller must hold the table lock.
bool JobCenter::push_step(Entry& e, const ShownText& step) {
  auto& steps = e.snapshot.steps;
  if (!steps.empty() && steps.back().label == step.words) return false;
  steps.push_back({step.words, static_cast<double>(clock_->now_unix_ms()), step.text});
  // Keeps the newest steps: with a limit of 3, adding d to a, b, c leaves b, c, d.
  if (steps.size() > kMaxSteps) steps.erase(steps.begin(), steps.end() - kMaxSteps);
  // A new step counts its own work from the start, so samples of the old one would give a false
  // speed. Its fallbacks move into the base before the batch count returns to 0.
  e.done_window.clear();
  e.transfer_window.clear();
  e.fallbacks_base = sat_add(e.fallbacks_base, e.batch_fallbacks);
  e.batch_fallbacks = 0;
  e.snapshot.speed.reset();
  e.snapshot.eta.reset();
  return true;
}

// The first progress and any at or past the total go out at once, so the last figure is not held
// back. Others wait out the interval: at 100 ms, a report 40 ms after the last event is stored but
// not sent.
bool JobCenter::should_emit(Entry& e, steady_point now) const {
  if (!e.last_emit) return true;
  const auto& p = e.snapshot.progress;
  if (p.total && p.done >= *p.total) return true;
  auto elapsed = now - *e.last_emit;
  // A step back in time counts as no time passed.
  if (elapsed < std::chrono::steady_clock::duration::zero())
    elapsed = std::chrono::steady_clock::duration::zero();
  return elapsed >= emit_interval_;
}

void JobCenter::begin_step(const std::string& id, const ShownText& step, const ShownText* message) {
  Emit out;
  {
    std::lock_guard lock(mutex_);
    Entry* found = find_live(id);
    if (!found) return;
    Entry& e = *found;
    bool pushed = push_step(e, step);
    if (message) {
      e.snapshot.progress.message = message->words;
      e.snapshot.progress.message_text = message->text;
    }
    // The same step with no message changes nothing worth an event. With a message an event is
    // sent, but only a new step asks for a save.
    if (!pushed && !message) return;
    e.last_emit = clock_->now_steady();
    out.stage(e);
    out.save = pushed && !e.ephemeral;
  }
  after(std::move(out));
}

void JobCenter::set_instance(const std::string& id, std::string instance_id) {
  Emit out;
  {
    std::lock_guard lock(mutex_);
    Entry* found = find_live(id);
    if (!found) return;
    Entry& e = *found;
    e.snapshot.instance_id = std::move(instance_id);
    e.last_emit = clock_->now_steady();
    out.stage(e);
    out.save = !e.ephemeral;
  }
  after(std::move(out));
}

void JobCenter::set_progress(const std::string& id, double done, double total,
                             std::optional<ShownText> message,
                             std::optional<double> network_bytes) {
  Emit out;
  {
    std::lock_guard lock(mutex_);
    Entry* found = find_live(id);
    if (!found) return;
    Entry& e = *found;
    auto now = clock_->now_steady();
    // Stored before the emission rule is asked, so a figure that is not sent still shows in
    // listings and in the next event. Progress alone never asks for a save.
    e.snapshot.progress.done = done;
    e.snapshot.progress.total = total;
    if (message) {
      e.snapshot.progress.message = std::move(message->words);
      e.snapshot.progress.message_text = std::move(message->text);
    }
    // The eta follows the amount done; the speed follows the network bytes of a download batch.
    auto est = push_speed_sample(e.done_window, now, done, true, total - done);
    e.snapshot.eta = est.eta;
    e.snapshot.speed = network_bytes
                           ? push_speed_sample(e.transfer_window, now, *network_bytes, false, 0).speed
                           : est.speed;
    // A body may report once more before it reaches its checkpoint; a paused job still shows no
    // speed or eta.
    if (e.snapshot.state == JobState::Paused) {
      e.snapshot.speed.reset();
      e.snapshot.eta.reset();
    }
    if (!should_emit(e, now)) return;
    e.last_emit = now;
    out.stage(e);
  }
  after(std::move(out));
}

// Each part takes and releases the table lock by itself, so one report can send several events.
// The step goes first because a new step clears the speed windows and the batch count that the
// later parts fill. If the job ends in between, the remaining parts do nothing.
void JobCenter::report(const std::string& id, const ProgressReport& r) {
  // 1. The step (sent at once when it is new, or always when it is the message too).
  if (r.step) begin_step(id, *r.step, r.step_is_message ? &*r.step : nullptr);

  // 2. Reused counters, sent at once when they change.
  if (r.reused) {
    Emit out;
    {
      std::lock_guard lock(mutex_);
      Entry* found = find_live(id);
      if (!found) return;
      Entry& e = *found;
      double bytes = static_cast<double>(r.reused->bytes);
      uint32_t files = cap_u32(r.reused->files);
      if (!(bytes == e.snapshot.reused_bytes) || files != e.snapshot.reused_files) {
        e.snapshot.reused_bytes = bytes;
        e.snapshot.reused_files = files;
        e.last_emit = clock_->now_steady();
        out.stage(e);
      }
    }
    after(std::move(out));
  }

  // 3. The amount with its message, under the emission rule.
  if (r.amount)
    set_progress(id, r.amount->done, r.amount->total, r.amount->message, r.amount->network_bytes);

  // 4. Fallbacks: only a higher count of this batch is taken over, sent at once.
  if (r.batch_fallbacks) {
    Emit out;
    {
      std::lock_guard lock(mutex_);
      Entry* found = find_live(id);
      if (!found) return;
      Entry& e = *found;
      uint32_t n = cap_u32(*r.batch_fallbacks);
      // Within a step the count only rises: after 3, a report of 2 is ignored and 4 is taken. With
      // a base of 5 that shows 8, then 9.
      if (n > e.batch_fallbacks) {
        e.batch_fallbacks = n;
        e.snapshot.fallbacks = sat_add(e.fallbacks_base, n);
        e.last_emit = clock_->now_steady();
        out.stage(e);
      }
    }
    after(std::move(out));
  }
}

// Returns each job of this run still in the table, finished and ephemeral ones included, not just
// the live ones. Restored rows are not among them.
std::vector<JobSnapshot> JobCenter::active_job_snapshots() const {
  std::vector<std::pair<uint64_t, JobSnapshot>> rows;
  {
    std::lock_guard lock(mutex_);
    rows.reserve(jobs_.size());
    for (const auto& [id, e] : jobs_) rows.emplace_back(e->seq, e->snapshot);
  }
  // Start order first: the listing sort is stable, so jobs with the same state group and start
  // time stay in the order they were started.
  std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<JobSnapshot> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(std::move(r.second));
  sort_for_listing(out);
  return out;
}

// Builds the rows of the file: this run's jobs that are not ephemeral, newest start first, then
// the restored rows in their stored order. Jobs 1, 2 and 3 started at 100, 100 and 200 come out as
// 3, 1, 2. Takes the table lock itself, so it must be called without it.
std::vector<StoredEntry> JobCenter::collect_history_entries() const {
  std::vector<std::pair<uint64_t, StoredEntry>> rows;
  std::vector<StoredEntry> out;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, e] : jobs_)
      if (!e->ephemeral) rows.emplace_back(e->seq, StoredEntry{e->snapshot, e->retry});
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) {
      return a.second.job.started_at > b.second.job.started_at;
    });
    out.reserve(rows.size() + restored_.size());
    for (auto& r : rows) out.push_back(std::move(r.second));
    out.insert(out.end(), restored_.begin(), restored_.end());
  }
  return out;
}

std::vector<JobSnapshot> JobCenter::job_history_snapshots() const {
  auto entries = collect_history_entries();
  std::vector<JobSnapshot> out;
  out.reserve(entries.size());
  for (auto& e : entries) out.push_back(std::move(e.job));
  // The rows come in file order, which ignores state; this moves live jobs to the front.
  sort_for_listing(out);
  return out;
}

std::optional<StoredEntry> JobCenter::find_job_entry(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(id);
  if (it != jobs_.end()) return StoredEntry{it->second->snapshot, it->second->retry};
  for (const auto& r : restored_)
    if (r.job.id == id) return r;
  return std::nullopt;
}

// Works on restored rows only, and only while they read interrupted, so a second call returns
// false. `only_if` is asked under the table lock, so the row it judges cannot change before it is
// settled.
bool JobCenter::settle_interrupted_as_done(const std::string& id, std::optional<std::string> instance_id,
                                           const std::function<bool(const JobSnapshot&)>& only_if) {
  JobSnapshot settled;
  {
    std::lock_guard lock(mutex_);
    auto row = std::ranges::find_if(restored_, [&](const StoredEntry& r) { return r.job.id == id; });
    if (row == restored_.end() || row->job.state != JobState::Interrupted) return false;
    if (only_if && !only_if(row->job)) return false;
    row->job.state = JobState::Succeeded;
    if (instance_id) row->job.instance_id = std::move(instance_id);
    // The work is done, so the recipe for running it again goes together with the old error.
    row->job.retryable = false;
    row->job.error.reset();
    row->job.error_text.reset();
    row->retry.reset();
    std::erase(cut_short_, id);
    settled = row->job;
  }
  log_info("启动时发现任务其实做完了", {{"job", id}});
  // A restored row has no entry to number its copies, so its event goes out as version 1.
  emit(settled, 1);
  save_jobs_history();
  return true;
}

bool JobCenter::remove_job_entry(const std::string& id) {
  std::unique_ptr<Entry> removed;
  bool any = false;
  {
    std::lock_guard lock(mutex_);
    // A live job is not removed: it falls to the other branch, where no restored row has its id,
    // and the result is false.
    auto it = jobs_.find(id);
    if (it != jobs_.end() && !is_live(it->second->snapshot.state)) {
      removed = std::move(it->second);
      jobs_.erase(it);
      finished_.erase(std::remove(finished_.begin(), finished_.end(), id), finished_.end());
      any = true;
    } else {
      auto before = restored_.size();
      restored_.erase(std::remove_if(restored_.begin(), restored_.end(),
                                     [&](const StoredEntry& s) { return s.job.id == id; }),
                      restored_.end());
      any = restored_.size() != before;
    }
  }
  if (removed) forget_sent({id});
  removed.reset();
  if (any) request_history_save();
  return any;
}

void JobCenter::clear_job_history() {
  std::vector<std::unique_ptr<Entry>> removed;
  {
    std::lock_guard lock(mutex_);
    // Goes by the list of finished ids, so live jobs stay in the table and in the file.
    for (const auto& id : finished_) {
      auto it = jobs_.find(id);
      if (it != jobs_.end()) {
        removed.push_back(std::move(it->second));
        jobs_.erase(it);
      }
    }
    finished_.clear();
    restored_.clear();
  }
  std::vector<std::string> ids;
  for (const auto& e : removed) ids.push_back(e->snapshot.id);
  removed.clear();
  forget_sent(ids);
  request_history_save();
}

// The lock moves into the returned object, so no job can start, end or change state until that
// object is gone.
JobTableHold JobCenter::hold_table() const { return JobTableHold(*this, std::unique_lock(mutex_)); }

bool JobTableHold::any_running_or_paused() const {
  // Reads the table without locking, because this object already holds the lock.
  for (const auto& [id, entry] : center_->jobs_) {
    const auto state = entry->snapshot.state;
    if (state == JobState::Running || state == JobState::Paused) return true;
  }
  return false;
}

std::vector<JobSnapshot> JobCenter::cut_short_jobs() const {
  std::lock_guard lock(mutex_);
  std::vector<JobSnapshot> out;
  for (const auto& r : restored_)
    if (r.job.state == JobState::Interrupted && std::ranges::find(cut_short_, r.job.id) != cut_short_.end())
      out.push_back(r.job);
  return out;
}

bool JobCenter::settle_cut_short(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    // The lock is released before settling, which takes it again and checks the row's state anew;
    // if the row changed or went in between, the result is false.
    if (std::ranges::find(cut_short_, id) == cut_short_.end()) return false;
  }
  return settle_interrupted_as_done(id);
}

}  // namespace launcher_core::jobs
