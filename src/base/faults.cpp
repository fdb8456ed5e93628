/*
 * Gives faults a short reference and a log line, and lets test builds make chosen steps throw. A
 * place is armed in either of two ways, through the in-process set or through the environment, and
 * step_fault_point checks both. Without ORVI_TEST_SEAMS the arming calls and the check do nothing.
 */
#include "base/faults.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>

#include "base/log.h"
#include "base/uuid.h"

namespace launcher_core::barrier {
namespace {

#ifdef ORVI_TEST_SEAMS
std::mutex armed_mu;  // guards: armed_steps
// The transparent comparator lets find take a string_view without building a string.
std::set<std::string, std::less<>> armed_steps;

// Whether ORVI_TEST_STEP_FAULTS ("place,place") names the place: how a test arms a step of the
// program it runs as a child process.
bool named_by_environment(std::string_view place) {
  const char* named = std::getenv("ORVI_TEST_STEP_FAULTS");
  if (named == nullptr) return false;
  std::string_view rest(named);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    // Names must match whole. With "load,save", the first pass compares "load" and drops five
    // characters; the second finds no comma, so substr takes the rest, "save".
    if (rest.substr(0, comma) == place) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}
#endif

}  // namespace

std::string new_reference() { return uuid::new_simple().substr(0, 8); }

std::string exception_text(std::exception_ptr error) {
  try {
    // Rethrowing a null pointer is undefined, so null skips to the fallback text.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "未知异常";
}

std::string log_fault(std::string_view target, std::string_view place, std::string_view what) {
  std::string reference = new_reference();
  log::error(target, "操作异常结束",
             {{"place", std::string(place)}, {"reference", reference}, {"error", std::string(what)}});
  return reference;
}

void arm_step_fault(std::string_view place) {
#ifdef ORVI_TEST_SEAMS
  std::lock_guard lock(armed_mu);
  armed_steps.emplace(place);
#else
  (void)place;
#endif
}

void disarm_step_faults() {
#ifdef ORVI_TEST_SEAMS
  std::lock_guard lock(armed_mu);
  armed_steps.clear();
#endif
}

void step_fault_point(std::string_view place) {
#ifdef ORVI_TEST_SEAMS
  bool armed = false;
  {
    // The lock covers just the lookup and is released before the throw.
    std::lock_guard lock(armed_mu);
    armed = armed_steps.find(place) != armed_steps.end();
  }
  if (armed || named_by_environment(place)) throw std::runtime_error("step fault");
#else
  (void)place;
#endif
}

}  // namespace launcher_core::barrier
