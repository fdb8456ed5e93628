// What this launcher is making in folders that other work may fill too (a world unpacking into a
// saves folder shared through a link, a processor's outputs staged beside the shared libraries):
// before such an entry is made, its path is recorded in the data folder (one small file a path,
// written through to the disk), and the record goes once the entry is in place or removed. One
// launcher runs on a data folder at a time, so every record a start finds is work an earlier run
// was cut off in: the start takes those entries at once, while what it cannot tell as its own
// (another launcher's, or an earlier version's) waits for the age rule of fs/set_aside.h.
//
// The records are read once, when the ledger is made at start, before anything of this run is
// noted; the entries they name are checked by their callers for the name form their work gives,
// so a damaged record never names anything else for removal. A record that cannot be written is
// logged and the work goes on unrecorded (it is then taken by the age rule).
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace launcher_core::fs {

class OwnWork {
 public:
  // The ledger in `records` (made when the first note is written).
  explicit OwnWork(std::filesystem::path records);
  OwnWork(const OwnWork&) = delete;
  OwnWork& operator=(const OwnWork&) = delete;

  // One noted entry: `settle` drops its record once the entry is in place or gone; a note never
  // settled (its work cut off, a removal stopped) stays for the next start.
  class Note {
   public:
    Note() = default;
    Note(Note&& other) noexcept;
    Note& operator=(Note&& other) noexcept;
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;
    ~Note() = default;
    void settle();

   private:
    friend class OwnWork;
    std::filesystem::path record_;
  };

  // Records `entry` before it is made. A ledger of none (`own` null) records nothing.
  static Note note(OwnWork* own, const std::filesystem::path& entry);

  // The entries earlier runs recorded and never settled, as they named them.
  std::vector<std::filesystem::path> earlier() const;
  // Drops the earlier run's record of `entry` once the start has taken it (or nothing is there).
  void forget_earlier(const std::filesystem::path& entry);

 private:
  struct Earlier {
    std::filesystem::path entry;
    std::filesystem::path record;
  };
  std::filesystem::path records_;
  mutable std::mutex mutex_;  // guards earlier_
  std::vector<Earlier> earlier_;
};

}  // namespace launcher_core::fs
