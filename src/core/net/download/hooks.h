// The seams of the download engine: where blocking file work runs (and how the threads of a
// batch's present stage start), how long the engine really waits when it wants to back off, how
// the temporary files are written, and the optional paths the engine plugs in (local reuse, the
// hash-index record, the small-file lane and the segmented path). A context without
// hooks gets the defaults: the engine's own blocking pool, waits as asked, the system's file
// calls, and none of the optional paths.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/asio.h"
#include "base/result.h"
#include "core/jobs/cancel.h"
#include "core/net/download/records.h"

namespace launcher_core::net::download {

// Runs a function on some thread (the blocking pool).
using Poster = std::function<void(std::function<void()>)>;

// The file calls of the temporary files, so that tests can inject failures (a full disk).
class DiskIo {
 public:
  virtual ~DiskIo() = default;
  // Opens for writing: created or truncated, or (append) opened at its end without creating it.
  virtual Result<int, std::error_code> open_write(const std::filesystem::path& path, bool append);
  // One write call; the count written.
  virtual Result<size_t, std::error_code> write(int fd, const char* data, size_t size);
  virtual void close(int fd);
};

class Runner;
struct SegmentedCall;
struct LaneCall;

struct EngineHooks {
  Poster blocking;  // none: the engine's own pool
  // Maps a wait the engine wants (back-off, retry-after) to the wait it makes; tests record the
  // asked durations and shorten them. None: waits as asked.
  std::function<std::chrono::milliseconds(std::chrono::milliseconds)> wait;
  std::shared_ptr<DiskIo> disk;  // none: the system's calls
  // Fills the target from an identical local file (runs on the blocking pool); the size placed,
  // or none. Tried for items with a SHA-1 when the settings allow local reuse.
  std::function<std::optional<uint64_t>(const DownloadItem&, const jobs::CancelToken&)> local_reuse;
  // Records a verified target under its SHA-1 (the local file-hash index; blocking pool).
  std::function<void(const std::filesystem::path&, const std::string& sha1, uint64_t size)> record_hash;
  // The small-file lane: none declines (the stream path takes the file).
  std::function<boost::asio::awaitable<std::optional<AttemptOutcome>>(Runner&, const LaneCall&)> small_file_lane;
  // The segmented path for large files; none: never segmented.
  std::function<boost::asio::awaitable<SegmentedOutcome>(Runner&, const SegmentedCall&)> segmented;
};

// The engine's own paths: the segmented download and the small-file lane (blocking pool, waits
// and disk calls as without hooks; local reuse and hash records through the network state).
EngineHooks standard_engine_hooks();

// The hooks of a context, or the standard ones.
const EngineHooks& hooks_of(const DownloadContext& ctx);
DiskIo& disk_of(const EngineHooks& hooks);

}  // namespace launcher_core::net::download
