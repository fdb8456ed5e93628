// The command registry: one entry per command with its name, its arguments (snake_case names,
// camelCase keys, type descriptions), its result description, whether it can fail with an
// AppError, whether it runs inline or as a task, its documentation, and its handler.
//
// Commands are declared with make_command: the argument and result types are taken from the
// body's signature, so a command is described exactly as it is decoded and answered.
//
//   reg.add(make_command("jobs_cancel", ExecMode::Inline, {"id"}, " 取消任务",
//       [](CommandContext& ctx, std::string id) -> bool { ... }));
//
// A body returns its value (infallible), Result<T, AppError> (fallible; Unit for "nothing"), or
// void (declared without a result; answers null).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/error.h"
#include "app/registry/codec.h"
#include "app/registry/types.h"
#include "base/result.h"

namespace launcher_app {

struct AppState;

// Who is calling. The shell sets `verified` only for calls from its own page (per-run token and
// origin checked); the dispatcher refuses every other call.
struct CallerContext {
  bool verified = false;
};

// The answer to one call.
struct DispatchOutcome {
  enum class Kind {
    Ok,                // json: the result
    RejectedString,    // json: a JSON string (argument could not be decoded)
    RejectedAppError,  // json: the AppError object
    NotFound,          // json: the JSON string "Command <name> not found"
    Forbidden,         // json: a JSON string; the caller was not the shell's own page
  };
  Kind kind = Kind::Ok;
  std::string json;
};

// Posts work to an executor (the async pool or the blocking pool).
using Poster = std::function<void(std::function<void()>)>;

// What a command body receives besides its arguments.
struct CommandContext {
  AppState& state;
  const CallerContext& caller;
  std::string_view command;
  const Poster* blocking = nullptr;  // the blocking pool for file work
  // What the command answers when its blocking work fails itself (its declared task failure);
  // none: such a failure reaches the dispatcher's barrier and answers the internal error.
  const AppError* task_failure = nullptr;

  // Runs `fn` on the blocking pool and waits for its value (on the calling thread when no pool
  // is set, as in unit tests). Work that fails itself (it throws, or a stopping pool drops it
  // before it ends) answers the command's declared task failure, the failure's text as its
  // detail; without one, what `fn` threw is thrown here for the dispatcher's barrier.
  template <class F>
  std::invoke_result_t<F> run_blocking(F&& fn) const;

  // As run_blocking, but such a failure answers `failure`: for the one step of a command whose
  // failure has a row of its own (a dialog before the command's file work).
  template <class F>
  launcher_core::Result<std::invoke_result_t<F>, AppError> run_blocking_or(AppError failure, F&& fn) const;

 private:
  template <class F>
  std::invoke_result_t<F> run_on_pool(F&& fn) const;
};

// Thrown by run_blocking when work of a command that declares a task failure fails itself;
// the command's handler answers the error it carries. Not a std::exception, so a body's own
// catch of those lets it through.
struct TaskFailed {
  AppError error;
};

// `failure` with the text of the exception in flight as its detail (a pool that dropped the
// work reads "后台任务在结束前被取消"). Call inside a catch.
AppError task_failure_from_current(AppError failure);

namespace registry {

// The JSON object of a call's arguments.
class ArgPayload {
 public:
  enum class Presence { Missing, Null, Present };
  struct Lookup {
    Presence presence = Presence::Missing;
    std::string_view text;  // the value's JSON text when present (valid while the payload lives)
  };

  // Reads the payload text (kept); anything but a JSON object leaves every key missing.
  static ArgPayload parse(std::string_view json_text);
  ArgPayload();
  ~ArgPayload();
  ArgPayload(ArgPayload&&) noexcept;
  ArgPayload& operator=(ArgPayload&&) noexcept;

