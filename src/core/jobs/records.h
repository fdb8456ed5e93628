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
  std::optional<LocalText> message_text{};  // the message as the interface words it
  bool operator==(const JobProgress&) const = default;
};

struct JobStep {
  std::string label;
  double at = 0;  // Unix milliseconds
  std::optional<LocalText> text{};  // the label as the interface words it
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
               {JobState::Cancelled, "cancelled"},
               {JobState::Interrupted, "interrupted", " 启动器关掉时还没做完（只出现在以前的历史里）"})
ORVI_JSON_ENUM(ProgressUnit, {ProgressUnit::Bytes, "bytes"}, {ProgressUnit::Items, "items"})
ORVI_JSON_ENUM(JobSource, {JobSource::Game, "game", " 游戏本体、加载器"}, {JobSource::Java, "java"},
               {JobSource::Modrinth, "modrinth"}, {JobSource::CurseForge, "curseForge"},
               {JobSource::Local, "local", " 本地文件：拖进来的、导入的整合包、世界备份、导出、复制实例"},
               {JobSource::Other, "other"})

ORVI_JSON_RECORD(JobProgress, "JobProgress",
                 ORVI_FIELD(done, "done", json::doc(" 已完成量（字节或个数，看 `unit`）。用 f64 是为了前端不丢精度又能直接显示。")),
                 ORVI_FIELD(total, "total", json::doc(" 总量；未知时为空（显示为不确定进度条）。")),
                 ORVI_FIELD(unit, "unit"),
                 ORVI_FIELD(message, "message", json::doc(" 当前步骤的说明，例如「正在下载资源文件」。")),
                 ORVI_FIELD(message_text, "messageText", json::kDefault))
ORVI_JSON_RECORD(JobStep, "JobStep", ORVI_FIELD(label, "label"),
                 ORVI_FIELD(at, "at", json::doc(" 开始这一步的时间（毫秒级 Unix 时间戳）")),
                 ORVI_FIELD(text, "text", json::kDefault))
ORVI_JSON_RECORD(JobSnapshot, "JobSnapshot", ORVI_FIELD(id, "id"), ORVI_FIELD(key, "key"),
                 ORVI_FIELD(title, "title"),
                 ORVI_FIELD(title_text, "titleText", json::kDefault), ORVI_FIELD(state, "state"),
                 ORVI_FIELD(progress, "progress"),
                 ORVI_FIELD(error, "error", json::doc(" 给用户看的失败原因（中文人话）。")),
                 ORVI_FIELD(error_text, "errorText", json::kDefault),
                 ORVI_FIELD(started_at, "startedAt", json::doc(" 毫秒级 Unix 时间戳。")),
                 ORVI_FIELD(finished_at, "finishedAt"), ORVI_FIELD(source, "source"),
                 ORVI_FIELD(instance_id, "instanceId", json::doc(" 属于哪个实例（新建实例、导入整合包的做完才知道）")),
                 ORVI_FIELD(icon_url, "iconUrl", json::doc(" 显示用的图标（模组、整合包的图标地址）")),
                 ORVI_FIELD(steps, "steps", json::doc(" 做过的每一步，最早的在前")),
                 ORVI_FIELD(speed, "speed", json::doc(" 每秒完成多少（单位同 `progress.unit`）；刚开始、换步骤、结束后为空")),
                 ORVI_FIELD(eta, "eta", json::doc(" 预计还要多少秒；不知道总量或还没速度时为空")),
                 ORVI_FIELD(retryable, "retryable", json::doc(" 失败或取消后能不能「重试」")),
                 ORVI_FIELD(fallbacks, "fallbacks", json::doc(" 有几个文件第一个候选地址下不下来、换了备用地址才下好")),
                 ORVI_FIELD(failed_count, "failedCount", json::kDefault, json::doc(" 失败的文件数量（供「仅重试失败 (N)」使用）")),
                 ORVI_FIELD(reused_bytes, "reusedBytes", json::kDefault, json::doc(" 本地水合或同盘硬链接复用的字节数")),
                 ORVI_FIELD(reused_files, "reusedFiles", json::kDefault, json::doc(" 本地水合或同盘硬链接复用的文件数")),
                 ORVI_FIELD(diagnosis, "diagnosis", json::kDefault, json::doc(" 结构化六层根因诊断（供驾驶舱一键自愈卡片显示）")))

// Where the command registry files these types, and the one-line descriptions it carries.
constexpr std::string_view orvi_registry_module(const JobSnapshot*) { return "launcher_core::jobs"; }
constexpr std::string_view orvi_registry_module(const JobProgress*) { return "launcher_core::jobs"; }
constexpr std::string_view orvi_registry_module(const JobStep*) { return "launcher_core::jobs"; }
constexpr std::string_view orvi_registry_module(const JobState*) { return "launcher_core::jobs"; }
constexpr std::string_view orvi_registry_module(const JobSource*) { return "launcher_core::jobs"; }
constexpr std::string_view orvi_registry_module(const ProgressUnit*) { return "launcher_core::jobs"; }
constexpr std::string_view orvi_registry_doc(const JobStep*) { return " 做过的一步"; }
constexpr std::string_view orvi_registry_doc(const JobSource*) {
  return " 任务从哪下载东西（下载历史按它筛选）";
}

}  // namespace launcher_core::jobs
