// The diagnostic bundle (`launcher_core::launch::diagnostics`): one zip built in memory from a
// launch record, to be handed to someone who helps. Entries, in this order: "record.json" (a
// summary of the record with its diagnosis), "game.log" (the last 2 MiB of output) and
// "crash-report.txt" (the first 4 MiB of the copied crash report), the last two only when the
// record has them. Every text passes redact_for_bundle: credentials masked, chat lines dropped,
// the game directory, the home folder and a quick-play server address replaced by placeholders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/launch/record/store.h"

namespace launcher_core::launch::diagnostics {

// The redaction of every text that goes into a bundle.
std::string redact_for_bundle(std::string_view text, const std::optional<std::filesystem::path>& game_dir,
                              const std::optional<std::filesystem::path>& home, const std::optional<std::string>& server);

// The zip's bytes; nothing is written to disk.
Result<std::string, record::RecordIoError> build_diagnostic_bundle(const std::filesystem::path& game_dir,
                                                                   std::string_view record_id,
                                                                   const std::optional<std::filesystem::path>& home,
                                                                   std::string_view launcher_version = "0.7.0");

}  // namespace launcher_core::launch::diagnostics