  Lookup lookup(std::string_view key) const;
  bool is_object() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "sourceInstanceId" from "source_instance_id".
std::string camel_case(std::string_view snake);

// Rejection texts of argument decoding.
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view description);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string state_not_managed_text(std::string_view command, std::string_view field);
std::string not_found_text(std::string_view name);
// A JSON string of a text.
std::string json_string(std::string_view text);

enum class ExecMode { Inline, Task };

struct ArgEntry {
  std::string name;  // snake_case parameter name
  std::string key;   // camelCase JSON key
  TypeDesc type;
};

using Handler = std::function<DispatchOutcome(CommandContext&, const ArgPayload&)>;

struct CommandEntry {
  std::string name;
  ExecMode mode = ExecMode::Inline;
  std::vector<ArgEntry> args;
  std::optional<TypeDesc> result;  // none: declared without a result
  bool fallible = false;
  std::string doc;
  Handler handler;
  // What the command answers when its blocking work fails itself (see run_blocking).
  std::optional<AppError> task_failure;
  // Describes the arguments and result into a type map (kept so the registry can be described
  // afresh into any type map).
  std::function<void(TypeMap&, CommandEntry&)> describe;
};

// The description of the fallible result of T: Result<T, AppError>.
TypeDesc describe_app_error(TypeMap& map);
TypeDesc describe_fallible(TypeMap& map, TypeDesc success, std::string success_full_name);
inline constexpr std::string_view kAppErrorKey = "launcher_app_lib::error::AppError";

template <>
struct Describe<AppError> {
  static TypeDesc describe(TypeMap& map) { return describe_app_error(map); }
  static std::string full_name() { return std::string(kAppErrorKey); }
};

namespace detail {

template <class T>
struct is_app_result : std::false_type {};
template <class T>
struct is_app_result<launcher_core::Result<T, AppError>> : std::true_type {
  using value_type = T;
};
template <class T>
struct is_std_optional : std::false_type {};
template <class T>
struct is_std_optional<std::optional<T>> : std::true_type {};

template <class F>
struct signature : signature<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct signature<R (C::*)(CommandContext&, A...) const> {
  using result = R;
  using args = std::tuple<std::decay_t<A>...>;
};
template <class C, class R, class... A>
struct signature<R (C::*)(CommandContext&, A...)> : signature<R (C::*)(CommandContext&, A...) const> {};
template <class R, class... A>
struct signature<R (*)(CommandContext&, A...)> {
  using result = R;
  using args = std::tuple<std::decay_t<A>...>;
};

// Decodes one argument; a rejection text on failure.
template <class A>
std::optional<std::string> decode_arg(const ArgPayload& payload, std::string_view command,
                                      const std::string& key, A& out) {
  ArgPayload::Lookup found = payload.lookup(key);
  if constexpr (is_std_optional<A>::value) {
    if (found.presence != ArgPayload::Presence::Present) {
      out = std::nullopt;
      return std::nullopt;
    }
  } else {
    if (found.presence == ArgPayload::Presence::Missing) return missing_key_text(command, key);
  }
  auto decoded = decode_value<A>(found.presence == ArgPayload::Presence::Null ? "null" : found.text);
  if (!decoded) return invalid_args_text(command, key, decoded.error());
  out = std::move(decoded).value();
  return std::nullopt;
}

template <class Tuple, size_t... I>
std::optional<std::string> decode_all([[maybe_unused]] const ArgPayload& payload,
                                      [[maybe_unused]] std::string_view command,
                                      [[maybe_unused]] const std::vector<std::string>& keys,
                                      [[maybe_unused]] Tuple& values,
                                      std::index_sequence<I...>) {
  std::optional<std::string> rejection;
  // Declaration order; stops at the first failure.
  ((rejection ? void() : void(rejection = decode_arg(payload, command, keys[I], std::get<I>(values)))), ...);
  return rejection;
}

template <class T>
DispatchOutcome ok_outcome(const T& value) {
  return DispatchOutcome{DispatchOutcome::Kind::Ok, encode_value(value)};
}

}  // namespace detail

template <class F>
CommandEntry make_command(std::string name, ExecMode mode, std::vector<std::string> arg_names,
                         std::string doc, F body) {
  using Sig = detail::signature<std::decay_t<F>>;
  using R = typename Sig::result;
  using Args = typename Sig::args;
  constexpr size_t kArity = std::tuple_size_v<Args>;

  CommandEntry entry;
  entry.name = std::move(name);
  entry.mode = mode;
  entry.doc = std::move(doc);
  entry.fallible = detail::is_app_result<R>::value;
  if (arg_names.size() != kArity) {  // a declaration that cannot work
    std::fprintf(stderr, "command %s declares %zu argument names for %zu parameters\n", entry.name.c_str(),
                 arg_names.size(), kArity);
    std::abort();
  }
  std::vector<std::string> keys;
  for (const auto& n : arg_names) {
    keys.push_back(camel_case(n));
    entry.args.push_back(ArgEntry{n, keys.back(), TypeDesc{}});
  }

  entry.describe = [](TypeMap& map, CommandEntry& s) {
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((s.args[I].type = describe<std::tuple_element_t<I, Args>>(map)), ...);
    }(std::make_index_sequence<kArity>{});
    if constexpr (std::is_void_v<R>) {
      s.result.reset();
    } else if constexpr (detail::is_app_result<R>::value) {
      using T = typename detail::is_app_result<R>::value_type;
      TypeDesc success = describe<T>(map);
      s.result = describe_fallible(map, std::move(success), full_type_name<T>());
    } else {
      s.result = describe<R>(map);
    }
  };

