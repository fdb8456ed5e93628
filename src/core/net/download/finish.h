// The steps that end one downloaded file: verify a streamed `.part` and move it onto its target,
// or write a body verified in memory and move it onto its target. Both take the target's
// finishing lock and then disk-writer permits (the queue and active gauges of the telemetry count
// them), feed the disk-latency average, and record a target with a known SHA-1 in the hash index.
// A verification that rejects the file removes the temporary file and leaves any earlier target
// untouched.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/asio.h"
#include "core/net/download/records.h"
#include "core/net/download/runner.h"
#include "core/net/download/verify.h"
#include "core/net/telemetry_recorder.h"

namespace launcher_core::net::download {

// The target's finishing lock and the disk-writer permits of one heavy disk step.
struct DiskTurn {
  Permit lock;
  Permit writers;
  telemetry::ScopedCount active;
};
// None when cancelled while waiting (the gauges are as they were before).
boost::asio::awaitable<std::optional<DiskTurn>> take_disk_turn(Runner& run, EngineServices& net,
                                                              const std::filesystem::path& target);

// `verify_downloaded_file` on the blocking pool as one step ("download-verify"): a check whose task
// fails itself (it threw, or the pool dropped it) answers Unreadable with that failure's text, so
// the caller keeps the file and tries again as for a file it could not read.
boost::asio::awaitable<VerifyOutcome> verify_on_pool(Runner& run, const std::filesystem::path& file,
                                                     const DownloadItem& item,
                                                     const std::optional<std::string>& streamed_sha1);

// (Parameters are references: the caller keeps them alive while it awaits.)
boost::asio::awaitable<AttemptOutcome> finish_streamed_file(Runner& run, const std::optional<std::string>& streamed_sha1,
                                                           const std::filesystem::path& part, EngineServices* net,
                                                           const DownloadItem& item);

// Takes the body out of `body`.
boost::asio::awaitable<AttemptOutcome> write_and_finish_body(Runner& run, const std::filesystem::path& part,
                                                            std::string& body, EngineServices* net,
                                                            const DownloadItem& item);

// Records a verified target with a known SHA-1 in the hash index (the hook's, else the network
// state's). Blocking.
void record_hash(Runner& run, EngineServices* net, const DownloadItem& item, uint64_t length);

// Removes a temporary file with retries; a failure is only logged.
boost::asio::awaitable<void> remove_temp_file(Runner& run, const std::filesystem::path& path);

}  // namespace launcher_core::net::download
