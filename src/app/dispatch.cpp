/*
 * Takes a call from lookup to its one reply. Decoding and the handler are wrapped in a single
 * closure behind an exception barrier, and the entry's mode then decides whether the task pool,
 * the main loop or the calling thread runs it. Refusals answer before any closure is built.
 */
#include "app/dispatch.h"

#include "base/dropped_work.h"
#include "core/barrier.h"

namespace launcher_app {
namespace {

constexpr std::string_view kDispatchTarget = "launcher_app_lib::dispatch";

}  // namespace

Dispatcher::Dispatcher(std::shared_ptr<const registry::CommandRegistry> registry, AppState& state,
                       Poster tasks, Poster blocking, Poster main_loop)
    : registry_(std::move(registry)),
      state_(state),
      tasks_(std::move(tasks)),
      blocking_(std::move(blocking)),
      main_loop_(std::move(main_loop)) {}

bool Dispatcher::invoke(std::string_view name, std::string args_json, const CallerContext& caller,
                        Reply reply) const {
  // Checked before the lookup, so an unverified caller gets the same Forbidden for known and
  // unknown names.
  if (!caller.verified) {
    reply(DispatchOutcome{DispatchOutcome::Kind::Forbidden,
                          registry::json_string("command " + std::string(name) +
                                                " refused: the caller is not the launcher's own page")});
    return false;
  }
  const registry::CommandEntry* entry = registry_->find(name);
  if (entry == nullptr) {
    reply(DispatchOutcome{DispatchOutcome::Kind::NotFound, registry::json_string(registry::not_found_text(name))});
    return false;
  }

  // Shared because two closures may have to answer: the body itself, or the notice that it will
  // not run.
  auto answer = std::make_shared<Reply>(std::move(reply));
  // The arguments and caller are held by value, since invoke may return before this runs; `entry`
  // points into the registry that the dispatcher keeps alive.
  auto run = [this, entry, args = std::move(args_json), caller, answer]() {
    const Reply& reply = *answer;
    // The barrier: a body that throws answers an internal error and the launcher goes on.
    auto outcome = launcher_core::barrier::guard(kDispatchTarget, entry->name, [&] {
      registry::ArgPayload payload = registry::ArgPayload::parse(args);
      CommandContext ctx{state_, caller, entry->name, &blocking_, entry->task_failure ? &*entry->task_failure : nullptr};
      return entry->handler(ctx, payload);
    });
    // Only a throw lands here. A failure the handler returns is already an outcome and goes out
    // unchanged below.
    if (!outcome) {
      reply(DispatchOutcome{DispatchOutcome::Kind::RejectedAppError,
                            app_error_from_fault(outcome.error(), entry->name).to_json()});
      return;
    }
    reply(std::move(outcome).value());
  };
  if (entry->mode == registry::ExecMode::Task) {
    if (tasks_) {
      // A body the pool will not start (no thread to be had, or the launcher stopping) answers as
      // a task that failed itself: the command's own failure where it declares one, else the
      // internal error with the line's reference.
      auto not_run = [registry = registry_, entry, answer] {
        // The captured registry pointer keeps `entry` valid here without relying on the
        // dispatcher.
        AppError failure =
            entry->task_failure
                ? AppError(*entry->task_failure).with_detail(launcher_core::barrier::kDroppedWork)
                : app_error_from_fault(launcher_core::barrier::record_dropped_step(
                                           launcher_core::log::Level::Warn, kDispatchTarget, "命令没能开始"),
                                       entry->name);
        (*answer)(DispatchOutcome{DispatchOutcome::Kind::RejectedAppError, failure.to_json()});
      };
      tasks_(launcher_core::with_drop_notice(std::move(run), std::move(not_run)));
    } else {
      // Takes no lock: the one-at-a-time rule is for inline commands, so task bodies called from
      // different threads may overlap.
      run();
    }
  } else if (main_loop_) {
    main_loop_(std::move(run));
  } else {
    // Held through the body and its reply, so neither may invoke another inline command on this
    // thread: the mutex is not recursive.
    std::lock_guard lock(inline_mutex_);
    run();
  }
  return true;
}

std::future<DispatchOutcome> Dispatcher::invoke(std::string_view name, std::string args_json,
                                                const CallerContext& caller) const {
  // A promise can only be moved, while the std::function behind Reply needs a copyable callable,
  // hence the shared pointer. Refused calls fulfil it too.
  auto promise = std::make_shared<std::promise<DispatchOutcome>>();
  auto future = promise->get_future();
  invoke(name, std::move(args_json), caller,
         [promise](DispatchOutcome outcome) { promise->set_value(std::move(outcome)); });
  return future;
}

}  // namespace launcher_app
