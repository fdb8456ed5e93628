// The local file-hash index: a small SQLite database ("hydrator-index.sqlite", beside
// "network-profiles.json") that remembers the path, SHA-1, size and modification time of every
// file the download engine verified and put in place, so that a later download of the same
// content can be filled from the local copy. It is a cache: every failure in it is swallowed and
// only means fewer hits. A recorded path whose size or modification time changed since it was
// recorded is hashed again before it is offered, and its row is dropped when the content differs.
// One connection with its statements prepared once serves every thread; files are looked at and
// hashed outside its lock, so a long re-hash never holds up the records of other downloads.
//
// Also the engine-wide reuse roots: the game directory and the linked folders of other launchers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace launcher_core::net::hydrator {

class FileHashIndex {
 public:
  // `db_path` none: the index is absent (lookups answer nothing, records are skipped).
  FileHashIndex(std::optional<std::filesystem::path> db_path, std::filesystem::path game_dir);
  ~FileHashIndex();
  FileHashIndex(const FileHashIndex&) = delete;
  FileHashIndex& operator=(const FileHashIndex&) = delete;

  const std::optional<std::filesystem::path>& db_path() const { return db_path_; }

  // Blocking. At most 8 existing regular files recorded with this SHA-1 (as given, not case-folded)
  // whose recorded size matches `expected_size` when given; rows of missing files are removed.
  // `stopping` ends the look at the files (and the hash of a changed one) with what was found.
  std::vector<std::filesystem::path> lookup(const std::string& sha1, std::optional<uint64_t> expected_size,
                                            const std::function<bool()>& stopping = {});
  // Blocking. Inserts or replaces the row of `path` (SHA-1 stored in lower case).
  void record(const std::filesystem::path& path, const std::string& sha1, uint64_t size);

  std::filesystem::path game_dir() const;
  void set_game_dir(std::filesystem::path dir);
  std::vector<std::filesystem::path> reuse_roots() const;
  void set_local_reuse_roots(std::vector<std::filesystem::path> roots);

 private:
  sqlite3* open_locked();
  // The kept statement of `sql` (one of this file's constants), prepared on first use; none when
  // it cannot be prepared. Called with `db_mu_` held and the database open.
  sqlite3_stmt* statement_locked(const char* sql);

  const std::optional<std::filesystem::path> db_path_;
  std::mutex db_mu_;  // guards: db_, statements_ (and every statement run on them)
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
  mutable std::shared_mutex game_dir_mu_;  // guards: game_dir_
  std::filesystem::path game_dir_;
  mutable std::shared_mutex roots_mu_;  // guards: roots_
  std::vector<std::filesystem::path> roots_;
};

// The file's last-write time in milliseconds since 1970 (0 before), or none when it cannot be read.
std::optional<int64_t> file_mtime_ms(const std::filesystem::path& path);

}  // namespace launcher_core::net::hydrator
