/*
 * Builds the outcome values and debug texts of the engine and keeps its byte counters. Each file's
 * ProgressCredit remembers what that file has added to the shared BatchProgress, so a failed
 * attempt can be taken back without touching other files' bytes. snapshot_of copies those counters
 * into a plain value for reporting. The last two functions pick the caller's hooks and disk, or
 * shared defaults.
 */
#include "core/net/download/records.h"

#include "core/net/download/hooks.h"

namespace launcher_core::net::download {

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

template <class T>
std::string opt(const std::optional<T>& v) {
  if (!v) return "None";
  if constexpr (std::is_same_v<T, std::string>) return "Some(" + quoted(*v) + ")";
  else return "Some(" + std::to_string(*v) + ")";
}

}  // namespace

std::string debug_string(const DownloadItem& item) {
  std::string urls;
  // The separator test works even for an empty address, because its two quotes already make `urls`
  // non-empty.
  for (const auto& u : item.urls) urls += (urls.empty() ? "" : ", ") + quoted(u);
  return "DownloadItem { urls: [" + urls + "], path: " + quoted(item.path.string()) + ", sha1: " + opt(item.sha1) +
         ", size: " + opt(item.size) + " }";
}

std::string debug_string(const FileFailure& f) {
  return "FileFailure { path: " + quoted(f.path.string()) + ", reason: " + quoted(f.reason) +
         ", item: " + (f.item ? "Some(" + debug_string(*f.item) + ")" : std::string("None")) +
         ", cause: " + std::string(diagnosis::to_string(f.cause)) +
         ", diagnosis: " + (f.diagnosis ? "Some(" + diagnosis::debug_string(*f.diagnosis) + ")" : std::string("None")) +
         ", attempts: " + std::to_string(f.attempts) + ", last_http_status: " + opt(f.last_http_status) +
         ", has_resumable_part: " + (f.has_resumable_part ? "true" : "false") + " }";
}

std::string DownloadFailure::display() const {
  if (kind == Kind::Cancelled) return "下载已取消";
  return "有 " + std::to_string(failures.size()) + " 个文件下载失败";
}

AttemptOutcome AttemptOutcome::completed(uint64_t bytes) {
  AttemptOutcome o;
  o.kind = Kind::Completed;
  o.bytes = bytes;
  return o;
}

AttemptOutcome AttemptOutcome::retry(AttemptFailure failure) {
  AttemptOutcome o;
  o.kind = Kind::Retry;
  o.failure = std::move(failure);
  return o;
}

AttemptOutcome AttemptOutcome::retry(std::string message) { return retry(AttemptFailure{std::move(message)}); }

AttemptOutcome AttemptOutcome::next_source(std::string message, std::optional<FailureDiagnosis> diagnosis,
                                           std::optional<uint16_t> http_status) {
  AttemptOutcome o;
  o.kind = Kind::NextSource;
  o.failure.message = std::move(message);
  o.failure.diagnosis = std::move(diagnosis);
  o.failure.http_status = http_status;
  return o;
}

AttemptOutcome AttemptOutcome::paused() {
  AttemptOutcome o;
  o.kind = Kind::Paused;
  return o;
}

// Relies on Cancelled being the default kind of a fresh outcome.
AttemptOutcome AttemptOutcome::cancelled() { return AttemptOutcome{}; }

// The file's own credit grows even without a batch; a zero does not mark the batch dirty.
void ProgressCredit::add(uint64_t n) {
  if (n == 0) return;
  credited_.fetch_add(n);
  if (progress_) {
    progress_->done_bytes.fetch_add(n, std::memory_order_relaxed);
    progress_->mark();
  }
}

// The exchange yields the old credit in one atomic step, so concurrent calls each pass on only
// their own difference. Going from 700 to 500 takes 200 from the batch; the branch keeps the
// unsigned subtraction from wrapping.
void ProgressCredit::set(uint64_t n) {
  const uint64_t old = credited_.exchange(n);
  if (!progress_ || old == n) return;
  if (n > old) progress_->done_bytes.fetch_add(n - old);
  else progress_->done_bytes.fetch_sub(old - n);
  progress_->mark();
}

void SmallFileStats::add_sample(double ms) {
  std::lock_guard lock(mutex);
  // The first sample is taken whole, so the average is not pulled towards the initial zero. After
  // 100 ms, a sample of 200 ms gives 0.25 * 200 + 0.75 * 100 = 125.
  ewma_ms = has_sample ? 0.25 * ms + 0.75 * ewma_ms : ms;
  has_sample = true;
}

ProgressSnapshot snapshot_of(const BatchProgress& p) {
  ProgressSnapshot s;
  s.done_files = p.done_files.load();
  s.total_files = p.total_files.load();
  s.done_bytes = p.done_bytes.load();
  // Uses the copied `done_bytes`, not a second load, so a snapshot never shows more done than
  // total while other threads add. With 1000 expected and 1200 done, the total is 1200.
  s.total_bytes = std::max(s.done_bytes, p.expected_bytes.load());
  s.network_bytes = p.network_bytes.load();
  s.fallbacks = p.fallbacks.load();
  s.reused_bytes = p.reused_bytes.load();
  s.reused_files = p.reused_files.load();
  return s;
}

const EngineHooks& hooks_of(const DownloadContext& ctx) {
  // Built once, on the first call, and shared by every context; otherwise the reference lasts only
  // as long as the context's own hooks.
  static const EngineHooks defaults = standard_engine_hooks();
  return ctx.hooks ? *ctx.hooks : defaults;
}

DiskIo& disk_of(const EngineHooks& hooks) {
  static DiskIo system;
  return hooks.disk ? *hooks.disk : system;
}

}  // namespace launcher_core::net::download
