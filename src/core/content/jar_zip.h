// Reading mod jars without trusting them: an archive opened from a regular file (never a FIFO or
// a device, so opening cannot block) or from bytes held in memory, entries found by their exact
// stored name (raw bytes, letter case kept), and an entry read whole only when it fits a cap: its
// declared size is checked before anything is read, the bytes actually read are counted against
// it, and the CRC-32 is checked at the entry's end. A reader that may inflate only so much in all
// reads against an `InflateBudget`, which every read charges with what it inflated, whether the
// read ended well or not (a wrong CRC is found only once the whole entry is inflated). Nothing here
// throws or writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace launcher_core::content {

inline constexpr uint64_t kJarMetadataCap = 2 * 1024 * 1024;  // one metadata file of a jar
inline constexpr uint64_t kNestedJarCap = 16 * 1024 * 1024;   // one jar carried inside a jar

// What a reader may still inflate, over many reads.
class InflateBudget {
 public:
  explicit InflateBudget(uint64_t total) : total_(total) {}
  uint64_t left() const { return spent_ >= total_ ? 0 : total_ - spent_; }
  uint64_t spent() const { return spent_; }
  void charge(uint64_t bytes) { spent_ = bytes > UINT64_MAX - spent_ ? UINT64_MAX : spent_ + bytes; }

 private:
  uint64_t total_;
  uint64_t spent_ = 0;
};

class JarArchive {
 public:
  // None when the path is not a regular file (links followed) or not a readable zip archive.
  static std::optional<JarArchive> open_file(const std::filesystem::path& path);
  // None when the bytes are not a readable zip archive. The archive keeps the bytes.
  static std::optional<JarArchive> open_bytes(std::string bytes);

  // The whole entry of exactly this name when its declared size and the bytes read are at most
  // `cap`, the bytes read equal the declared size and the CRC matches; else none.
  std::optional<std::string> read_entry(std::string_view name, uint64_t cap) const;
  // The same within what is left of `budget` as well (an entry declaring more is not inflated at
  // all), charging it with every byte inflated, the read ending well or not.
  std::optional<std::string> read_entry(std::string_view name, uint64_t cap, InflateBudget& budget) const;

  // The entries in central-directory order: `raw` is the stored name (what read_entry takes),
  // `text` the name as UTF-8 (the raw bytes when they are valid UTF-8, else decoded from code
  // page 437). Entries without a readable name are left out.
  struct EntryName {
    std::string raw;
    std::string text;
  };
  std::vector<EntryName> entry_names() const;

 private:
  struct Closer {
    void operator()(zip* z) const;
  };
  std::optional<std::string> read_counted(std::string_view name, uint64_t cap, uint64_t& inflated) const;

  std::unique_ptr<std::string> bytes_;  // what an archive in memory reads from
  std::unique_ptr<zip, Closer> zip_;
};

}  // namespace launcher_core::content
