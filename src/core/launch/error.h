// The one error of a launch after `launch_start` has answered: a failed checkpoint, a refused
// argument, a process that cannot be started or followed, and the wrapped errors of the install,
// instance, path and Java modules. Its text is the sentence the player sees; for the wrapped
// errors it is the wrapped error's own text and cause, so the chain reads as if that error had
// been raised directly.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "core/install/error.h"
#include "core/instance/config.h"
#include "core/java/runtime/error.h"
#include "core/paths.h"

namespace launcher_core::launch {

enum class AuthorizationFailure { Expired, Revoked, Cancelled };
enum class ParameterViolation { CustomGame, CustomJvm, Environment, Version };

// An operating-system error while starting or following the game process.
struct ProcessIoError {
  std::error_code code;
  std::string what;  // the step or the object that failed
  // A cause without a system error of its own (a step whose task failed itself: its failure's
  // text, `code` the catch-all I/O error); empty: the code's text.
  std::string detail;
};

struct LaunchError {
  struct LinkedRootMissing { std::string path; };
  std::variant<AuthorizationFailure, ParameterViolation, ProcessIoError, install::InstallError,
               instance::InstanceError, paths::SafePathError, java::runtime::JavaRuntimeError,
               LinkedRootMissing>
      value;

  template <class V>
  const V* get() const { return std::get_if<V>(&value); }

  // The player's text, e.g. "已取消启动" or "启动或跟踪 Java 游戏进程失败".
  std::string to_string() const;
  // The causes' texts, nearest first (none for Authorization, Parameters, UnsafePath and
  // LinkedRootMissing).
  std::vector<std::string> causes() const;
  // "Authorization(Cancelled)", "Parameters(CustomJvm)", "Install(...)": for logs only.
  std::string debug_string() const;
};

std::string_view authorization_failure_text(AuthorizationFailure f);
std::string_view parameter_violation_text(ParameterViolation v);

inline LaunchError launch_error(auto v) { return LaunchError{std::move(v)}; }

}  // namespace launcher_core::launch
