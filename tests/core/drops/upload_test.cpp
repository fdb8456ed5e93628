// Files uploaded from the browser page: pieces appended in order into one folder per batch, names
// kept to one safe segment, at most 64 files and the drop's byte budget, and a batch used once.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/drops/unpack_folder.h"
#include "core/drops/upload.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
namespace dr = launcher_core::drops;

namespace {

// Deletes at once, on the caller's thread.
const dr::FolderDeleter kDeleteNow = [](const stdfs::path& dir) { dr::delete_unpack_folder(dir); };

std::string read_all(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(DropUpload, PiecesBecomeFilesInOrderAndTheBatchIsUsedOnce) {
  orvi_test::TempDir tmp;
  dr::DropUploads uploads;
  auto batch = uploads.begin(tmp.path() / "drops", kDeleteNow);
  ASSERT_TRUE(batch);
  ASSERT_TRUE(uploads.append(*batch, 0, "a.jar", 0, "abc"));
  ASSERT_TRUE(uploads.append(*batch, 0, "a.jar", 3, "def"));
  // The same name twice stays two files; an empty file is a file.
  ASSERT_TRUE(uploads.append(*batch, 1, "a.jar", 0, "x"));
  ASSERT_TRUE(uploads.append(*batch, 2, "empty.zip", 0, ""));
  auto finished = uploads.finish(*batch, kDeleteNow);
  ASSERT_TRUE(finished);
  const auto& paths = finished->paths;
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(read_all(paths[0]), "abcdef");
  EXPECT_EQ(paths[0].filename(), "a.jar");
  EXPECT_EQ(read_all(paths[1]), "x");
  EXPECT_TRUE(stdfs::exists(paths[2]));
  EXPECT_EQ(paths[0].parent_path().parent_path(), tmp.path() / "drops" / *batch);
  EXPECT_EQ(finished->folder.path(), tmp.path() / "drops" / *batch);
  // The files go with the last hold on the batch's folder.
  EXPECT_TRUE(stdfs::exists(tmp.path() / "drops" / *batch));
  { auto last = std::move(finished->folder); }
  EXPECT_FALSE(stdfs::exists(tmp.path() / "drops" / *batch));
  auto again = uploads.finish(*batch);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().status, 404u);
  EXPECT_FALSE(uploads.append(*batch, 3, "b.jar", 0, "late"));
}

TEST(DropUpload, RefusesBadNamesGapsTooManyFilesAndTheBudget) {
  orvi_test::TempDir tmp;
  dr::DropUploads uploads(10);
  auto batch = uploads.begin(tmp.path(), kDeleteNow);
  ASSERT_TRUE(batch);
  struct Case {
    uint32_t index;
    std::string name;
    uint64_t offset;
    std::string bytes;
    unsigned status;
  };
  const Case cases[] = {
      {0, "../evil.jar", 0, "x", 400}, {0, "a/b.jar", 0, "x", 400}, {0, "", 0, "x", 400},
      {0, "a.jar", 5, "x", 409},        // a file starts at 0
      {64, "a.jar", 0, "x", 413},       // 64 files at most
      {0, "a.jar", 0, "0123456789x", 413},  // the byte budget
  };
  for (const auto& c : cases) {
    auto r = uploads.append(*batch, c.index, c.name, c.offset, c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().status, c.status) << c.name << " " << c.offset;
  }
  ASSERT_TRUE(uploads.append(*batch, 0, "a.jar", 0, "12345"));
  EXPECT_EQ(uploads.append(*batch, 0, "a.jar", 4, "x").error().status, 409u);   // overlaps
  EXPECT_EQ(uploads.append(*batch, 0, "b.jar", 5, "x").error().status, 409u);   // another name
  EXPECT_EQ(uploads.append(*batch, 1, "c.jar", 0, "123456").error().status, 413u);  // 11 bytes in all
  EXPECT_EQ(uploads.append("0123456789abcdef0123456789abcdef", 0, "a.jar", 0, "x").error().status, 404u);
}

TEST(DropUpload, TheNinthBatchForgetsTheOldest) {
  orvi_test::TempDir tmp;
  dr::DropUploads uploads;
  std::vector<std::string> ids;
  // The forgotten folder goes through the deleter it is given (the launcher's stops on a quit).
  std::vector<stdfs::path> handed;
  const dr::FolderDeleter recorded = [&](const stdfs::path& dir) {
    handed.push_back(dir);
    kDeleteNow(dir);
  };
  for (int i = 0; i < 9; ++i) ids.push_back(uploads.begin(tmp.path(), recorded).value());
  EXPECT_EQ(handed, std::vector<stdfs::path>{tmp.path() / ids[0]});
  EXPECT_FALSE(stdfs::exists(tmp.path() / ids[0]));
  EXPECT_FALSE(uploads.append(ids[0], 0, "a.jar", 0, "x"));
  EXPECT_TRUE(uploads.append(ids[8], 0, "a.jar", 0, "x"));
}

// The steps of one batch run in the order they were posted, whatever order the pool runs its
// tasks in (run straight on the pool, the second piece would come first and be refused), and
// "done" comes after the last piece; a lane whose steps are done starts afresh.
TEST(DropUpload, LanesKeepEachBatchsStepsInOrder) {
  orvi_test::TempDir tmp;
  dr::DropUploads uploads;
  dr::UploadLanes lanes;
  std::vector<std::function<void()>> pool;
  const launcher_core::Spawner spawn = [&](std::function<void()> task) { pool.push_back(std::move(task)); };
  const std::string a = uploads.begin(tmp.path(), kDeleteNow).value(), b = uploads.begin(tmp.path(), kDeleteNow).value();
  std::vector<unsigned> refused;
  std::map<std::string, std::string> finished;
  auto piece = [&](const std::string& batch, uint64_t offset, std::string bytes) {
    lanes.post(spawn, batch, [&, batch, offset, bytes] {
      auto r = uploads.append(batch, 0, "a.jar", offset, bytes);
      if (!r) refused.push_back(r.error().status);
    });
  };
  auto done = [&](const std::string& batch) {
    lanes.post(spawn, batch, [&, batch] {
      auto done = uploads.finish(batch, kDeleteNow);
      ASSERT_TRUE(done);
      ASSERT_EQ(done->paths.size(), 1u);
      finished[batch] = read_all(done->paths.front());
    });
  };
  piece(a, 0, "ab");
  piece(b, 0, "xy");
  piece(a, 2, "cd");
  piece(a, 4, "ef");
  done(a);
  done(b);
  ASSERT_EQ(pool.size(), 2u);  // one task per batch takes its steps in turn
  for (auto it = pool.rbegin(); it != pool.rend(); ++it) (*it)();
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(finished, (std::map<std::string, std::string>{{a, "abcdef"}, {b, "xy"}}));

  lanes.post(spawn, a, [] {});
  EXPECT_EQ(pool.size(), 3u);
  // Without a spawner the step runs at once.
  bool ran = false;
  lanes.post(nullptr, b, [&] { ran = true; });
  EXPECT_TRUE(ran);
}
