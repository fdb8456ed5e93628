// Installing an official Java runtime: read the runtime index, choose a component for the
// request, fetch and verify its file manifest, lay out its folders and links, hand every file to
// the download engine in one batch (`download_all`), mark executables, probe the result as a Java and write the
// marker `.qorn-runtime.json` last. Nothing is rolled back on failure; a folder without its marker
// is never listed as a runtime, and a later install of the same component reuses what is there.
//
// On Linux a runtime needs its executable bits and links: files marked executable get them, a
// "link" entry becomes a symbolic link whose target must stay inside the runtime folder.
//
// One install per runtime folder at a time (`InstallGate`): a second request for the same folder
// waits and takes the first one's result when it succeeded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/host_profile.h"
#include "base/result.h"
#include "core/java/java.h"
#include "core/java/runtime/error.h"
#include "core/java/runtime/index.h"
#include "core/jobs/cancel.h"
#include "core/net/download/records.h"
#include "core/net/http_client.h"

namespace launcher_core::java::runtime {

inline constexpr std::string_view kRuntimeIndexUrl =
    "https://piston-meta.mojang.com/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

// What is to be installed: a named component, or none to let the major decide.
struct RuntimeRequest {
  std::optional<std::string> component;
  uint32_t major = 8;
};

// The request of a game version's Java requirement: its component (none when absent or empty)
// and its major (8 when the version names none).
RuntimeRequest java_request_for(std::optional<uint32_t> major, std::optional<std::string> component);

// Serialises installs of the same runtime folder.
class InstallGate {
 public:
  using Install = std::function<Result<JavaInstall, JavaRuntimeError>()>;
  // Runs `install` as the one install of `key`. While another runs, calls `on_wait` once, waits,
  // and takes its result when it succeeded (after a failure the waiter installs itself). A
  // cancellation while waiting ends with Download Cancelled.
  Result<JavaInstall, JavaRuntimeError> run(const std::string& key, const jobs::CancelToken& cancel,
                                            const std::function<void()>& on_wait, const Install& install);

 private:
  struct Flight {
    bool done = false;
    std::optional<JavaInstall> result;
  };
  std::mutex mutex_;  // guards: flights_ and the fields of every flight in it
  std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<Flight>> flights_;
};

// What a caller hands over besides the request.
struct InstallContext {
  std::filesystem::path runtimes_dir;  // <game directory>/.qorn-java
  net::ClientHandle client;                 // the shared client: index and manifest
  net::download::DownloadContext download;  // the engine's context for the runtime's files
  jobs::CancelToken cancel;                 // the job's token
  net::download::ProgressCallback progress; // the batch's progress, e.g. into the job
  std::function<void()> on_wait;       // another install of the same runtime holds the folder
  std::shared_ptr<InstallGate> gate;   // none: no guard
  std::string index_url = std::string(kRuntimeIndexUrl);
  std::string platform_key = HostProfile::host().runtime_key;  // "linux" here
};

Result<JavaInstall, JavaRuntimeError> install_java_runtime(const RuntimeRequest& request,
                                                           const InstallContext& context);

// The component for the request and the first entry of its list, or none.
std::optional<std::pair<std::string, RuntimeEntry>> pick_runtime_component(const ComponentTable& table,
                                                                           const RuntimeRequest& request);

// The number written by the ASCII digits at the start of the text (leading zeros allowed), or
// none when it starts with no digit or does not fit 32 bits.
std::optional<uint32_t> leading_number(std::string_view text);

// Downloads the entry's manifest, checks its SHA-1 (case-insensitive) and reads it.
Result<Manifest, JavaRuntimeError> fetch_runtime_manifest(const net::HttpClient& client,
                                                          const RuntimeEntry& entry,
                                                          const jobs::CancelToken* cancel = nullptr);

// The link target of a manifest entry, checked: relative, every segment a safe name, and never
// above the runtime folder (nor the folder itself) when resolved from the link's own folder.
// Gives the target to write: a climb out of the link's own folders, then a way down, so that it
// never climbs through another link.
Result<std::string, paths::SafePathError> confined_link_target(std::string_view link_path,
                                                               std::string_view target);

}  // namespace launcher_core::java::runtime
