// The exception barrier: runs a piece of work and turns anything it throws into a `Fault` value,
// so the thread that runs it (the command dispatcher's) goes on. A fault carries a short random
// reference; the log gets one error line with the place, the reference and the exception's text,
// redacted. The code below the barrier reports its failures as values; the barrier only catches
// what escaped that rule, and never retries or hides it.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.h"

namespace launcher_core::barrier {

struct Fault {
  std::string reference;  // 8 lowercase hexadecimal digits, also written in the log line
  std::string what;       // the exception's text, redacted; "未知异常" for a non-standard one
};

// A fresh reference: 8 lowercase hexadecimal digits from the system's random source.
std::string new_reference();

// The fault of `error`, logged at error level ("操作异常结束") under `target` with the fields
// `place`, `reference` and `error` (redacted).
Fault record_fault(std::string_view target, std::string_view place, std::exception_ptr error);

// The value of `fn`, or the recorded fault of whatever it threw. A `void` function gives Unit.
template <class F>
auto guard(std::string_view target, std::string_view place, F&& fn) {
  using R = std::invoke_result_t<F>;
  using T = std::conditional_t<std::is_void_v<R>, Unit, R>;
  using Out = Result<T, Fault>;
  try {
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(fn)();
      return Out(Unit{});
    } else {
      return Out(std::forward<F>(fn)());
    }
  } catch (...) {
    return Out(err(record_fault(target, place, std::current_exception())));
  }
}

}  // namespace launcher_core::barrier
