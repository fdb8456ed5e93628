// Retry recipes and retrying jobs. A starter that can be repeated describes its own call as a
// `Retry` and stores it with the job (`store_job_retry_recipe`, a JSON object whose keys are kept
// sorted); the task center's retry decodes it (`deserialize_retry`) and hands it to the starter
// registered for its kind. Starters of the subsystems register themselves in `RetryStarters`; a
// recipe whose starter is not registered is refused with a clear error.
#pragma once

#include <any>
#include <array>
#include <mutex>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/jobs/job_center.h"
#include "core/jobs/records.h"
#include "base/result.h"

namespace launcher_core::jobs {

// The error of the task center's job operations; `code` and `message` are what the interface gets.
struct JobError {
  enum class Kind { NotFound, NotRetryable, NoRecipe, RetryUnavailable, PackMissing,
                    AlreadyRunning, Starter };
  Kind kind = Kind::Starter;
  std::string code;
  std::string message;
  std::optional<std::string> detail;

  static JobError not_found();
  static JobError not_retryable();      // running, paused or succeeded
  static JobError no_recipe();          // no recipe, or one that does not read
  static JobError retry_unavailable();  // no starter registered for the recipe's kind
  static JobError pack_missing();
  // "job.already_running" with the key in the (redacted) detail.
  static JobError already_running(const JobAlreadyRunning& refusal);
};

struct LoaderRef {
  std::string kind;  // "neoforge", "fabric", "forge", "quilt", "legacyfabric", "babric"
  std::string version;
  bool operator==(const LoaderRef&) const = default;
};

struct ServerJoin {
  std::string name;
  std::string address;
  bool operator==(const ServerJoin&) const = default;
};

struct RetryCreateInstance {
  std::string name;
  std::string game_version;
  std::optional<LoaderRef> loader;
  std::optional<std::string> neoforge;  // older form of the loader; never written now
  // The loader a retry installs: `loader`, else a NeoForge loader of `neoforge`, else none.
  std::optional<LoaderRef> effective_loader() const;
};
// Plan items and updates are the content subsystem's records; they stay JSON values here (arrays
// of objects) and are read by the starter that receives them.
struct RetryContentInstall {
  std::string instance_id;
  JsonValuePtr plan;
};
struct RetryContentUpdate {
  std::string instance_id;
  JsonValuePtr updates;
};
struct RetryMapInstall {
  std::string instance_id;
  std::string project_id;
  std::string title;
};
struct RetryModpackInstall {
  std::string project_id;
  std::string version_id;
  std::string title;
  std::optional<std::string> name;
  std::string source;  // "modrinth" or "curseForge"
  std::optional<ServerJoin> join_server;
};
struct RetryModpackFile {
  std::filesystem::path path;
  std::optional<std::string> name;
};
struct RetryJava {
  uint32_t major = 0;
};

using Retry = std::variant<RetryCreateInstance, RetryContentInstall, RetryContentUpdate,
                           RetryMapInstall, RetryModpackInstall, RetryModpackFile, RetryJava>;

enum class RetryKind { CreateInstance, ContentInstall, ContentUpdate, MapInstall, ModpackInstall,
                       ModpackFile, Java };
inline constexpr std::array<std::string_view, 7> kRetryKindNames = {
    "createInstance", "contentInstall", "contentUpdate", "mapInstall",
    "modpackInstall", "modpackFile",    "java"};

inline RetryKind retry_kind(const Retry& r) { return static_cast<RetryKind>(r.index()); }

// Reads a stored recipe; the error text is for tests only (callers only tell success from failure).
Result<Retry, std::string> deserialize_retry(const nlohmann::json& value);
// The stored form of a recipe, or none when it cannot be written (a pack path that is not valid
// UTF-8; logged as a warning).
JsonValuePtr store_job_retry_recipe(const Retry& recipe);
// The kind name of a stored recipe, without reading the rest.
std::optional<RetryKind> stored_retry_kind(const JsonValuePtr& value);

// The body of the job that fetches the failed files of an earlier job again.
struct RefetchJob {
  JobHandle handle;
  std::vector<std::any> items;
  std::string label;
  std::optional<Retry> recipe;  // what to run once the files are in place
};
using RefetchRunner = std::function<void(RefetchJob)>;

// Starts the job a recipe describes and gives its id; each subsystem registers its own.
using RetryStarter = std::function<Result<std::string, JobError>(const Retry&)>;

class RetryStarters {
 public:
  void add(RetryKind kind, RetryStarter starter);
  bool has(RetryKind kind) const;
  // Starts the recipe's job (for a pack file, after checking that the file is still there).
  Result<std::string, JobError> start(const Retry& recipe) const;

  // The body of refetch jobs (the download engine registers it).
  void set_refetch_runner(RefetchRunner runner);
  RefetchRunner refetch_runner() const;

 private:
  mutable std::mutex mutex_;  // guards: starters_, refetch_
  std::array<RetryStarter, 7> starters_;
  RefetchRunner refetch_;
};

// Runs a failed, cancelled or interrupted job again from its recipe as a new job that replaces
// the old history entry (and discards the old job's partial-failure receipt). `on_retried` runs
// after a successful start (the network status clears its failure card there).
Result<std::string, JobError> retry_job(JobCenter& center, const RetryStarters& starters,
                                        const std::string& id,
                                        const std::function<void()>& on_retried = {});

// What the refetch job's download batch ended with.
struct RefetchOutcome {
  bool cancelled = false;            // the batch reported a cancellation
  std::vector<FailedFile> failures;  // files still failing
};

// Ends a refetch job from its batch's outcome: cancelled; failed with "仍有 N 个文件下载失败" and a
// new receipt under its own id; succeeded; or, when a recipe came with it, succeeded once the
// recipe's job has started (failed with the starter's message when it cannot start).
// `active_diagnosis` gives the diagnosis the network status shows (for failures without one).
void finish_refetch_job(JobCenter& center, const RetryStarters& starters, RefetchJob job,
                        const RefetchOutcome& outcome,
                        const std::function<std::optional<net::diagnosis::FailureDiagnosis>()>& active_diagnosis = {});

// Fetches only the failed files of a job (from its partial-failure receipt) in a new job, then
// lets that job run the recipe; without a receipt it is `retry_job`. `runner` spawns the new
// job's body; none means the download engine is not there and such retries are refused.
Result<std::string, JobError> retry_failed_files(JobCenter& center, const RetryStarters& starters,
                                                 const RefetchRunner& runner,
                                                 const std::string& id,
                                                 const std::function<void()>& on_retried = {});

}  // namespace launcher_core::jobs
