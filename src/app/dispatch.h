// The command dispatcher: every call of the interface arrives here as (command name, JSON
// arguments object, caller). The command is selected by its exact name (byte for byte, case
// significant, nothing trimmed); its arguments are decoded by camelCase key in declaration order;
// an inline command runs on the application's main loop, one at a time and in arrival order, and
// answers from there (without a main loop, as in unit tests, it answers on the calling thread
// before invoke returns, still one at a time); a task command runs on the task pool and answers
// from there. The calling thread (the shell's I/O thread) never runs a body. The dispatcher must
// outlive the work it started (stop the pools and the loop first).
//
// Every call gets exactly one answer through `reply`:
//   Ok                the command's result JSON
//   RejectedString    a JSON string: an argument could not be decoded (the body did not run)
//   RejectedAppError  the AppError object: the command itself failed; a body that throws (here or
//                     in the blocking work it waits for) answers "app.internal" with a reference,
//                     and the exception's text goes to the log only
//   NotFound          the JSON string "Command <name> not found"
//   Forbidden         the caller is not the shell's own page (CallerContext::verified unset)
#pragma once

#include <future>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>

#include "app/registry/command.h"
#include "app/state.h"

namespace launcher_app {

class Dispatcher {
 public:
  using Reply = std::function<void(DispatchOutcome)>;

  // `tasks` runs task commands; `blocking` is handed to bodies for file work; `main_loop` runs
  // inline commands. Empty posters run the work on the calling thread (tests).
  Dispatcher(std::shared_ptr<const registry::CommandRegistry> registry, AppState& state,
             Poster tasks = {}, Poster blocking = {}, Poster main_loop = {});

  // True when a command took the call (whatever its outcome); false for an unknown name or an
  // unverified caller. `reply` is called exactly once on every path.
  bool invoke(std::string_view name, std::string args_json, const CallerContext& caller, Reply reply) const;

  // The same, answered through a future.
  std::future<DispatchOutcome> invoke(std::string_view name, std::string args_json,
                                      const CallerContext& caller) const;

  const registry::CommandRegistry& registry() const { return *registry_; }

 private:
  std::shared_ptr<const registry::CommandRegistry> registry_;
  AppState& state_;
  Poster tasks_;
  Poster blocking_;
  Poster main_loop_;
  mutable std::mutex inline_mutex_;  // guards: nothing but the one-at-a-time rule of inline commands run without a main loop
};

}  // namespace launcher_app
