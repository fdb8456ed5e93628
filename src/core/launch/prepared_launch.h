// What a launch needs to start the game, as preparation hands it over: the Java executable, the
// JVM arguments (without the main class), the real main class and game arguments (which go over
// the launch pipe, never on the command line), the added environment, the game directory, and
// the authorisation that the online account check left behind. Also the launch error, whose
// variants the interface codes are mapped from.
//
// This is the part of the prepared-launch record that the game sessions consume; preparation
// fills it.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/jobs/cancel.h"

namespace launcher_core::launch {

enum class AuthorizationFailure { Expired, Revoked, Cancelled };

// Proof that the account was verified online for this launch: valid until `valid_until`, bound to
// the accounts generation it was made under, used once.
struct LaunchAuthorization {
  std::string access_token;
  std::chrono::steady_clock::time_point valid_until{};
  uint64_t generation = 0;
  // Runs its argument with the current accounts generation while holding the generation's lock,
  // so no account change can come between a test and what the argument does.
  std::function<void(const std::function<void(uint64_t)>&)> with_generation;
  std::shared_ptr<std::atomic<bool>> used = std::make_shared<std::atomic<bool>>(false);
};

// The test made at every checkpoint (without the lock; the process start repeats it under it).
std::optional<AuthorizationFailure> test_authorization(const LaunchAuthorization& auth, uint64_t current_generation,
                                                       const jobs::CancelToken& token, const Clock& clock);

struct PreparedLaunch {
  std::filesystem::path java_path;
  std::string java_version;
  uint32_t memory_mb = 0;
  std::vector<std::string> jvm_args;
  std::string main_class;
  std::vector<std::string> game_args;
  std::vector<std::pair<std::string, std::string>> env;
  std::filesystem::path game_dir;
  std::optional<std::string> default_language;
  LaunchAuthorization authorization;
};

enum class ParameterViolation { CustomGame, CustomJvm, Environment, Version };

// A failed launch. `text` is the display form; `cause` the cause chain (redacted before it is shown).
struct LaunchError {
  enum class Kind { Authorization, Parameters, Process, Install, Instance, UnsafePath, Java, LinkedRootMissing };
  Kind kind = Kind::Process;
  AuthorizationFailure authorization = AuthorizationFailure::Cancelled;
  ParameterViolation parameters = ParameterViolation::CustomGame;
  std::string text;
  std::string cause;

  static LaunchError auth(AuthorizationFailure f);
  static LaunchError process(std::string cause);
  std::string to_string() const { return text; }
};

}  // namespace launcher_core::launch
