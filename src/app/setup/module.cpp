/*
 * Turns the module list into what the start-up runs on: the merged own-file names, one step a
 * module, and a run order worked out from the needs. order_setup_steps checks the names, then
 * places the steps one at a time; when none can be placed, describe_loop words the error.
 */
#include "app/setup/module.h"

#include <algorithm>
#include <map>

namespace launcher_app {

OwnFiles own_files_of(std::span<const Module> modules) {
  OwnFiles out;
  for (const auto& m : modules) out.add(m.own_files);
  return out;
}

// Step i belongs to module i: run_setup finds a step's module again by its position here, so a
// module with a null setup still gets its step.
std::vector<SetupStep> setup_steps_of(std::span<const Module> modules) {
  std::vector<SetupStep> steps;
  for (const Module& m : modules) {
    steps.push_back(SetupStep{m.name, m.needs, m.setup});
  }
  return steps;
}

namespace {

// A loop among the steps not yet placed: from any of them, follow an unplaced need until a step
// comes round again. Every unplaced step has one, or it would have been placed.
bool needs_all(const SetupStep& s) {
  return std::find(s.needs.begin(), s.needs.end(), kEveryOtherStep) != s.needs.end();
}

std::string describe_loop(std::span<const SetupStep> steps, const std::vector<bool>& placed,
                          const std::map<std::string_view, size_t>& index) {
  size_t at = 0;
  while (placed[at]) ++at;
  std::vector<size_t> path;
  std::vector<bool> seen(steps.size(), false);
  while (!seen[at]) {
    seen[at] = true;
    path.push_back(at);
    const size_t from = at;
    for (std::string_view need : steps[from].needs) {
      if (need == kEveryOtherStep) {
        for (size_t j = 0; j < steps.size() && at == from; ++j) {
          if (!placed[j] && j != from && !needs_all(steps[j])) at = j;
        }
      } else if (!placed[index.at(need)]) {
        at = index.at(need);
      }
      if (at != from) break;
    }
  }
  std::string text;
  bool in_loop = false;
  for (size_t i : path) {
    // The walk may enter the loop from outside, so the steps before it are dropped: with a needing
    // b, b needing c and c needing b, it stops at b and the text is "b -> c -> b".
    in_loop = in_loop || i == at;
    if (in_loop) text += std::string(steps[i].name) + " -> ";
  }
  return text + std::string(steps[at].name);
}

}  // namespace

// The pointers returned point into `steps`, which must outlive them.
launcher_core::Result<std::vector<const SetupStep*>, std::string> order_setup_steps(std::span<const SetupStep> steps) {
  std::map<std::string_view, size_t> index;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!index.emplace(steps[i].name, i).second)
      return launcher_core::err("setup step \"" + std::string(steps[i].name) + "\" is declared more than once");
  }
  for (const SetupStep& s : steps) {
    for (std::string_view need : s.needs) {
      // Unknown names stop here, so the index.at calls below always find their step.
      if (need != kEveryOtherStep && !index.contains(need))
        return launcher_core::err("setup step \"" + std::string(s.name) + "\" needs \"" + std::string(need) +
                                  "\", which no module provides");
    }
  }
  std::vector<bool> placed(steps.size(), false);
  std::vector<const SetupStep*> order;
  // Each pass places one step or fails: given a needing c, then b, then c, the order is b, c, a.
  while (order.size() < steps.size()) {
    bool progressed = false;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (placed[i]) continue;
      bool ready = true;
      for (std::string_view need : steps[i].needs) {
        if (need == kEveryOtherStep) {
          // Steps that need "*" do not wait for one another here, or two of them would block each
          // other for good.
          for (size_t j = 0; j < steps.size(); ++j) ready = ready && (placed[j] || j == i || needs_all(steps[j]));
        } else {
          ready = ready && placed[index.at(need)];
        }
      }
      if (!ready) continue;
      placed[i] = true;
      order.push_back(&steps[i]);
      progressed = true;
      break;  // the earliest ready step first, then look again from the start
    }
    if (!progressed)
      return launcher_core::err("setup steps need each other in a loop: " + describe_loop(steps, placed, index));
  }
  return order;
}

}  // namespace launcher_app
