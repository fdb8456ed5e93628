// The command dispatcher: every call of the interface arrives here as (command name, JSON
// arguments object, caller). The command is selected by its exact name (byte for byte, case
// significant, nothing trimmed); its arguments are decoded by camelCase key in declaration order;
// an inline command answers on the calling thread before invoke returns (inline commands never
// run two at a time, whichever thread calls), a task command runs on the async pool and answers
// from there. The dispatcher must outlive the tasks it started (stop the pool first).
//
// Every call gets exactly one answer through `reply`:
//   Ok                the command's result JSON
//   RejectedString    a JSON string: an argument could not be decoded (the body did not run)
//   RejectedAppError  the AppError object: the command itself failed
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

  // `tasks` runs task commands; `blocking` is handed to bodies for file work. Empty posters run
  // the work on the calling thread (tests).
  Dispatcher(std::shared_ptr<const registry::CommandRegistry> registry, AppState& state,
             Poster tasks = {}, Poster blocking = {});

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
  mutable std::mutex inline_mutex_;
};

}  // namespace launcher_app
