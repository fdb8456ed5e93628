// The local file-hash index on a real SQLite file, and local reuse before a download: the
// candidates and their order, a hard link from the content store, a copy (never a link) from a
// linked launcher folder, an index hit, and a corrupted candidate that is refused.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>

#include "core/net/download/fixture.h"
#include "core/net/hydrator/index.h"
#include "core/net/hydrator/reuse.h"

using namespace dl_test;
using namespace launcher_core::net::hydrator;
using orvi_test::file_bytes;
using orvi_test::sha1_hex;

namespace {

void write_file(const stdfs::path& p, const std::string& bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string read_all(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Rows {
  std::vector<std::tuple<std::string, std::string, int64_t>> rows;
  explicit Rows(const stdfs::path& db_path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT path, sha1, size FROM files ORDER BY path", -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW)
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                        reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_int64(st, 2));
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
};

ino_t inode_of(const stdfs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_ino;
}

}  // namespace

TEST(FileHashIndex, RecordsLooksUpAndForgetsFilesThatAreGoneOrChanged) {
  orvi_test::TempDir tmp;
  const stdfs::path db = tmp.path() / "data" / "hydrator-index.sqlite";
  FileHashIndex index(db, tmp.path() / "game");
  const std::string body = file_bytes(5000);
  const std::string sha = sha1_hex(body);
  std::string upper = sha;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  const stdfs::path fine = tmp.path() / "a" / "fine.bin", gone = tmp.path() / "a" / "gone.bin", other = tmp.path() / "a" / "other.bin";
  const stdfs::path edited = tmp.path() / "a" / "edited.bin", touched = tmp.path() / "a" / "touched.bin";
  for (const auto& p : {fine, gone, other, edited, touched}) write_file(p, body);
  index.record(fine, "0000", 1);
  index.record(fine, upper, body.size());  // the second record wins, lower-cased
  index.record(gone, sha, body.size());
  index.record(other, sha, body.size() + 1);
  index.record(edited, sha, body.size());
  index.record(touched, sha, body.size());
  stdfs::remove(gone);
  write_file(edited, file_bytes(5000, 2));  // same size, other content, newer time
  struct utimbuf later {1900000000, 1900000000};
  ::utime(touched.c_str(), &later);  // only the time moved

  EXPECT_TRUE(index.lookup(upper, body.size()).empty());  // looked up as given
  auto hits = index.lookup(sha, body.size());
  std::sort(hits.begin(), hits.end());
  EXPECT_EQ(hits, (std::vector<stdfs::path>{fine, touched}));
  Rows rows(db);
  std::vector<std::string> paths;
  for (const auto& [path, digest, size] : rows.rows) {
    paths.push_back(stdfs::path(path).filename().string());
    EXPECT_EQ(digest, sha);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"fine.bin", "other.bin", "touched.bin"}));

  // No folder for the database: lookups and records do nothing, without failing.
  FileHashIndex absent(std::nullopt, tmp.path() / "game");
  absent.record(fine, sha, body.size());
  EXPECT_TRUE(absent.lookup(sha, std::nullopt).empty());
  write_file(tmp.path() / "blocked", "x");
  FileHashIndex unusable(tmp.path() / "blocked" / "hydrator-index.sqlite", tmp.path());
  unusable.record(fine, sha, body.size());
  EXPECT_TRUE(unusable.lookup(sha, std::nullopt).empty());
}

// A stop during the hash of a changed file ends the look with that file unoffered, and its row
// stays: a stop is no proof that the file changed.
TEST(FileHashIndex, AStopDuringTheHashOfAChangedFileKeepsItsRow) {
  orvi_test::TempDir tmp;
  const stdfs::path db = tmp.path() / "data" / "hydrator-index.sqlite";
  FileHashIndex index(db, tmp.path() / "game");
  const std::string body = file_bytes(5000);
  const std::string sha = sha1_hex(body);
  const stdfs::path touched = tmp.path() / "a" / "touched.bin";
  write_file(touched, body);
  index.record(touched, sha, body.size());
  struct utimbuf later {1900000000, 1900000000};
  ::utime(touched.c_str(), &later);

  int asked = 0;
  EXPECT_TRUE(index.lookup(sha, body.size(), [&asked] { return ++asked > 1; }).empty());
  EXPECT_EQ(asked, 2);  // before the row, then at the hash's first piece
  EXPECT_EQ(Rows(db).rows.size(), 1u);
  EXPECT_EQ(index.lookup(sha, body.size()), std::vector<stdfs::path>{touched});
}

