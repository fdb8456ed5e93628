// One file step of an install run in the job's work (unpacking the natives, copying the legacy
// assets, reading an installer or taking files out of it, reading a processor's main class): a
// step that fails itself (it threw) is `Io` without a path, the thrown text kept as its cause. The
// step writes no line of its own; the install's failure is reported as any other.
#pragma once

#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "base/log.h"
#include "core/barrier.h"
#include "core/install/error.h"

namespace launcher_core::install {

// `fn` gives a Result<T, InstallError>; so does the step.
template <class F>
std::invoke_result_t<F&> file_step(std::string_view place, F&& fn) {
  using R = std::invoke_result_t<F&>;
  auto ran = barrier::step(place, log::Level::Debug, "launcher_core::install", {}, fn);
  if (!ran) return R(err(InstallError::io_error({}, std::make_error_code(std::errc::io_error), ran.error().what)));
  return std::move(ran).value();
}

}  // namespace launcher_core::install
