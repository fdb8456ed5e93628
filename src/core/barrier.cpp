#include "core/barrier.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>

#include "base/log.h"
#include "base/uuid.h"
#include "core/redact.h"

namespace launcher_core::barrier {
namespace {

std::string text_of(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "未知异常";
}

#ifdef ORVI_TEST_SEAMS
std::mutex armed_mu;  // guards: armed_steps
std::set<std::string, std::less<>> armed_steps;

// Whether ORVI_TEST_STEP_FAULTS ("place,place") names the place: how a test arms a step of the
// program it runs as a child process.
bool named_by_environment(std::string_view place) {
  const char* named = std::getenv("ORVI_TEST_STEP_FAULTS");
  if (named == nullptr) return false;
  std::string_view rest(named);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    if (rest.substr(0, comma) == place) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}
#endif

}  // namespace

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
    std::lock_guard lock(armed_mu);
    armed = armed_steps.find(place) != armed_steps.end();
  }
  if (armed || named_by_environment(place)) throw std::runtime_error("step fault");
#else
  (void)place;
#endif
}

std::string new_reference() { return uuid::new_simple().substr(0, 8); }

Fault record_fault(std::string_view target, std::string_view place, std::exception_ptr error) {
  Fault fault{new_reference(), redact::redact(text_of(std::move(error)))};
  log::error(target, "操作异常结束",
             {{"place", std::string(place)}, {"reference", fault.reference}, {"error", fault.what}});
  return fault;
}

Fault record_step_fault(log::Level level, std::string_view target, std::string_view message,
                        std::exception_ptr error) {
  Fault fault{new_reference(), redact::redact(text_of(std::move(error)))};
  if (!message.empty()) log::write(level, target, message, {{"error", fault.what}, {"reference", fault.reference}});
  return fault;
}

Fault record_dropped_step(log::Level level, std::string_view target, std::string_view message) {
  return record_step_fault(level, target, message, std::make_exception_ptr(std::runtime_error(std::string(kDroppedWork))));
}

}  // namespace launcher_core::barrier
