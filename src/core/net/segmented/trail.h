// The trailing digest of a fresh segmented download: while the segments come in, the file's SHA-1
// is taken in offset order on the blocking pool, following the written prefix of the range that
// holds the next byte (a range's writer stores its bytes in order; a range cut off another is a
// range of its own, with its own file). Once the last byte is in, the assembly then reads only
// what the digest has not reached yet. Each range the digest has passed is also copied onto the
// first range's file at its offset and its own file removed, so the assembly appends only the
// rest (and a big file's cached pages are not freed all at once at the end). An attempt that
// stops records the first range as covering that joined prefix, so the sidecar keeps its format
// and a resume finds every file as it says. Any doubt (a segment file rewritten, a range cut
// below what was hashed, a file that cannot be read) gives the digest up, and the assembly hashes
// the whole file as before; what was joined stays joined.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "core/fs/sha1.h"
#include "core/net/download/hooks.h"
#include "core/net/segmented/plan.h"

namespace launcher_core::net::segmented {

// A running digest that has consumed exactly the file's first `bytes` bytes.
struct HashedPrefix {
  fs::Sha1 sha;
  uint64_t bytes = 0;
};

struct TrailResult {
  std::optional<HashedPrefix> hashed;  // none after a doubt
  uint64_t joined = 0;                 // the first range's file holds the file's first bytes (0: none copied)
};

class TrailDigest : public std::enable_shared_from_this<TrailDigest> {
 public:
  TrailDigest(std::filesystem::path target, std::shared_ptr<const SegmentTable> table, uint64_t total,
              download::Poster pool);
  ~TrailDigest();

  // Bytes may have reached a segment file (any thread): the digest goes on on the blocking pool.
  void poke();
  // A segment file no longer holds what the digest may have read: the digest is given up.
  void doubt() { doubt_.store(true); }
  // Stops the digest without waiting (its pass ends within one chunk).
  void stop() { stopped_.store(true); }
  // Blocking: stops the digest, waits for a running turn to end and hands it over (no digest
  // after a doubt or on a second call). The first range's file is cut to exactly `joined` bytes.
  TrailResult finish();

 private:
  void pump();
  bool step();  // hashes one chunk when one is there
  void join_passed();  // moves the ranges hashed through onto the first range's file

  const std::filesystem::path target_;
  const std::shared_ptr<const SegmentTable> table_;
  const uint64_t total_;
  const download::Poster pool_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> doubt_{false};
  std::mutex mu_;  // guards: running_ (a turn is queued or running)
  bool running_ = false;
  std::mutex work_mu_;  // guards: everything below (held by a turn while it works, and by `finish`)
  bool finished_ = false;
  fs::Sha1 sha_;
  uint64_t hashed_ = 0;
  SegmentPtr seg_;
  int fd_ = -1;
  int base_fd_ = -1;        // the first range's file, open for the copies once its worker left it
  uint64_t joined_ = 0;     // bytes of the file the first range's file holds
  bool join_broken_ = false;
  std::unique_ptr<char[]> buf_;
};

}  // namespace launcher_core::net::segmented
