/*
 * Turns job snapshots into JSON and back, and loads the stored history so that one bad entry does
 * not cost the rest. Loading reads the file, checks the envelope, converts the entries one by one
 * and then settles jobs that were stored as live. When the file or an entry cannot be read, the
 * original is first moved or copied aside, and the result tells the caller whether the history may
 * be saved over it.
 */
#include "core/jobs/history.h"

#include <nlohmann/json.hpp>

#include "core/fs/atomic.h"
#include "core/fs/read_file.h"
#include "core/jobs/detail.h"

namespace launcher_core::jobs {

namespace {

// The history file's envelope as read: the entries stay generic values, read one by one so an
// unreadable entry can be skipped.
struct RawHistory {
  uint32_t format = 0;
  nlohmann::json jobs;
};
ORVI_JSON_RECORD(RawHistory, "RawHistory", ORVI_FIELD(format, "format"), ORVI_FIELD(jobs, "jobs"))

}  // namespace

std::string write_snapshot_json(const JobSnapshot& snap) { return json::to_json(snap); }

std::string write_snapshot_list_json(const std::vector<JobSnapshot>& snaps) {
  return json::to_json(snaps);
}

// Malformed JSON and JSON that does not fit the record both come back as error text; parsing is
// told not to throw.
Result<JobSnapshot, std::string> read_snapshot_json(std::string_view text) {
  // Parsed first, so a key repeated in stored text keeps its last value.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return err(std::string("不是合法的 JSON"));
  auto snap = json::from_value<JobSnapshot>(value);
  if (!snap) return err(snap.error().to_string());
  return std::move(*snap);
}

std::string write_history_text(const std::vector<StoredEntry>& entries) {
  std::string text;
  text.reserve(4096 + entries.size() * 2048);
  json::Writer w(text, true);
  w.begin_object();
  w.key("format");
  // Must stay in step with the format check in read_jobs_history: writing 2 here alone would make
  // the next load reject the launcher's own file.
  w.raw("1");
  w.key("jobs");
  json::write_value(w, entries);
  w.end_object();
  text += '\n';
  return text;
}

namespace {

constexpr std::string_view kUnreadable = "下载历史读不出来，从空的开始";

// Keeps the bytes that were read but cannot all be used beside the file, before any save
// replaces it. False when that failed.
bool keep_copy(const std::filesystem::path& file, const std::string& text, const Clock& clock) {
  auto backup = fs::free_corrupt_backup_path(file, clock.now_unix_ms());
  if (backup) {
    auto written = fs::atomic::write_private_file(*backup, text);
    if (written) {
      detail::log_warn("下载历史的原文件已另存", {{"path", file.string()}, {"backup", backup->string()}});
      return true;
    }
    // Carries the write error in the same variable, so the log call below covers both a missing
    // backup name and a failed write.
    backup = err(written.error().source_text());
  }
  log::error(detail::kLogTarget, "下载历史无法另存，本次不保存下载历史",
             {{"path", file.string()}, {"error", backup.error()}});
  return false;
}

}  // namespace

// Drops the save flag and the interrupted ids; a caller that means to write the file back needs
// read_jobs_history.
std::vector<StoredEntry> load_jobs_history(const std::filesystem::path& file, const Clock& clock) {
  return read_jobs_history(file, clock).entries;
}

LoadedHistory read_jobs_history(const std::filesystem::path& file, const Clock& clock) {
  auto text = fs::read_regular_file(file, kHistoryMaxBytes);
  if (!text) {
    if (text.error().kind == fs::ReadFileError::Kind::NotFound) return {};
    detail::log_warn(kUnreadable, {{"error", text.error().to_string()}});
    // No text was obtained to copy, so the file itself is moved; if even that fails, the false
    // below keeps a save from destroying it.
    auto moved = fs::move_aside_as_corrupt(file, clock.now_unix_ms());
    if (moved) {
      detail::log_warn("下载历史的原文件已移到一边", {{"path", file.string()}, {"backup", moved->string()}});
      return {};
    }
    log::error(detail::kLogTarget, "下载历史无法移到一边，本次不保存下载历史",
               {{"path", file.string()}, {"error", moved.error()}});
    return {{}, false};
  }
  auto env = json::from_json<RawHistory>(*text);
  if (!env || !env->jobs.is_array()) {
    detail::log_warn(kUnreadable, {{"error", env ? std::string("jobs 不是数组") : env.error().to_string()}});
    return {{}, keep_copy(file, *text, clock)};
  }
  if (env->format > 1) {
    detail::log_warn("下载历史是更新版本的启动器写的，不读", {{"format", std::to_string(env->format)}});
    return {{}, keep_copy(file, *text, clock)};
  }
  std::vector<StoredEntry> out;
  size_t skipped = 0;
  for (const auto& v : env->jobs) {
    auto e = json::from_value<StoredEntry>(v);
    if (!e) {
      ++skipped;
      continue;
    }
    // Entries past the cap are still converted, so an unreadable one among them counts as skipped
    // and causes a copy.
    if (out.size() < JobCenter::kHistoryCap) out.push_back(std::move(*e));
  }
  bool may_save = true;
  if (skipped > 0) {
    detail::log_warn("下载历史里有几条读不出来，跳过了", {{"skipped", std::to_string(skipped)}});
    // The next save would write only the entries that were read, so the skipped ones survive just
    // in this copy.
    may_save = keep_copy(file, *text, clock);
  }
  std::vector<std::string> cut_short;
  for (auto& e : out) {
    e.job.speed.reset();
    e.job.eta.reset();
    // A job stored as live cannot still be running after a load, so it becomes Interrupted and its
    // id is reported to the caller.
    if (is_live(e.job.state)) {
      cut_short.push_back(e.job.id);
      e.job.state = JobState::Interrupted;
      e.job.error.reset();
      // The last recorded step is the latest known sign of life: steps at 100 and 250 give 250,
      // and a job without steps ends at its start time.
      e.job.finished_at = e.job.steps.empty() ? e.job.started_at : e.job.steps.back().at;
    }
  }
  return {std::move(out), may_save, std::move(cut_short)};
}

}  // namespace launcher_core::jobs
