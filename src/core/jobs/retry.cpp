#include "core/jobs/retry.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "core/jobs/detail.h"
#include "core/redact.h"

namespace launcher_core::jobs {

using nlohmann::json;

JobError JobError::not_found() {
  return {Kind::NotFound, "jobs.not_found", "找不到这个任务，可能已经清掉了", std::nullopt};
}
JobError JobError::not_retryable() {
  return {Kind::NotRetryable, "jobs.not_retryable", "只有失败或取消的任务能重试", std::nullopt};
}
JobError JobError::no_recipe() {
  return {Kind::NoRecipe, "jobs.not_retryable", "这个任务不能重试，请重新操作一次", std::nullopt};
}
JobError JobError::retry_unavailable() {
  return {Kind::RetryUnavailable, "jobs.not_retryable",
          "这类任务在当前版本还不能重试，请重新操作一次", std::nullopt};
}
JobError JobError::pack_missing() {
  return {Kind::PackMissing, "jobs.pack_missing", "整合包文件不在原来的位置了，请重新导入",
          std::nullopt};
}
JobError JobError::already_running(const JobAlreadyRunning& refusal) {
  return {Kind::AlreadyRunning, "job.already_running",
          "这件事已经在进行中了，可以在任务中心查看进度",
          redact::redact("同一个任务正在进行中（" + refusal.key + "）")};
}

std::optional<LoaderRef> RetryCreateInstance::effective_loader() const {
  if (loader) return loader;
  if (neoforge) return LoaderRef{"neoforge", *neoforge};
  return std::nullopt;
}

namespace {

constexpr std::array<std::string_view, 6> kLoaderKinds = {"neoforge", "fabric", "forge",
                                                          "quilt",    "legacyfabric", "babric"};

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

// Reads the fields of one variant from the set-aside entries of a recipe object.
struct Fields {
  const json& obj;
  std::string error;