  entry.handler = [body = std::move(body), keys = std::move(keys)](
                     CommandContext& ctx, const ArgPayload& payload) -> DispatchOutcome {
    Args values{};
    if (auto rejection = detail::decode_all(payload, ctx.command, keys, values,
                                            std::make_index_sequence<kArity>{})) {
      return DispatchOutcome{DispatchOutcome::Kind::RejectedString, json_string(*rejection)};
    }
    try {
      if constexpr (std::is_void_v<R>) {
        std::apply([&](auto&&... a) { body(ctx, std::move(a)...); }, std::move(values));
        return DispatchOutcome{DispatchOutcome::Kind::Ok, "null"};
      } else {
        R result = std::apply([&](auto&&... a) { return body(ctx, std::move(a)...); }, std::move(values));
        if constexpr (detail::is_app_result<R>::value) {
          if (!result) return DispatchOutcome{DispatchOutcome::Kind::RejectedAppError, result.error().to_json()};
          return detail::ok_outcome(result.value());
        } else {
          return detail::ok_outcome(result);
        }
      }
    } catch (const TaskFailed& failed) {
      return DispatchOutcome{DispatchOutcome::Kind::RejectedAppError, failed.error.to_json()};
    }
  };
  return entry;
}

// `entry` answering `failure` (its code, message and wording's text arguments) when its blocking
// work fails itself, with the failure's text as detail; only a command that can fail declares one.
CommandEntry fails_as(AppError failure, CommandEntry entry);
// The same for a code and message; a `context` picks the code's wording for this command
// ("<key>_<context>") where one code has a text per command.
CommandEntry fails_as(std::string code, std::string message, CommandEntry entry);
CommandEntry fails_as(std::string code, std::string message, std::string context, CommandEntry entry);

// The registry of every command, in registration order.
class CommandRegistry {
 public:
  void add(CommandEntry entry);

  // Puts the commands named in `order` first, in that order, and every other command after them
  // in registration order. Call before finish().
  void order_by(const std::vector<std::string>& order);

  // Describes every command into `types` (arguments, then result; registration order).
  void describe_all();
  // Gives the command at `index` the name the interface invokes it under (the rename step).
  void rename(size_t index, std::string exposed);
  // Checks that every name is unique. The first duplicate fails with
  // "Command '<name>' is registered multiple times. Remove the duplicate registration."
  // After success, find() works.
  launcher_core::Status<std::string> check_names();
  // describe_all(), then check_names().
  launcher_core::Status<std::string> finish();

  const std::vector<CommandEntry>& commands() const { return commands_; }
  const TypeMap& types() const { return types_; }
  TypeMap& types() { return types_; }
  // The command of exactly this name (byte for byte), or nullptr.
  const CommandEntry* find(std::string_view name) const;

 private:
  std::vector<CommandEntry> commands_;
  TypeMap types_;
  std::unordered_map<std::string_view, size_t> index_;
};

}  // namespace registry

template <class F>
std::invoke_result_t<F> CommandContext::run_on_pool(F&& fn) const {
  using R = std::invoke_result_t<F>;
  if (blocking == nullptr || !*blocking) return fn();
  // The posted work owns the task: work the pool drops (it has stopped) breaks the promise, so
  // the wait ends in an exception rather than never.
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
  auto future = task->get_future();
  (*blocking)([task] { (*task)(); });
  task.reset();
  return future.get();
}

template <class F>
std::invoke_result_t<F> CommandContext::run_blocking(F&& fn) const {
  if (task_failure == nullptr) return run_on_pool(std::forward<F>(fn));
  try {
    return run_on_pool(std::forward<F>(fn));
  } catch (const TaskFailed&) {
    throw;
  } catch (...) {
    throw TaskFailed{task_failure_from_current(*task_failure)};
  }
}

template <class F>
launcher_core::Result<std::invoke_result_t<F>, AppError> CommandContext::run_blocking_or(AppError failure, F&& fn) const {
  try {
    return run_on_pool(std::forward<F>(fn));
  } catch (...) {
    return launcher_core::err(task_failure_from_current(std::move(failure)));
  }
}

}  // namespace launcher_app
