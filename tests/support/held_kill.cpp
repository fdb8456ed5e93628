/*
 * Ends the program at a chosen moment, but only after its job has reached the saved history. env()
 * must be in the program's environment at its start; kill_once_saved() then watches the file,
 * opens the gate and waits for the end.
 */
#include "support/held_kill.h"

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace orvi_test {

namespace {

bool history_holds(const std::filesystem::path& file, std::string_view job_id) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  // Parsed without exceptions: a half-written file gives a value that is no object, and the caller
  // polls again.
  const auto history = nlohmann::json::parse(read_file(file), nullptr, false);
  if (!history.is_object() || !history.contains("jobs") || !history["jobs"].is_array()) return false;
  for (const auto& stored : history["jobs"]) {
    if (stored.is_object() && stored.contains("job") && stored["job"].value("id", "") == job_id) return true;
  }
  return false;
}

}  // namespace

HeldKill::HeldKill(const std::filesystem::path& folder, std::string moment)
    : moment_(std::move(moment)), gate_(folder / ("kill-gate-" + moment_)) {}

RunningLauncher::Env HeldKill::env() const {
  return {{"ORVI_TEST_KILL_AT", moment_}, {"ORVI_TEST_KILL_GATE", gate_.path().string()}};
}

bool HeldKill::kill_once_saved(RunningLauncher& launcher, std::string_view job_id, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::filesystem::path history = launcher.data_dir() / "jobs-history.json";
  // The history is saved in the background by the program's writer thread.
  if (!comes_within([&] { return history_holds(history, job_id); }, timeout)) return false;
  // The steps share one deadline: of 10 s, a history that took 3 s leaves 7 s for the gate.
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  // The gate comes after the history check, as opening it sooner could end the program before the
  // row is saved.
  return gate_.open_when_waited(left()) && launcher.ended_within(left());
}

}  // namespace orvi_test