  bool fail(std::string e) {
    if (error.empty()) error = std::move(e);
    return false;
  }
  const json* get(const char* key) const {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  }
  bool text(const char* key, std::string& out) {
    auto* v = get(key);
    if (!v) return fail(std::string("missing ") + key);
    if (!v->is_string()) return fail(std::string("not a string: ") + key);
    out = v->get<std::string>();
    return true;
  }
  bool opt_text(const char* key, std::optional<std::string>& out) {
    auto* v = get(key);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return fail(std::string("not a string: ") + key);
    out = v->get<std::string>();
    return true;
  }
  bool object_list(const char* key, JsonValuePtr& out) {
    auto* v = get(key);
    if (!v) return fail(std::string("missing ") + key);
    if (!v->is_array()) return fail(std::string("not a list: ") + key);
    for (const auto& item : *v)
      if (!item.is_object()) return fail(std::string("not a record in ") + key);
    out = std::make_shared<const json>(*v);
    return true;
  }
  bool loader(std::optional<LoaderRef>& out) {
    auto* v = get("loader");
    if (!v || v->is_null()) return true;
    if (!v->is_object()) return fail("loader is not a record");
    Fields f{*v, {}};
    LoaderRef l;
    if (!f.text("kind", l.kind) || !f.text("version", l.version)) return fail("loader: " + f.error);
    bool known = false;
    for (auto k : kLoaderKinds) known = known || k == l.kind;
    if (!known) return fail("unknown loader kind " + l.kind);
    out = std::move(l);
    return true;
  }
  bool server(std::optional<ServerJoin>& out) {
    auto* v = get("joinServer");
    if (!v || v->is_null()) return true;
    if (!v->is_object()) return fail("joinServer is not a record");
    Fields f{*v, {}};
    ServerJoin s;
    if (!f.text("name", s.name) || !f.text("address", s.address))
      return fail("joinServer: " + f.error);
    out = std::move(s);
    return true;
  }
};

}  // namespace

Result<Retry, std::string> deserialize_retry(const json& value) {
  if (!value.is_object()) return err(std::string("a recipe is an object"));
  auto kind_it = value.find("kind");
  if (kind_it == value.end()) return err(std::string("missing kind"));
  if (!kind_it->is_string()) return err(std::string("kind is not a string"));
  auto kind_text = kind_it->get<std::string>();
  std::optional<RetryKind> kind;
  for (size_t i = 0; i < kRetryKindNames.size(); ++i)
    if (kRetryKindNames[i] == kind_text) kind = static_cast<RetryKind>(i);
  if (!kind) return err("unknown kind " + kind_text);

  Fields f{value, {}};
  Retry out;
  bool ok = false;
  switch (*kind) {
    case RetryKind::CreateInstance: {
      RetryCreateInstance r;
      ok = f.text("name", r.name) && f.text("gameVersion", r.game_version) && f.loader(r.loader) &&
           f.opt_text("neoforge", r.neoforge);
      out = std::move(r);
      break;
    }
    case RetryKind::ContentInstall: {
      RetryContentInstall r;
      ok = f.text("instanceId", r.instance_id) && f.object_list("plan", r.plan);
      out = std::move(r);
      break;
    }
    case RetryKind::ContentUpdate: {
      RetryContentUpdate r;
      ok = f.text("instanceId", r.instance_id) && f.object_list("updates", r.updates);
      out = std::move(r);
      break;
    }
    case RetryKind::MapInstall: {
      RetryMapInstall r;
      ok = f.text("instanceId", r.instance_id) && f.text("projectId", r.project_id) &&
           f.text("title", r.title);
      out = std::move(r);
      break;
    }
    case RetryKind::ModpackInstall: {
      RetryModpackInstall r;
      ok = f.text("projectId", r.project_id) && f.text("versionId", r.version_id) &&
           f.text("title", r.title) && f.opt_text("name", r.name) && f.text("source", r.source) &&
           f.server(r.join_server);
      if (ok && r.source != "modrinth" && r.source != "curseForge")
        ok = f.fail("unknown source " + r.source);
      out = std::move(r);
      break;
    }
    case RetryKind::ModpackFile: {
      RetryModpackFile r;
      std::string path;
      ok = f.text("path", path) && f.opt_text("name", r.name);
      r.path = std::filesystem::path(path);
      out = std::move(r);
      break;
    }
    case RetryKind::Java: {
      RetryJava r;
      auto* v = f.get("major");
      if (!v) {
        ok = f.fail("missing major");
      } else if (!v->is_number_unsigned() ||
                 v->get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
        ok = f.fail("major is not an unsigned 32-bit integer");
      } else {
        r.major = static_cast<uint32_t>(v->get<uint64_t>());
        ok = true;
      }
      out = r;
      break;
    }
  }
  if (!ok) return err(std::move(f.error));
  return out;
}

JsonValuePtr store_job_retry_recipe(const Retry& recipe) {
  json o = json::object();  // keys kept sorted at every level
  o["kind"] = kRetryKindNames[recipe.index()];
  auto opt = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, RetryCreateInstance>) {
          o["name"] = r.name;
          o["gameVersion"] = r.game_version;
          if (r.loader) o["loader"] = json{{"kind", r.loader->kind}, {"version", r.loader->version}};
          if (r.neoforge) o["neoforge"] = *r.neoforge;
        } else if constexpr (std::is_same_v<T, RetryContentInstall>) {
          o["instanceId"] = r.instance_id;
          o["plan"] = r.plan ? *r.plan : json::array();
        } else if constexpr (std::is_same_v<T, RetryContentUpdate>) {
          o["instanceId"] = r.instance_id;
          o["updates"] = r.updates ? *r.updates : json::array();
        } else if constexpr (std::is_same_v<T, RetryMapInstall>) {
          o["instanceId"] = r.instance_id;
          o["projectId"] = r.project_id;
          o["title"] = r.title;
        } else if constexpr (std::is_same_v<T, RetryModpackInstall>) {
          o["projectId"] = r.project_id;
          o["versionId"] = r.version_id;
          o["title"] = r.title;
          o["name"] = opt(r.name);
          o["source"] = r.source;
          o["joinServer"] = r.join_server ? json{{"name", r.join_server->name},
                                                 {"address", r.join_server->address}}
                                          : json(nullptr);
        } else if constexpr (std::is_same_v<T, RetryModpackFile>) {
          o["path"] = r.path.string();
          o["name"] = opt(r.name);
        } else {
          o["major"] = r.major;
        }
      },
      recipe);
  if (auto* f = std::get_if<RetryModpackFile>(&recipe); f && !valid_utf8(f->path.string())) {
    detail::log_warn("重试配方存不下来，这个任务不能重试", {{"error", "整合包路径不是合法的 UTF-8"}});
    return nullptr;
  }
  return std::make_shared<const json>(std::move(o));
}

std::optional<RetryKind> stored_retry_kind(const JsonValuePtr& value) {
  if (!value || !value->is_object()) return std::nullopt;
  auto it = value->find("kind");
  if (it == value->end() || !it->is_string()) return std::nullopt;
  for (size_t i = 0; i < kRetryKindNames.size(); ++i)
    if (kRetryKindNames[i] == it->get<std::string>()) return static_cast<RetryKind>(i);
  return std::nullopt;
}

