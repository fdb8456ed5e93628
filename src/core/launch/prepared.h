// What a prepared launch hands to the launch job: the Java to start, its JVM arguments, the main
// class and game arguments that travel over the launch pipe (never the command line: they carry
// the access token), the working folder, the environment, the launch authorisation that every
// checkpoint tests, and the hooks with their environment. `prepare_launch` (prepare.h) makes it;
// it starts no process and touches no GPU preference, which belong to the launch job.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/uuid.h"
#include "core/auth/generation.h"
#include "core/config/settings.h"

namespace launcher_core::launch {

using AccountGeneration = auth::AccountGeneration;

// The result of the account check: who plays, with which token, until when, under which accounts
// generation, and whether a game was already started with it. Copies share `account_generation`
// and `used`; the rest are values.
struct LaunchAuthorization {
  std::string player_name;
  std::string access_token;  // never logged, never on a command line
  uuid::Bytes uuid{};
  std::chrono::steady_clock::time_point valid_until{};
  std::shared_ptr<AccountGeneration> account_generation = std::make_shared<AccountGeneration>();
  std::shared_ptr<std::atomic<bool>> used = std::make_shared<std::atomic<bool>>(false);
  uint64_t generation = 0;  // account_generation's value when the authorisation was made
};

// What a hook is told about the launch (ORVI_* variables), kept from before the pre-launch
// stage until the exit sequence.
struct HookEnv {
  std::string instance_id;
  std::string instance_name;
  std::string game_version;
  std::filesystem::path game_dir;
  std::optional<std::string> loader;  // "NeoForge 21.1.77"; none without a loader
};

// Everything the launch job needs to start the game, in this order.
struct PreparedLaunch {
  std::filesystem::path java;         // the chosen installation's executable
  std::string java_version;           // its version text, e.g. 21.0.7
  std::vector<std::string> jvm_args;  // the Java command line after the executable
  std::string main_class;             // sent over the launch pipe
  std::vector<std::string> game_args; // sent over the launch pipe; carry the access token
  std::filesystem::path game_dir;     // the process's working folder
  std::vector<std::pair<std::string, std::string>> env;  // added to the launcher's environment
  LaunchAuthorization authorization;
  std::optional<std::string> default_language;
  uint32_t memory_mb = 0;             // the -Xmx value
  // The effective pre-launch and post-exit hooks of this launch and what they are told.
  config::LaunchHooks hooks;
  HookEnv hook_env;
};

}  // namespace launcher_core::launch
