/*
 * Renders a LaunchError, a variant over the ways a launch can fail, in three forms. to_string
 * gives the message for the player, causes lists the underlying reasons, and debug_string names
 * the kind with its details. Each visits the same variant with one lambda per alternative, so a
 * new alternative needs a branch in all three.
 */
#include "core/launch/error.h"

#include <utility>

namespace launcher_core::launch {

std::string_view authorization_failure_text(AuthorizationFailure f) {
  switch (f) {
    case AuthorizationFailure::Expired: return "本次正版游玩核验已失效，请重新启动以联网验证";
    case AuthorizationFailure::Revoked: return "选中的账户已变更，请重新启动";
    case AuthorizationFailure::Cancelled: return "已取消启动";
  }
  // Reached only for a value outside the enum. Leaving out a default case lets the compiler warn
  // when a new enumerator has no text.
  return {};
}

std::string_view parameter_violation_text(ParameterViolation v) {
  switch (v) {
    case ParameterViolation::CustomGame:
      return "自定义游戏参数不能修改登录账户或游戏会话，请检查此实例的启动设置";
    case ParameterViolation::CustomJvm:
      return "自定义 JVM 参数会加载代理或改写启动方式，请检查此实例的启动设置";
    case ParameterViolation::Environment: return "启动环境变量不能注入 JVM 参数，请检查此实例的启动设置";
    case ParameterViolation::Version: return "此实例的版本参数与 Microsoft 登录不兼容，请检查版本或加载器";
  }
  return {};
}

namespace {

// Merges several lambdas into one callable whose overloads std::visit chooses from by the type
// held. An alternative that no lambda accepts is a compile error.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Lets Overload{...} work out its bases from the lambdas, whose types cannot be written down.
template <class... F>
Overload(F...) -> Overload<F...>;

// Fixed English names for debug_string, kept apart from the player's texts so that rewording those
// leaves the debug output alone.
std::string_view auth_name(AuthorizationFailure f) {
  switch (f) {
    case AuthorizationFailure::Expired: return "Expired";
    case AuthorizationFailure::Revoked: return "Revoked";
    case AuthorizationFailure::Cancelled: return "Cancelled";
  }
  return {};
}

std::string_view violation_name(ParameterViolation v) {
  switch (v) {
    case ParameterViolation::CustomGame: return "CustomGame";
    case ParameterViolation::CustomJvm: return "CustomJvm";
    case ParameterViolation::Environment: return "Environment";
    case ParameterViolation::Version: return "Version";
  }
  return {};
}

}  // namespace

// std::visit needs the same return type from every lambda, hence the explicit std::string around
// views and literals. A process error shows only a general sentence here; its details come from
// causes and debug_string.
std::string LaunchError::to_string() const {
  return std::visit(
      Overload{
          [](AuthorizationFailure f) { return std::string(authorization_failure_text(f)); },
          [](ParameterViolation v) { return std::string(parameter_violation_text(v)); },
          [](const ProcessIoError&) { return std::string("启动或跟踪 Java 游戏进程失败"); },
          [](const install::InstallError& e) { return install::fmt_install_error(e); },
          [](const instance::InstanceError& e) { return e.to_string(); },
          [](const paths::SafePathError& e) { return e.to_string(); },
          [](const java::runtime::JavaRuntimeError& e) { return e.to_string(); },
          [](const LinkedRootMissing& m) { return "找不到挂上的目录：" + m.path; },
      },
      value);
}

// Empty for authorization, parameter, path and linked-folder errors, whose message already says
// everything held here.
std::vector<std::string> LaunchError::causes() const {
  std::vector<std::string> out;
  auto push = [&](std::string s) {
    // Drops empty texts, so an error without a known cause adds no blank entry.
    if (!s.empty()) out.push_back(std::move(s));
  };
  std::visit(Overload{
                 [](AuthorizationFailure) {},
                 [](ParameterViolation) {},
                 [](const paths::SafePathError&) {},
                 [](const LinkedRootMissing&) {},
                 [&](const ProcessIoError& e) {
                   // The specific detail wins over the system's message for the code. With what
                   // "spawn", no detail and the message "Permission denied", the entry is
                   // "spawn：Permission denied"; without what, it is the cause alone.
                   const std::string cause = e.detail.empty() ? e.code.message() : e.detail;
                   push(e.what.empty() ? cause : e.what + "：" + cause);
                 },
                 [&](const install::InstallError& e) { push(e.source_text()); },
                 [&](const instance::InstanceError& e) { out = e.causes(); },
                 [&](const java::runtime::JavaRuntimeError& e) { push(e.cause_text()); },
             },
             value);
  return out;
}

// Wraps each error in the name of its kind, so an expired authorization reads
// "Authorization(Expired)".
std::string LaunchError::debug_string() const {
  return std::visit(
      Overload{
          [](AuthorizationFailure f) { return "Authorization(" + std::string(auth_name(f)) + ")"; },
          [](ParameterViolation v) { return "Parameters(" + std::string(violation_name(v)) + ")"; },
          [](const ProcessIoError& e) {
            // Uses the same fallback from detail to code message as causes, so both report the
            // same reason.
            return "Process(" + e.what + ": " + (e.detail.empty() ? e.code.message() : e.detail) + ")";
          },
          [](const install::InstallError& e) { return "Install(" + e.to_string() + ")"; },
          [](const instance::InstanceError& e) {
            return "Instance(" + std::string(e.kind_name()) + ": " + e.to_string() + ")";
          },
          [](const paths::SafePathError& e) { return "UnsafePath(" + e.to_string() + ")"; },
          [](const java::runtime::JavaRuntimeError& e) { return "Java(" + e.debug_string() + ")"; },
          [](const LinkedRootMissing& m) { return "LinkedRootMissing(" + m.path + ")"; },
      },
      value);
}

}  // namespace launcher_core::launch
