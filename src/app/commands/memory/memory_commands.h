// The memory commands of the system tools: the memory bar's figures, the memory check before a
// launch, the memory-hungry programs with a window, and the elevated memory trim.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/error.h"
#include "base/result.h"
#include "core/json/json.h"

namespace launcher_app::commands::memory {

struct MemoryCleanResult {
  uint32_t freed_mb = 0;
  uint32_t available_mb = 0;
  bool operator==(const MemoryCleanResult&) const = default;
};
ORVI_JSON_RECORD(MemoryCleanResult, "MemoryCleanResult",
                 ORVI_FIELD(freed_mb, "freedMb",
                            launcher_core::json::doc(" 腾出了多少（整理后的「可用」减去整理前的，没变多时为 0）")),
                 ORVI_FIELD(available_mb, "availableMb", launcher_core::json::doc(" 整理后的「可用」")))
constexpr std::string_view orvi_registry_module(const MemoryCleanResult*) { return "launcher_app_lib::system"; }

// How the elevated run ended before an exit code was known, or its exit code.
struct ElevatedRun {
  enum class Kind { Exited, Cancelled, Failed, Timeout };
  Kind kind = Kind::Exited;
  int exit_code = 0;
  std::string failure;  // Failed: the cause as text
};

// Starts `exe --clean-memory` through pkexec and waits up to 120 seconds, or until `stopping` (the
// quit) answers true, which ends it as Cancelled. pkexec's 126 (the player dismissed the prompt)
// is Cancelled; its 127 (not authorised, or no agent) is Failed.
ElevatedRun run_elevated_trim(const std::string& exe, const std::function<bool()>& stopping = {});

// The command's answer for an outcome and the available memory before and after.
launcher_core::Result<MemoryCleanResult, AppError> memory_clean_answer(const ElevatedRun& run, uint64_t before,
                                                                       std::optional<uint64_t> after);

}  // namespace launcher_app::commands::memory
