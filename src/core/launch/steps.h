// The launch as an ordered list of named steps. A launch goes through five phases in order:
//   check   — before the launch command answers (its refusals reach the caller);
//   prepare — the task-center job: what must be true and in place before the game may start;
//   run     — what the running game needs, then the process start;
//   follow  — the game's output and state until it ends;
//   exit    — after the game has ended (on its own or by a stop), before any finish.
// Each step has a run and an optional finish. The finishes of the steps that ran are kept and run
// once, in reverse order: when a later step fails (given that step's error) or, once every step
// has run, when the launch ends (given no error). So what a step takes, its own finish gives back,
// and a step placed before another is finished after it.
//
// A subsystem adds its steps in one place, at the end of a phase or next to a named step of the
// same phase, so the order of a launch is read from one list. The plan is generic over the
// launch's context and error so it is tested without the application. A plan is filled once at
// start-up and read afterwards; every launch runs its own copy.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/local_text.h"

namespace launcher_core::launch::steps {

enum class Phase { Check, Prepare, Run, Follow, Exit };

// Where a step goes: at the end of its phase, or just before or after a named step of its phase.
struct Position {
  enum class Kind { PhaseEnd, Before, After };
  Kind kind = Kind::PhaseEnd;
  std::string anchor;

  static Position phase_end() { return {}; }
  static Position before(std::string name) { return {Kind::Before, std::move(name)}; }
  static Position after(std::string name) { return {Kind::After, std::move(name)}; }
};

template <class Ctx, class E>
struct Step {
  std::string name;
  Phase phase = Phase::Prepare;
  // The progress wording while the step runs (the job's step text); none: unchanged.
  std::optional<ShownText> wording;
  // Whether the step takes part in this launch (unset: always). A skipped step neither runs, shows
  // its wording nor keeps its finish.
  std::function<bool(const Ctx&)> applies;
  // The step's work (unset: nothing to do, only a finish); an error ends the launch.
  std::function<Status<E>(Ctx&)> run;
  // Kept once the run succeeded; `failure` is the error of the step that failed later, or null
  // when the launch ended without one.
  std::function<void(Ctx&, const E* failure)> finish;
};

template <class Ctx, class E>
class Plan {
 public:
  using StepT = Step<Ctx, E>;

  // Adds `step` at `at`. An error text, and nothing added, when the step has no name, the name is
  // taken, or the anchor is not a step of the same phase.
  Status<std::string> add(StepT step, const Position& at = {}) {
    if (step.name.empty()) return err(std::string("a launch step needs a name"));
    if (find(step.name) != npos) return err("the launch step \"" + step.name + "\" is there already");
    size_t place = 0;
    if (at.kind == Position::Kind::PhaseEnd) {
      while (place < steps_.size() && steps_[place].phase <= step.phase) ++place;
    } else {
      const size_t anchor = find(at.anchor);
      if (anchor == npos || steps_[anchor].phase != step.phase) {
        return err("no launch step \"" + at.anchor + "\" in the phase of \"" + step.name + "\"");
      }
      place = at.kind == Position::Kind::Before ? anchor : anchor + 1;
    }
    steps_.insert(steps_.begin() + static_cast<std::ptrdiff_t>(place), std::move(step));
    return ok_unit();
  }

  // Puts `step` in the place of the step of the same name (and phase); false when there is none.
  bool replace(StepT step) {
    const size_t at = find(step.name);
    if (at == npos || steps_[at].phase != step.phase) return false;
    steps_[at] = std::move(step);
    return true;
  }

  bool contains(std::string_view name) const { return find(name) != npos; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& s : steps_) out.push_back(s.name);
    return out;
  }
  const std::vector<StepT>& steps() const { return steps_; }

 private:
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t find(std::string_view name) const {
    for (size_t i = 0; i < steps_.size(); ++i) {
      if (steps_[i].name == name) return i;
    }
    return npos;
  }
  std::vector<StepT> steps_;
};

// How long a step's run took, in the order the steps ran (skipped steps have none).
struct StepTime {
  std::string name;
  std::chrono::steady_clock::duration took{};
};

// One launch going through its copy of a plan. Not shared between threads at the same time: the
// launch hands it from the command to its job.
template <class Ctx, class E>
class PlanRun {
 public:
  using StepT = Step<Ctx, E>;
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  // Told the wording of each step that has one, as it starts.
  using Reporter = std::function<void(const ShownText& wording)>;

  explicit PlanRun(const Plan<Ctx, E>& plan, Reporter report = {}) : steps_(plan.steps()), report_(std::move(report)) {}

  // Runs the steps not run yet, up to the end of phase `last`. On the first error the kept
  // finishes run in reverse with it, the launch is over, and the error is returned. Once the
  // launch is over nothing more runs.
  Status<E> run_through(Ctx& ctx, Phase last) {
    while (!over_ && next_ < steps_.size() && steps_[next_].phase <= last) {
      StepT& step = steps_[next_++];
      if (step.applies && !step.applies(ctx)) continue;
      if (report_ && step.wording) report_(*step.wording);
      if (step.run) {
        const auto started = now_();
        auto ran = step.run(ctx);
        times_.push_back(StepTime{step.name, now_() - started});
        if (!ran) {
          E failure = std::move(ran).error();
          unwind(ctx, &failure);
          return err(std::move(failure));
        }
      }
      if (step.finish) kept_.push_back(next_ - 1);
    }
    return ok_unit();
  }

  // The launch ended without an error: the kept finishes run in reverse. Nothing runs twice.
  void end(Ctx& ctx) { unwind(ctx, nullptr); }

  bool over() const { return over_; }

  // The steps that ran so far and how long each took (for the launch's diagnostics).
  const std::vector<StepTime>& times() const { return times_; }
  // The clock the step times are read from (tests give their own).
  void set_clock(Now now) { now_ = std::move(now); }

 private:
  void unwind(Ctx& ctx, const E* failure) {
    if (over_) return;
    over_ = true;
    while (!kept_.empty()) {
      const size_t i = kept_.back();
      kept_.pop_back();
      steps_[i].finish(ctx, failure);
    }
  }

  std::vector<StepT> steps_;
  Reporter report_;
  size_t next_ = 0;
  std::vector<size_t> kept_;
  bool over_ = false;
  std::vector<StepTime> times_;
  Now now_ = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace launcher_core::launch::steps
