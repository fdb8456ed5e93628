/*
 * Turns the rows of another app's SQLite database into `ForeignInstance` records. The connection
 * is opened and limited first, then the base folder and the table layout are looked up, and only
 * then are the rows read. Rows are first copied into plain structs, and a database error in that
 * pass gives up the whole list. A second pass checks each row against the disk and skips just the
 * rows that do not fit. The connection and statement wrappers release their handles on every
 * return path.
 */
#include "core/linked/modrinth_app.h"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <system_error>

#include "base/log.h"
#include "core/fs/json_read.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::linked {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kModrinthTarget = "launcher_core::external::modrinth_app";
constexpr size_t kModrinthMaxRows = 10000;

struct ModrinthRow {
  std::string path, name;
  std::optional<std::string> game_version, loader, loader_version;
};

struct ModrinthDb {
  // SQLite usually hands out a handle even when opening fails, so the destructor closes it
  // whenever it is set. Statements must be finalised before this runs, which holds because they
  // are declared later or in inner scopes.
  sqlite3* db = nullptr;
  ~ModrinthDb() {
    if (db) sqlite3_close(db);
  }
};

struct ModrinthStmt {
  sqlite3_stmt* st = nullptr;
  ~ModrinthStmt() {
    if (st) sqlite3_finalize(st);
  }
};

// With a connection the text is SQLite's latest error and `fallback` is ignored, so call this
// before any further call on that connection. Pass null for problems SQLite knows nothing about.
void modrinth_warn(sqlite3* db, std::string_view fallback = {}) {
  const std::string what = db ? sqlite3_errmsg(db) : std::string(fallback);
  log::warn(kModrinthTarget, "读不了 Modrinth App 的实例清单", {{"error", what}});
}

bool modrinth_table_exists(sqlite3* db, const char* name) {
  ModrinthStmt s;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &s.st, nullptr) != SQLITE_OK)
    return false;
  // `SQLITE_STATIC` makes no copy: `name` has to outlive the statement. The callers pass literals.
  sqlite3_bind_text(s.st, 1, name, -1, SQLITE_STATIC);
  return sqlite3_step(s.st) == SQLITE_ROW;
}

std::optional<std::string> modrinth_text(sqlite3_stmt* st, int col) {
  // The type is tested before the text is fetched, because fetching would convert a number to
  // text. NULL and numbers therefore give nullopt, while an empty text gives an empty string.
  if (sqlite3_column_type(st, col) != SQLITE_TEXT) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, col)));
}

stdfs::path modrinth_base(sqlite3* db, const stdfs::path& database) {
  if (!modrinth_table_exists(db, "settings")) return database.parent_path();
  ModrinthStmt s;
  if (sqlite3_prepare_v2(db, "SELECT custom_dir FROM settings LIMIT 1", -1, &s.st, nullptr) != SQLITE_OK)
    return database.parent_path();
  if (sqlite3_step(s.st) != SQLITE_ROW) return database.parent_path();
  auto dir = modrinth_text(s.st, 0);
  // Trimming only decides whether the setting is blank; the folder is used exactly as stored. With
  // the database at `/a/app.db`, a setting of two spaces leads to `/a/profiles`.
  if (!dir || !text::is_valid_utf8(*dir) || text::trim(*dir).empty()) return database.parent_path();
  return stdfs::path(*dir);
}

// Loader words match without regard to ASCII case, so "NeoForge" becomes "neoforge". An unknown
// word or a missing version gives no loader, and the instance is still listed.
std::optional<instance::LoaderRef> modrinth_loader(const ModrinthRow& row) {
  if (!row.loader || !row.loader_version || row.loader_version->empty()) return std::nullopt;
  std::string word = *row.loader;
  for (auto& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  using K = instance::LoaderKind;
  std::optional<K> kind;
  if (word == "neoforge") kind = K::NeoForge;
  else if (word == "fabric") kind = K::Fabric;
  else if (word == "forge") kind = K::Forge;
  else if (word == "quilt") kind = K::Quilt;
  if (!kind) return std::nullopt;
  return instance::LoaderRef{*kind, *row.loader_version};
}

}  // namespace

std::vector<ForeignInstance> read_modrinth_app_instances(const stdfs::path& database) {
  std::error_code ec;
  if (!stdfs::is_regular_file(database, ec)) return {};
  ModrinthDb conn;
  if (sqlite3_open_v2(database.c_str(), &conn.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    modrinth_warn(conn.db, "open");
    return {};
  }
  if (sqlite3_busy_timeout(conn.db, 2000) != SQLITE_OK) {
    modrinth_warn(conn.db);
    return {};
  }
  // The other app's file is outside input: no schema-defined functions or views run for us.
  sqlite3_db_config(conn.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(conn.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);

  const stdfs::path profiles = modrinth_base(conn.db, database) / "profiles";
  const char* query = nullptr;
  // Both queries return the same five columns in the same order, since the loop below reads them
  // by position. The left join keeps instances without a content set; their game version is NULL,
  // so the second pass drops them.
  if (modrinth_table_exists(conn.db, "instances") && modrinth_table_exists(conn.db, "instance_content_sets")) {
    query = "SELECT i.path, i.name, s.game_version, s.loader, s.loader_version\n"
            "         FROM instances i LEFT JOIN instance_content_sets s ON s.id = i.applied_content_set_id";
  } else if (modrinth_table_exists(conn.db, "profiles")) {
    query = "SELECT path, name, game_version, mod_loader, mod_loader_version FROM profiles";
  } else {
    return {};
  }
  std::vector<ModrinthRow> rows;
  {
    // The inner scope finalises the statement, and so ends its read of the database, before the
    // slower folder checks begin.
    ModrinthStmt s;
    if (sqlite3_prepare_v2(conn.db, query, -1, &s.st, nullptr) != SQLITE_OK) {
      modrinth_warn(conn.db);
      return {};
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
      // The test comes after a successful step, so `rc` is still `SQLITE_ROW` on leaving. With
      // 10,001 rows the first 10,000 are kept, and the check after the loop must accept that value
      // as well as `SQLITE_DONE`.
      if (rows.size() == kModrinthMaxRows) break;
      ModrinthRow row;
      auto path = modrinth_text(s.st, 0);
      auto name = modrinth_text(s.st, 1);
      if (!path || !name) {
        modrinth_warn(nullptr, "path or name is not text");
        return {};
      }
      row.path = std::move(*path);
      row.name = std::move(*name);
      row.game_version = modrinth_text(s.st, 2);
      row.loader = modrinth_text(s.st, 3);
      row.loader_version = modrinth_text(s.st, 4);
      rows.push_back(std::move(row));
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      modrinth_warn(conn.db);
      return {};
    }
  }

  std::vector<ForeignInstance> out;
  for (auto& row : rows) {
    // Checked before the join, because an absolute path on the right of `/` would replace
    // `profiles` altogether.
    if (!text::is_valid_utf8(row.path) || !paths::push_safe_segment(row.path)) continue;
    const stdfs::path dir = profiles / row.path;
    if (!stdfs::is_directory(dir, ec)) continue;
    if (!row.game_version || row.game_version->empty()) continue;
    ForeignInstance f;
    // A blank or undecodable name falls back to the folder name, which has passed the UTF-8 test
    // by now.
    f.name = text::is_valid_utf8(row.name) && !text::trim(row.name).empty() ? row.name : row.path;
    f.game_version = *row.game_version;
    f.dir = dir;
    f.game_dir = dir;
    f.loader = modrinth_loader(row);
    f.launcher = external::Launcher::ModrinthApp;
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace launcher_core::linked
