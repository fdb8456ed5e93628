/*
 * Turns a captured exception into a Fault and logs it. The text is redacted before it is either
 * logged or stored, so both carry the same wording.
 */
#include "core/barrier.h"

#include <stdexcept>

#include "base/log.h"
#include "core/redact.h"

namespace launcher_core::barrier {

Fault record_fault(std::string_view target, std::string_view place, std::exception_ptr error) {
  std::string what = redact::redact(exception_text(std::move(error)));
  std::string reference = log_fault(target, place, what);
  return Fault{std::move(reference), std::move(what)};
}

Fault record_step_fault(log::Level level, std::string_view target, std::string_view message,
                        std::exception_ptr error) {
  // The reference is made even when the message is empty, so a caller that reports the failure
  // itself still has one.
  Fault fault{new_reference(), redact::redact(exception_text(std::move(error)))};
  if (!message.empty()) log::write(level, target, message, {{"error", fault.what}, {"reference", fault.reference}});
  return fault;
}

Fault record_dropped_step(log::Level level, std::string_view target, std::string_view message) {
  // Wrapping the text in an exception that is never thrown sends dropped work down the same path
  // as a real throw.
  return record_step_fault(level, target, message, std::make_exception_ptr(std::runtime_error(std::string(kDroppedWork))));
}

}  // namespace launcher_core::barrier
