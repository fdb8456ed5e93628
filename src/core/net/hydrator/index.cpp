#include "core/net/hydrator/index.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "core/fs/sha1.h"
#include "core/fs/stage.h"
#include "core/net/ascii.h"

namespace launcher_core::net::hydrator {

namespace fsys = std::filesystem;

namespace {

constexpr const char* kPrepare =
    "PRAGMA journal_mode = WAL;\n"
    "             CREATE TABLE IF NOT EXISTS files (\n"
    "                 path TEXT PRIMARY KEY,\n"
    "                 sha1 TEXT NOT NULL,\n"
    "                 size INTEGER NOT NULL,\n"
    "                 mtime_ms INTEGER NOT NULL\n"
    "             );\n"
    "             CREATE INDEX IF NOT EXISTS idx_files_sha1 ON files(sha1);";

constexpr const char* kUpsert =
    "INSERT INTO files (path, sha1, size, mtime_ms)\n"
    "             VALUES (?1, ?2, ?3, ?4)\n"
    "             ON CONFLICT(path) DO UPDATE SET\n"
    "               sha1 = excluded.sha1,\n"
    "               size = excluded.size,\n"
    "               mtime_ms = excluded.mtime_ms";

constexpr const char* kSelect = "SELECT path, size, mtime_ms FROM files WHERE sha1 = ?1 LIMIT 8";
// Only the row as it was read: a row recorded again meanwhile is left alone.
constexpr const char* kDeleteRow = "DELETE FROM files WHERE path = ?1 AND sha1 = ?2 AND size = ?3 AND mtime_ms = ?4";
constexpr const char* kRefreshRow =
    "UPDATE files SET size = ?5, mtime_ms = ?6 WHERE path = ?1 AND sha1 = ?2 AND size = ?3 AND mtime_ms = ?4";

// A use of one of the index's kept statements: bindings are cleared and the statement reset when
// the use ends, so the next one starts clean.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  explicit Statement(sqlite3_stmt* s) : stmt(s) {}
  ~Statement() {
    if (stmt) {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt != nullptr; }
  void text(int i, const std::string& v) { sqlite3_bind_text(stmt, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
  void integer(int i, int64_t v) { sqlite3_bind_int64(stmt, i, v); }
};

struct Row {
  std::string path;
  int64_t size = 0;
  int64_t mtime_ms = 0;
};

bool regular_file(const fsys::path& p, struct stat& st) {
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<int64_t> file_mtime_ms(const fsys::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const int64_t ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return std::max<int64_t>(ms, 0);
}

FileHashIndex::FileHashIndex(std::optional<fsys::path> db_path, fsys::path game_dir)
    : db_path_(std::move(db_path)), game_dir_(std::move(game_dir)) {}

FileHashIndex::~FileHashIndex() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  if (db_) sqlite3_close(db_);
}

sqlite3_stmt* FileHashIndex::statement_locked(const char* sql) {
  if (auto it = statements_.find(sql); it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

sqlite3* FileHashIndex::open_locked() {
  if (db_) return db_;
  if (!db_path_) return nullptr;
  std::error_code ec;
  if (db_path_->has_parent_path()) fsys::create_directories(db_path_->parent_path(), ec);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path_->c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 2000);
  (void)sqlite3_exec(db, kPrepare, nullptr, nullptr, nullptr);
  // The index is a cache: a record lost to a power cut only costs a download, so a commit does not
  // wait for the disk (with the write-ahead log the file stays consistent either way). Waiting
  // made every finished file of a batch queue behind one disk flush.
  (void)sqlite3_exec(db, "PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
  db_ = db;
  return db_;
}

std::vector<fsys::path> FileHashIndex::lookup(const std::string& sha1, std::optional<uint64_t> expected_size,
                                              const std::function<bool()>& stopping) {
  std::vector<fsys::path> hits;
  if (!db_path_) return hits;
  std::vector<Row> rows;
  {
    std::lock_guard lock(db_mu_);
    if (!open_locked()) return hits;
    Statement select(statement_locked(kSelect));
    if (!select) return hits;
    select.text(1, sha1);
    while (sqlite3_step(select.stmt) == SQLITE_ROW) {
      if (sqlite3_column_type(select.stmt, 0) != SQLITE_TEXT || sqlite3_column_type(select.stmt, 1) != SQLITE_INTEGER) continue;
      Row r;
      r.path = reinterpret_cast<const char*>(sqlite3_column_text(select.stmt, 0));
      r.size = sqlite3_column_int64(select.stmt, 1);
      r.mtime_ms = sqlite3_column_int64(select.stmt, 2);
      rows.push_back(std::move(r));
    }
  }
  // The files are looked at (and a changed one hashed again) without the lock: other downloads
  // record and look up meanwhile.
  std::vector<const Row*> stale;
  std::vector<std::pair<const Row*, Row>> refreshed;
  for (const Row& r : rows) {
    if (stopping && stopping()) break;
    struct stat st {};
    if (!regular_file(r.path, st)) {
      stale.push_back(&r);
      continue;
    }
    if (expected_size && (r.size < 0 || static_cast<uint64_t>(r.size) != *expected_size)) continue;
    const auto mtime = file_mtime_ms(r.path).value_or(0);
    if (static_cast<int64_t>(st.st_size) != r.size || mtime != r.mtime_ms) {
      // Changed since it was recorded: offered only when it still holds the recorded content.
      auto digest = fs::sha1_file(r.path, stopping);
      if (!digest && digest.error() == std::errc::operation_canceled) break;
      if (!digest || !fs::same_digest(*digest, sha1)) {
        stale.push_back(&r);
        continue;
      }
      refreshed.emplace_back(&r, Row{r.path, static_cast<int64_t>(st.st_size), mtime});
    }
    hits.emplace_back(r.path);
  }
  if (stale.empty() && refreshed.empty()) return hits;
  std::lock_guard lock(db_mu_);
  auto bind_row = [&](Statement& st, const Row& r) {
    st.text(1, r.path);
    st.text(2, sha1);
    st.integer(3, r.size);
    st.integer(4, r.mtime_ms);
  };
  for (const Row* r : stale) {
    Statement del(statement_locked(kDeleteRow));
    if (!del) break;
    bind_row(del, *r);
    (void)sqlite3_step(del.stmt);
  }
  for (const auto& [old, now] : refreshed) {
    Statement up(statement_locked(kRefreshRow));
    if (!up) break;
    bind_row(up, *old);
    up.integer(5, now.size);
    up.integer(6, now.mtime_ms);
    (void)sqlite3_step(up.stmt);
  }
  return hits;
}

void FileHashIndex::record(const fsys::path& reached, const std::string& sha1, uint64_t size) {
  if (!db_path_) return;
  // A file reached through a held stage folder is kept by its real path; a descriptor's path is
  // dead once the hold ends and is never kept.
  const fsys::path path = fs::named_path(reached);
  if (fs::is_descriptor_path(path)) return;
  auto mtime = file_mtime_ms(reached);
  if (!mtime) return;
  const int64_t capped = static_cast<int64_t>(std::min<uint64_t>(size, std::numeric_limits<int64_t>::max()));
  std::lock_guard lock(db_mu_);
  if (!open_locked()) return;
  Statement up(statement_locked(kUpsert));
  if (!up) return;
  up.text(1, path.string());
  up.text(2, ascii_lower(sha1));
  up.integer(3, capped);
  up.integer(4, *mtime);
  (void)sqlite3_step(up.stmt);
}

fsys::path FileHashIndex::game_dir() const {
  std::shared_lock lock(game_dir_mu_);
  return game_dir_;
}

void FileHashIndex::set_game_dir(fsys::path dir) {
  std::unique_lock lock(game_dir_mu_);
  game_dir_ = std::move(dir);
}

std::vector<fsys::path> FileHashIndex::reuse_roots() const {
  std::shared_lock lock(roots_mu_);
  return roots_;
}

void FileHashIndex::set_local_reuse_roots(std::vector<fsys::path> roots) {
  std::unique_lock lock(roots_mu_);
  roots_ = std::move(roots);
}

}  // namespace launcher_core::net::hydrator
