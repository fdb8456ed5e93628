// Reading zip archives that come from outside (dropped files, bundles, world archives) without
// trusting them. An archive is opened only when it is a regular file, without ever waiting (a FIFO
// or a device answers at once); entry names are the stored bytes, taken as UTF-8 when valid and
// otherwise decoded as code page 437, with backslashes turned into '/'; link entries are told by
// their Unix mode; every read counts its own bytes, so an entry that unpacks to more than it
// declares, or more than the caller's budget, stops at once; the CRC is checked at each entry's
// end. Blocking: callers run it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "base/result.h"

struct zip;

namespace launcher_core::content::archives {

// The most entries an archive from outside may declare.
inline constexpr uint64_t kMaxArchiveEntries = 200'000;
// The most bytes one install or unpacking writes in all.
inline constexpr uint64_t kMaxUnpackedBytes = 4'294'967'296ull;

// The code page 437 reading of bytes (every byte has a character).
std::string decode_cp437(std::string_view raw);
// A stored entry name as text: UTF-8 when valid, else code page 437.
std::string decode_entry_name(std::string_view raw);
// The decoded name with every backslash turned into '/'.
std::string normalize_entry_name(std::string_view raw);

struct ZipOpenError {
  enum class Kind {
    Io,         // the file cannot be opened or is not a regular file
    NotZip,     // not a readable zip archive (also multi-disk archives)
  };
  Kind kind;
  std::error_code io;  // Io
  std::string text;    // the reader's or the system's description
};

// Why streaming an entry stopped.
struct EntryReadError {
  enum class Kind {
    Open,      // the reader refused the entry (encrypted, unknown method, damaged header)
    Read,      // a read error, a checksum or size mismatch at the end
    TooLarge,  // more bytes than the entry declares, or than the budget allows
    Sink,      // the sink refused the bytes (its own error is the caller's)
  };
  Kind kind;
  std::string text;
};

struct ZipEntry {
  std::string raw;    // the stored name bytes
  std::string name;   // decoded and normalised
  uint64_t size = 0;  // declared uncompressed size
  bool is_link = false;
  bool is_folder = false;  // the raw name ends with '/' or '\'
};

class ZipReader {
 public:
  // Opens a regular file (following links, never waiting on a special file). Below a live hold
  // (fs/holds.h) it is reached from the hold without following any link (fs/beneath.h).
  static Result<ZipReader, ZipOpenError> open(const std::filesystem::path& path);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // The count the central directory declares.
  uint64_t count() const { return count_; }
  // Entry `index` (names and sizes from the central directory; nothing is unpacked).
  const ZipEntry& entry(uint64_t index);
  // The first entry, in directory order, of exactly this normalised name.
  std::optional<uint64_t> find(std::string_view name);
  // Opens the entry without reading its data: a refusal gives its text.
  std::optional<std::string> check_open(uint64_t index);

  // Streams the entry's data through `buffer_size` chunks into `sink`, which answers false to
  // stop (Sink). More than the declared size, or more than `budget` bytes, stops before the
  // chunk that crosses it is handed over (TooLarge). Returns the bytes handed over.
  Result<uint64_t, EntryReadError> stream(uint64_t index, uint64_t budget, size_t buffer_size,
                                          const std::function<bool(std::string_view)>& sink);
  // The whole entry when it declares at most `limit` bytes; none when absent, larger or damaged.
  std::optional<std::string> read(std::string_view name, uint64_t limit);

 private:
  explicit ZipReader(zip* archive, uint64_t count);
  void load(uint64_t index);

  zip* archive_ = nullptr;
  uint64_t count_ = 0;
  std::vector<std::optional<ZipEntry>> entries_;
  std::optional<std::unordered_map<std::string, uint64_t>> by_name_;
};

// Writes entry `index` to `target` (its parent created, a file there truncated; a link there is
// not followed), at most `budget` bytes, which is lowered by what was written. A write failure
// is Sink with the system's text in `io`.
struct ExtractError {
  EntryReadError read;
  std::error_code io;  // creating or writing the file
};
Result<uint64_t, ExtractError> extract_entry_to_file(ZipReader& archive, uint64_t index,
                                                     const std::filesystem::path& target, uint64_t& budget,
                                                     size_t buffer_size);

}  // namespace launcher_core::content::archives
