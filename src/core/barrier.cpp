#include "core/barrier.h"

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

}  // namespace

std::string new_reference() { return uuid::new_simple().substr(0, 8); }

Fault record_fault(std::string_view target, std::string_view place, std::exception_ptr error) {
  Fault fault{new_reference(), redact::redact(text_of(std::move(error)))};
  log::error(target, "操作异常结束",
             {{"place", std::string(place)}, {"reference", fault.reference}, {"error", fault.what}});
  return fault;
}

}  // namespace launcher_core::barrier
