// Launch preparation: turns a request to start an instance into a `PreparedLaunch` (prepared.h).
// In one pass it checks the player's own arguments and environment against the argument policy,
// reads the instance record, makes sure the mod loader, the version JSON and the game files are on
// disk (installing what is missing, with progress on the launch job), mirrors the legacy
// `resources` folder into the instance, chooses the Java, sizes the memory and the collector
// flags, builds the argument lists and stamps the last-played time. Between steps `job_checkpoint`
// re-checks that the launch is still wanted and still authorised. Blocking: it runs inside the
// launch job's body. It never starts a process, never writes the launch record and never touches
// the GPU preference.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "core/config/settings.h"
#include "core/install/error.h"
#include "core/instance/config.h"
#include "core/instance/patches.h"
#include "core/java/java.h"
#include "core/java/runtime/discovery.h"
#include "core/java/runtime/install.h"
#include "core/jobs/cancel.h"
#include "core/launch/args.h"
#include "core/launch/error.h"
#include "core/launch/memory.h"
#include "core/launch/policy.h"
#include "core/launch/prepared.h"
#include "core/meta/rules.h"
#include "core/net/download/records.h"
#include "core/net/http_client.h"

namespace launcher_core::launch {

// One progress report of a preparation: a step of the loader installation (its title), the game
// files' download ("检查游戏文件") or a Java runtime's download ("下载 Java").
struct PrepareProgress {
  enum class Kind { LoaderStep, GameFiles, JavaDownload };
  Kind kind = Kind::GameFiles;
  std::string step;
  net::download::ProgressSnapshot figures;
};
using PrepareProgressFn = std::function<void(const PrepareProgress&)>;

struct LoaderTarget {
  std::string game_version;
  std::string loader_version;
  instance::LoaderKind kind = instance::LoaderKind::Fabric;
  bool operator==(const LoaderTarget&) const = default;
};

// The mod-loader installation, supplied by whoever wires the launch (the loader module). Any
// function left empty is skipped: without `install` a loader is taken as installed, and a missing
// loader then shows as the version JSON's install error.
struct LoaderInstaller {
  // The version texts and that the kind supports the game version.
  std::function<Status<install::InstallError>(const LoaderTarget&)> check;
  // Forge and NeoForge: whether the installation under the root is complete.
  std::function<bool(const std::filesystem::path& root, const LoaderTarget&)> installed;
  // Installs the loader; Forge and NeoForge get the installer Java.
  std::function<Status<install::InstallError>(const LoaderTarget&, const std::optional<java::JavaInstall>& installer_java,
                                              const PrepareProgressFn& progress)>
      install;
  // The game version a NeoForge version belongs to ("21.1.77" -> "1.21.1").
  std::function<std::optional<std::string>(std::string_view)> neoforge_game_version;
};

// The effective game settings of this launch (global settings merged with the instance's
// overrides and the one-time memory of launch_start), assembled by the launch job.
struct LaunchSettings {
  std::optional<uint32_t> memory;  // present: exactly this heap; absent: automatic
  std::string jvm_args;
  std::string game_args;
  std::vector<config::EnvVar> env_vars;
  std::optional<std::string> java_id;
  std::optional<std::string> default_language;
  config::WindowSettings window;
  config::GcPreset gc_preset = config::GcPreset::Auto;
  config::LaunchHooks hooks;
};

struct LaunchContext {
  std::filesystem::path game_root;
  net::ClientHandle client;                 // version JSONs, Java runtime index
  net::download::DownloadContext download;  // game files and runtimes
  jobs::CancelToken cancellation;
  LaunchAuthorization authorization;
  java::runtime::JavaScanConfig java_scan;
  LaunchSettings settings;
  std::string launcher_name = "Orvi";
  std::string launcher_version;
  meta::RuleEnv rule_env = meta::rule_env_host();
  LoaderInstaller loaders;
  memory::MemoryReader memory_reader = [] { return memory::system_memory_status(); };
  std::string runtime_index_url = std::string(java::runtime::kRuntimeIndexUrl);
  // The launcher's one-install-per-runtime guard, shared with the Java jobs (none: no guard).
  std::shared_ptr<java::runtime::InstallGate> java_gate;
  // Called once when the Java the launch needs is being installed by another job, before the wait.
  std::function<void()> on_java_wait;
  const Clock* clock = &system_clock();
};

struct PrepareRequest {
  QuickPlayTarget quick_play;
  const LaunchContext* context = nullptr;
  std::string instance_id;
  PrepareProgressFn progress;
};

// Go on, or why not: Cancelled, then Revoked (the accounts generation moved), then Expired (the
// deadline passed or the authorisation was used). Changes nothing.
std::optional<AuthorizationFailure> job_checkpoint(const LaunchAuthorization& auth, const jobs::CancelToken& cancel,
                                                   const Clock& clock = system_clock());

std::string launch_version_id(const std::optional<instance::Instance>& record, std::string_view requested);
std::filesystem::path launch_root(const std::optional<instance::Instance>& record,
                                  const std::filesystem::path& game_root);
bool version_folder_is_game_version(const instance::InstanceConfig& config);
std::optional<LoaderTarget> loader_install_target(bool considered, const std::optional<instance::Instance>& record,
                                                  std::string_view version_id, const LoaderInstaller& loaders);

// Hard links (or copies) every file of `source` into `target`, leaving files of the same size.
Status<std::error_code> mirror_resources_folder(const std::filesystem::path& source,
                                                const std::filesystem::path& target);

// The Java the version asks for: its javaVersion, or major 8 without one.
java::runtime::RuntimeRequest java_requirement_of(const meta::VersionJson& version);
// The installed Java for the requirement, or the official runtime downloaded for it.
Result<java::JavaInstall, LaunchError> ensure_java_for_version(const java::runtime::RuntimeRequest& req,
                                                               const LaunchContext& ctx,
                                                               const PrepareProgressFn& progress);
// The launch's Java: patch majors narrow the requirement, a pinned Java wins (older or not), else
// the automatic choice.
Result<java::JavaInstall, LaunchError> choose_launch_java(const meta::VersionJson& version,
                                                          const std::optional<instance::InstancePatches>& patches,
                                                          const std::optional<std::string>& java_id,
                                                          const LaunchContext& ctx, const PrepareProgressFn& progress);

Result<PreparedLaunch, LaunchError> prepare_launch(const PrepareRequest& request);

}  // namespace launcher_core::launch
