#include "core/jobs/history.h"

#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/jobs/detail.h"

namespace launcher_core::jobs {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

ordered_json opt_text(const std::optional<std::string>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}
ordered_json opt_double(const std::optional<double>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}
ordered_json opt_value(const JsonValuePtr& v) { return v ? ordered_json(*v) : ordered_json(nullptr); }

ordered_json snapshot_to_json(const JobSnapshot& s) {
  ordered_json progress = ordered_json::object();
  progress["done"] = s.progress.done;
  progress["total"] = opt_double(s.progress.total);
  progress["unit"] = to_string(s.progress.unit);
  progress["message"] = opt_text(s.progress.message);
  ordered_json steps = ordered_json::array();
  for (const auto& st : s.steps) {
    ordered_json o = ordered_json::object();
    o["label"] = st.label;
    o["at"] = st.at;
    steps.push_back(std::move(o));
  }
  ordered_json o = ordered_json::object();
  o["id"] = s.id;
  o["key"] = s.key;
  o["title"] = s.title;
  o["state"] = to_string(s.state);
  o["progress"] = std::move(progress);
  o["error"] = opt_text(s.error);
  o["startedAt"] = s.started_at;
  o["finishedAt"] = opt_double(s.finished_at);
  o["source"] = to_string(s.source);
  o["instanceId"] = opt_text(s.instance_id);
  o["iconUrl"] = opt_text(s.icon_url);
  o["steps"] = std::move(steps);
  o["speed"] = opt_double(s.speed);
  o["eta"] = opt_double(s.eta);
  o["retryable"] = s.retryable;
  o["fallbacks"] = s.fallbacks;
  o["failedCount"] = s.failed_count;
  o["reusedBytes"] = s.reused_bytes;
  o["reusedFiles"] = s.reused_files;
  o["diagnosis"] = opt_value(s.diagnosis);
  return o;
}

std::string dump(const ordered_json& j, int indent) {
  return j.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
}

// ---- strict reading ----

struct Reader {
  std::string error;

  bool fail(std::string what) {
    if (error.empty()) error = std::move(what);
    return false;
  }

  const json* find(const json& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
  }

  bool text(const json& o, const char* key, std::string& out) {
    auto* v = find(o, key);
    if (!v) return fail(std::string("缺少字段 ") + key);
    if (!v->is_string()) return fail(std::string("字段类型不对: ") + key);
    out = v->get<std::string>();
    return true;
  }
  bool opt_text(const json& o, const char* key, std::optional<std::string>& out) {
    auto* v = find(o, key);
    if (!v || v->is_null()) return out.reset(), true;
    if (!v->is_string()) return fail(std::string("字段类型不对: ") + key);
    out = v->get<std::string>();
    return true;
  }
  bool number(const json& o, const char* key, double& out, bool required) {
    auto* v = find(o, key);
    if (!v) return required ? fail(std::string("缺少字段 ") + key) : true;
    if (!v->is_number()) return fail(std::string("字段类型不对: ") + key);
    out = v->get<double>();
    return true;
  }
  bool opt_number(const json& o, const char* key, std::optional<double>& out) {
    auto* v = find(o, key);
    if (!v || v->is_null()) return out.reset(), true;
    if (!v->is_number()) return fail(std::string("字段类型不对: ") + key);
    out = v->get<double>();
    return true;
  }
  bool u32(const json& o, const char* key, uint32_t& out, bool required) {
    auto* v = find(o, key);
    if (!v) return required ? fail(std::string("缺少字段 ") + key) : true;
    if (!v->is_number_unsigned() || v->get<uint64_t>() > std::numeric_limits<uint32_t>::max())
      return fail(std::string("不是 32 位无符号整数: ") + key);
    out = static_cast<uint32_t>(v->get<uint64_t>());
    return true;
  }
  template <class E, class F>
  bool enumeration(const json& o, const char* key, E& out, F parse) {
    std::string s;
    if (!text(o, key, s)) return false;
    auto v = parse(s);
    if (!v) return fail(std::string("取值不认识: ") + key + " = " + s);
    out = *v;
    return true;
  }

  bool progress(const json& o, JobProgress& p) {
    if (!o.is_object()) return fail("progress 不是对象");
    return number(o, "done", p.done, true) && opt_number(o, "total", p.total) &&
           enumeration(o, "unit", p.unit, progress_unit_from_string) &&
           opt_text(o, "message", p.message);
  }

  bool steps(const json& a, std::vector<JobStep>& out) {
    if (!a.is_array()) return fail("steps 不是数组");
    for (const auto& s : a) {
      if (!s.is_object()) return fail("step 不是对象");
      JobStep st;
      if (!text(s, "label", st.label) || !number(s, "at", st.at, true)) return false;
      out.push_back(std::move(st));
    }
    return true;
  }

  bool diagnosis(const json& o, JsonValuePtr& out) {
    auto* v = find(o, "diagnosis");
    if (!v || v->is_null()) return out.reset(), true;
    if (!v->is_object()) return fail("diagnosis 不是对象");
    for (const char* k : {"cause", "summary", "explanation", "primaryFix"})
      if (!v->contains(k)) return fail(std::string("diagnosis 缺少字段 ") + k);
    out = std::make_shared<const json>(*v);
    return true;
  }