TEST(LocalReuse, CandidatesComeInTheirOrder) {
  orvi_test::TempDir tmp;
  const stdfs::path game = tmp.path() / "game", linked = tmp.path() / "other";
  // The official launcher's folder on Linux: the home folder's ".minecraft".
  const char* saved_home = std::getenv("HOME");
  const std::string home_before = saved_home ? saved_home : "";
  ::unsetenv("APPDATA");
  ::setenv("HOME", (tmp.path() / "home").c_str(), 1);
  const stdfs::path official = tmp.path() / "home" / ".minecraft";
  FileHashIndex index(tmp.path() / "idx.sqlite", game);
  index.set_local_reuse_roots({linked});
  const std::string sha = "ABCDEF0123456789abcdef0123456789abcdef01";
  DownloadItem lib;
  lib.path = game / "libraries" / "a" / "b.jar";
  lib.sha1 = sha;
  const stdfs::path store = game / ".qorn-store" / "objects" / "ab" / "abcdef0123456789abcdef0123456789abcdef01";
  EXPECT_EQ(reuse_candidates(index, lib),
            (std::vector<ReuseCandidate>{{store, true},
                                         {linked / "libraries" / "a" / "b.jar", false},
                                         {official / "libraries" / "a" / "b.jar", false}}));
  DownloadItem mod = lib;
  mod.path = game / "instances" / "x" / "mods" / "b.jar";
  EXPECT_EQ(reuse_candidates(index, mod), (std::vector<ReuseCandidate>{{store, true}}));
  EXPECT_TRUE(target_in_shared_folder(lib.path, game));
  EXPECT_FALSE(target_in_shared_folder(mod.path, game));
  mod.sha1 = "abc";
  EXPECT_TRUE(reuse_candidates(index, mod).empty());
  // The official folder is no candidate when it is the game folder itself.
  ::setenv("HOME", tmp.path().c_str(), 1);
  FileHashIndex in_official(tmp.path() / "idx2.sqlite", tmp.path() / ".minecraft");
  DownloadItem own = lib;
  own.path = tmp.path() / ".minecraft" / "libraries" / "a" / "b.jar";
  EXPECT_EQ(reuse_candidates(in_official, own).size(), 1u);
  if (saved_home) ::setenv("HOME", home_before.c_str(), 1);
  else ::unsetenv("HOME");
}

TEST(LocalReuse, AStoreObjectIsHardLinkedWithNoRequest) {
  Engine e;
  const std::string body = file_bytes(70000, 4);
  const std::string sha = sha1_hex(body);
  const stdfs::path store = e.target(".qorn-store/objects/" + sha.substr(0, 2) + "/" + sha);
  write_file(store, body);
  e.server.route("/libraries/x.jar", orvi_test::serve_file(body));
  auto item = e.item("/libraries/x.jar", body);
  auto r = e.run({item});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->reused_files, 1u);
  EXPECT_EQ(r->reused_bytes, body.size());
  EXPECT_TRUE(e.server.requests().empty());
  EXPECT_EQ(inode_of(item.path), inode_of(store));
  EXPECT_EQ(e.net->telemetry().reused_files.load(), 1u);
}

TEST(LocalReuse, AFileOfALinkedFolderIsCopiedAndAnIndexHitIsUsed) {
  Engine e;
  const std::string body = file_bytes(90000, 5);
  const stdfs::path linked = e.tmp.path() / "other-launcher";
  write_file(linked / "libraries" / "y.jar", body);
  e.net->hash_index().set_local_reuse_roots({linked});
  auto item = e.item("/libraries/y.jar", body);
  auto r = e.run({item});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(read_all(item.path), body);
  EXPECT_NE(inode_of(item.path), inode_of(linked / "libraries" / "y.jar"));

  // A file the index remembers fills another target (a copy: the target is in an instance).
  e.net->hash_index().record(item.path, *item.sha1, body.size());
  auto elsewhere = e.item("/instances/i/mods/y.jar", body);
  ASSERT_TRUE(e.run({elsewhere}).ok());
  EXPECT_EQ(read_all(elsewhere.path), body);
  EXPECT_NE(inode_of(elsewhere.path), inode_of(item.path));
  EXPECT_TRUE(e.server.requests().empty());
}

TEST(LocalReuse, ACorruptedCandidateIsRefusedAndTheFileDownloaded) {
  Engine e;
  const std::string body = file_bytes(60000, 6);
  const std::string sha = sha1_hex(body);
  const stdfs::path store = e.target(".qorn-store/objects/" + sha.substr(0, 2) + "/" + sha);
  std::string damaged = body;
  damaged[100] ^= 1;
  write_file(store, damaged);
  e.server.route("/libraries/z.jar", orvi_test::serve_file(body));
  auto item = e.item("/libraries/z.jar", body);
  auto r = e.run({item});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->reused_files, 0u);
  EXPECT_EQ(e.server.count("/libraries/z.jar"), 1u);
  EXPECT_EQ(read_all(item.path), body);
  EXPECT_EQ(read_all(store), damaged);
  // The downloaded file is now in the index under its SHA-1.
  EXPECT_EQ(e.net->hash_index().lookup(sha, body.size()), std::vector<stdfs::path>{item.path});
}