void RetryStarters::add(RetryKind kind, RetryStarter starter) {
  std::lock_guard lock(mutex_);
  starters_[static_cast<size_t>(kind)] = std::move(starter);
}

bool RetryStarters::has(RetryKind kind) const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(starters_[static_cast<size_t>(kind)]);
}

void RetryStarters::set_refetch_runner(RefetchRunner runner) {
  std::lock_guard lock(mutex_);
  refetch_ = std::move(runner);
}

RefetchRunner RetryStarters::refetch_runner() const {
  std::lock_guard lock(mutex_);
  return refetch_;
}

Result<std::string, JobError> RetryStarters::start(const Retry& recipe) const {
  RetryStarter starter;
  {
    std::lock_guard lock(mutex_);
    starter = starters_[recipe.index()];
  }
  if (!starter) return err(JobError::retry_unavailable());
  if (auto* f = std::get_if<RetryModpackFile>(&recipe)) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(f->path, ec)) return err(JobError::pack_missing());
  }
  return starter(recipe);
}

Result<std::string, JobError> retry_job(JobCenter& center, const RetryStarters& starters,
                                        const std::string& id,
                                        const std::function<void()>& on_retried) {
  auto entry = center.find_job_entry(id);
  if (!entry) return err(JobError::not_found());
  auto state = entry->job.state;
  if (state == JobState::Running || state == JobState::Paused || state == JobState::Succeeded)
    return err(JobError::not_retryable());
  if (!entry->retry) return err(JobError::no_recipe());
  auto recipe = deserialize_retry(*entry->retry);
  if (!recipe) return err(JobError::no_recipe());
  detail::log_info("重试任务", {{"job", id}, {"title", entry->job.title}});
  auto started = starters.start(*recipe);
  if (!started) return started;
  center.remove_job_entry(id);
  center.receipts().remove(id);
  if (on_retried) on_retried();
  return started;
}

Result<std::string, JobError> retry_failed_files(JobCenter& center, const RetryStarters& starters,
                                                 const RefetchRunner& runner,
                                                 const std::string& id,
                                                 const std::function<void()>& on_retried) {
  auto receipt = center.receipts().get(id);
  if (!receipt || receipt->items.empty()) return retry_job(center, starters, id, on_retried);
  auto entry = center.find_job_entry(id);
  if (!entry) return err(JobError::not_found());
  if (!runner) return err(JobError::retry_unavailable());
  std::optional<Retry> recipe;
  if (entry->retry) {
    auto decoded = deserialize_retry(*entry->retry);
    if (decoded) recipe = std::move(*decoded);
  }
  JobStartOptions options;
  options.instance_id = entry->job.instance_id;
  options.icon_url = entry->job.icon_url;
  options.source = entry->job.source;
  options.retry = entry->retry;
  auto handle = center.start_job(refetch_key(id),
                                 refetch_title(receipt->items.size(), entry->job.title),
                                 ProgressUnit::Bytes, std::move(options));
  if (!handle) return err(JobError::already_running(handle.error()));
  std::string new_id = handle->id();
  center.remove_job_entry(id);
  center.receipts().remove(id);
  if (on_retried) on_retried();
  runner(RefetchJob{std::move(*handle), std::move(receipt->items), refetch_label(receipt->label),
                    std::move(recipe)});
  return new_id;
}

void finish_refetch_job(JobCenter& center, const RetryStarters& starters, RefetchJob job,
                        const RefetchOutcome& outcome,
                        const std::function<std::optional<net::diagnosis::FailureDiagnosis>()>& active_diagnosis) {
  JobHandle& h = job.handle;
  if (h.is_cancelled() || outcome.cancelled) return h.finish_cancelled();
  if (!outcome.failures.empty()) {
    auto stored = center.receipts().store(h.id(), job.label, outcome.failures,
                                          center.clock().now_unix_ms());
    std::optional<net::diagnosis::FailureDiagnosis> diagnosis = stored.diagnosis;
    if (!diagnosis && stored.use_active_diagnosis && active_diagnosis) diagnosis = active_diagnosis();
    return h.finish(JobState::Failed,
                    "仍有 " + std::to_string(outcome.failures.size()) + " 个文件下载失败",
                    stored.failed_count, std::move(diagnosis));
  }
  if (!job.recipe) return h.finish(JobState::Succeeded);
  auto started = starters.start(*job.recipe);
  if (started) return h.finish(JobState::Succeeded);
  detail::log_warn("补齐失败文件后继续执行后续步骤失败", {{"code", started.error().code},
                                                         {"message", started.error().message},
                                                         {"job", h.id()}});
  h.finish(JobState::Failed, started.error().message);
}

}  // namespace launcher_core::jobs