  bool snapshot(const json& o, JobSnapshot& s) {
    if (!o.is_object()) return fail("任务记录不是对象");
    auto* p = find(o, "progress");
    auto* st = find(o, "steps");
    if (!text(o, "id", s.id) || !text(o, "key", s.key) || !text(o, "title", s.title) ||
        !enumeration(o, "state", s.state, job_state_from_string))
      return false;
    if (!p) return fail("缺少字段 progress");
    if (!progress(*p, s.progress)) return false;
    if (!opt_text(o, "error", s.error) || !number(o, "startedAt", s.started_at, true) ||
        !opt_number(o, "finishedAt", s.finished_at) ||
        !enumeration(o, "source", s.source, job_source_from_string) ||
        !opt_text(o, "instanceId", s.instance_id) || !opt_text(o, "iconUrl", s.icon_url))
      return false;
    if (!st) return fail("缺少字段 steps");
    if (!steps(*st, s.steps)) return false;
    if (!opt_number(o, "speed", s.speed) || !opt_number(o, "eta", s.eta)) return false;
    auto* r = find(o, "retryable");
    if (!r) return fail("缺少字段 retryable");
    if (!r->is_boolean()) return fail("字段类型不对: retryable");
    s.retryable = r->get<bool>();
    return u32(o, "fallbacks", s.fallbacks, true) &&
           u32(o, "failedCount", s.failed_count, false) &&
           number(o, "reusedBytes", s.reused_bytes, false) &&
           u32(o, "reusedFiles", s.reused_files, false) && diagnosis(o, s.diagnosis);
  }
};

std::optional<StoredEntry> read_entry(const json& v) {
  if (!v.is_object()) return std::nullopt;
  auto job = v.find("job");
  if (job == v.end()) return std::nullopt;
  StoredEntry e;
  Reader r;
  if (!r.snapshot(*job, e.job)) return std::nullopt;
  auto retry = v.find("retry");
  if (retry != v.end() && !retry->is_null()) e.retry = std::make_shared<const json>(*retry);
  return e;
}

}  // namespace

std::string write_snapshot_json(const JobSnapshot& snap) { return dump(snapshot_to_json(snap), -1); }

std::string write_snapshot_list_json(const std::vector<JobSnapshot>& snaps) {
  ordered_json a = ordered_json::array();
  for (const auto& s : snaps) a.push_back(snapshot_to_json(s));
  return dump(a, -1);
}

Result<JobSnapshot, std::string> read_snapshot_json(std::string_view text) {
  json v = json::parse(text, nullptr, false);
  if (v.is_discarded()) return err(std::string("不是合法的 JSON"));
  JobSnapshot s;
  Reader r;
  if (!r.snapshot(v, s)) return err(std::move(r.error));
  return s;
}

std::string write_history_text(const std::vector<StoredEntry>& entries) {
  ordered_json jobs = ordered_json::array();
  for (const auto& e : entries) {
    ordered_json o = ordered_json::object();
    o["job"] = snapshot_to_json(e.job);
    o["retry"] = opt_value(e.retry);
    jobs.push_back(std::move(o));
  }
  ordered_json env = ordered_json::object();
  env["format"] = 1;
  env["jobs"] = std::move(jobs);
  return dump(env, 2) + "\n";
}

std::vector<StoredEntry> load_jobs_history(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    detail::log_warn("下载历史读不出来，从空的开始", {{"error", "无法打开文件"}});
    return {};
  }
  std::stringstream buf;
  buf << in.rdbuf();
  json env = json::parse(buf.str(), nullptr, false);
  const json* format = nullptr;
  const json* jobs = nullptr;
  if (!env.is_discarded() && env.is_object()) {
    if (auto f = env.find("format"); f != env.end()) format = &*f;
    if (auto j = env.find("jobs"); j != env.end()) jobs = &*j;
  }
  if (!format || !jobs || !format->is_number_unsigned() ||
      format->get<uint64_t>() > std::numeric_limits<uint32_t>::max() || !jobs->is_array()) {
    detail::log_warn("下载历史读不出来，从空的开始",
                     {{"error", env.is_discarded() ? "不是合法的 JSON" : "文件结构不对"}});
    return {};
  }
  if (format->get<uint64_t>() > 1) {
    detail::log_warn("下载历史是更新版本的启动器写的，不读",
                     {{"format", std::to_string(format->get<uint64_t>())}});
    return {};
  }
  std::vector<StoredEntry> out;
  size_t skipped = 0;
  for (const auto& v : *jobs) {
    auto e = read_entry(v);
    if (!e) {
      ++skipped;
      continue;
    }
    if (out.size() < JobCenter::kHistoryCap) out.push_back(std::move(*e));
  }
  if (skipped > 0)
    detail::log_warn("下载历史里有几条读不出来，跳过了", {{"skipped", std::to_string(skipped)}});
  for (auto& e : out) {
    e.job.speed.reset();
    e.job.eta.reset();
    if (is_live(e.job.state)) {
      e.job.state = JobState::Interrupted;
      e.job.error.reset();
      e.job.finished_at = e.job.steps.empty() ? e.job.started_at : e.job.steps.back().at;
    }
  }
  return out;
}

}  // namespace launcher_core::jobs
