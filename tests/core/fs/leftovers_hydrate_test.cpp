// Download leftovers (which names, which folders, which ages; a start-up sweep that fails itself
// ends silently), the staged outputs of killed installer processors (the launcher's own, by its
// ledger, and another's, by their age), and placing a file from an identical local copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "app/log_capture.h"
#include "core/barrier.h"
#include "core/fs/hydrate.h"
#include "core/fs/leftovers.h"
#include "core/fs/own_work.h"
#include "fakes/download_routes.h"
#include "support/temp_dir.h"

using namespace launcher_core;
using namespace launcher_core::fs;
namespace fsys = std::filesystem;

namespace {
void aged(const fsys::path& p, const std::string& content, int64_t age_secs, const ManualClock& clock) {
  fsys::create_directories(p.parent_path());
  orvi_test::write_file(p, content);
  const time_t t = static_cast<time_t>(clock.now_unix_ms() / 1000 - age_secs);
  utimbuf times{t, t};
  ::utime(p.c_str(), &times);
}
}  // namespace

TEST(DownloadLeftovers, NamesFoldersAndAges) {
  for (auto [name, is] : std::vector<std::pair<std::string, bool>>{
           {"a.jar.part", true}, {"a.part.meta", true}, {"a.jar.part.s12", true}, {"a.jar.part.s", false},
           {"a.jar.part.s1x", false}, {"a.jar", false}, {"part", false}})
    EXPECT_EQ(is_download_leftover(name), is) << name;

  orvi_test::TempDir g;
  ManualClock clock;
  const int64_t day = 86400;
  aged(g / "libraries/x.jar.part", "12345", 25 * 3600, clock);        // old enough
  aged(g / "libraries/y.jar.part", "1", 23 * 3600, clock);            // too young
  aged(g / "screenshots/z.jar.part", "1", 4 * day, clock);            // a folder never entered
  aged(g / "top.part.meta", "123", 4 * day, clock);                   // files in the game folder count
  aged(g / "versions/1/2/3/4/5/6/7/deep.part", "1", 4 * day, clock);  // eight levels below: found
  aged(g / "versions/1/2/3/4/5/6/7/8/deeper.part", "1", 4 * day, clock);
  auto counted = clean_download_leftovers(g.path(), day, false, clock);
  EXPECT_EQ(counted.files, 3u);
  EXPECT_EQ(counted.bytes, 9u);
#ifdef ORVI_TEST_SEAMS
  {
    // A sweep that fails itself (it threw) ends silently and removes nothing.
    orvi_test::LogCapture logs;
    barrier::arm_step_fault("orphan-sweep");
    EXPECT_EQ(orphan_segment_sweep(g.path(), [](auto) { return true; }, clock).files, 0u);
    barrier::disarm_step_faults();
    EXPECT_TRUE(fsys::exists(g / "top.part.meta"));
    EXPECT_TRUE(logs.records().empty());
  }
#endif
  auto removed = orphan_segment_sweep(g.path(), [](std::chrono::milliseconds d) { return d == std::chrono::seconds(15); }, clock);
  EXPECT_EQ(removed.files, 2u);  // 72 hours: not the 25-hour one
  EXPECT_TRUE(fsys::exists(g / "libraries/x.jar.part"));
  EXPECT_FALSE(fsys::exists(g / "top.part.meta"));
  EXPECT_EQ(orphan_segment_sweep(g.path(), [](auto) { return false; }, clock).files, 0u);  // stopped first
}

TEST(HydrateFromLocal, PlacesTheFirstIdenticalCandidate) {
  orvi_test::TempDir tmp;
  const std::string body = orvi_test::file_bytes(10000);
  std::string sha = orvi_test::sha1_hex(body);
  for (auto& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string differs = body;
  differs[5000] ^= 1;
  orvi_test::write_file(tmp / "a/differs.bin", differs);
  orvi_test::write_file(tmp / "b/same.bin", body);
  const fsys::path target = tmp / "game/libs/t.bin";
  std::vector<HydrateCandidate> candidates{{target, true}, {tmp / "missing", true}, {tmp / "a/differs.bin", true},
                                           {tmp / "b/same.bin", true}};
  auto placed = hydrate_from_local(target, sha, body.size(), candidates, true, {});
  EXPECT_TRUE(placed.placed);
  EXPECT_EQ(placed.size, body.size());
  EXPECT_EQ(orvi_test::read_file(target), body);
  struct stat a {}, b {};
  ::stat(target.c_str(), &a);
  ::stat((tmp / "b/same.bin").c_str(), &b);
  EXPECT_EQ(a.st_ino, b.st_ino);  // linked, not copied

  const fsys::path copy = tmp / "game/libs/c.bin";
  EXPECT_TRUE(hydrate_from_local(copy, sha, std::nullopt, {{tmp / "b/same.bin", false}}, true, {}).placed);
  ::stat(copy.c_str(), &a);
  EXPECT_NE(a.st_ino, b.st_ino);  // copied
  EXPECT_FALSE(hydrate_from_local(tmp / "n.bin", sha, std::nullopt, {{tmp / "b/same.bin", true}}, true,
                                  [] { return true; }).placed);
  EXPECT_FALSE(hydrate_from_local(tmp / "n.bin", sha, std::nullopt, {}, true, {}).placed);
  EXPECT_FALSE(fsys::exists(tmp / "n.bin"));
}

// What a killed installer processor staged beside a library: only that name, only one older than
// this start, never behind a link.
TEST(StagedOutputs, TheKilledProcessorsFilesGoAndNothingElse) {
  const std::string hex(32, 'a');
  for (auto [name, is] : std::vector<std::pair<std::string, bool>>{
           {".forge-1.0.jar." + hex + ".tmp.jar", true},   {".client.txt." + hex + ".tmp.txt", true},
           {".forge-1.0.jar." + hex + ".tmp", false},      {".forge-1.0.jar." + hex + ".tmp.zip", false},
           {"forge-1.0.jar." + hex + ".tmp.jar", false},   {".forge.jar.ABC.tmp.jar", false},
           {".jar." + hex + ".tmp.jar", false},            {"forge-1.0.jar", false}})
    EXPECT_EQ(is_staged_output_name(name), is) << name;

  orvi_test::TempDir g, outside;
  ManualClock clock;
  const std::string staged = ".forge-1.0-universal.jar." + hex + ".tmp.jar";
  const fsys::path deep = g / "libraries/net/minecraftforge/forge/1.0";
  aged(deep / staged, "half", 3600, clock);
  aged(deep / "forge-1.0-universal.jar", "whole", 3600, clock);
  aged(g / "libraries/b" / staged, "this run's", -5, clock);                // written since the start
  aged(outside / staged, "keep", 3600, clock);
  fsys::create_directory_symlink(outside.path(), g / "libraries/linked");
  const auto now = static_cast<int64_t>(clock.now_unix_ms());
  EXPECT_EQ(sweep_staged_outputs(g / "libraries", 32, now), 1u);
  EXPECT_FALSE(fsys::exists(deep / staged));
  EXPECT_TRUE(fsys::exists(deep / "forge-1.0-universal.jar"));
  EXPECT_TRUE(fsys::exists(g / "libraries/b" / staged));
  EXPECT_TRUE(fsys::exists(outside / staged));
  // Depth 0: only the folder itself.
  aged(g / "versions/1.20.1" / (".1.20.1.jar." + hex + ".tmp.jar"), "half", 3600, clock);
  EXPECT_EQ(sweep_staged_outputs(g / "versions", 0, now), 0u);
  EXPECT_EQ(sweep_staged_outputs(g / "versions", 1, now), 1u);
}

// A folder a killed processor was writing whole (the libraries it extracts), staged at the top of
// the game folder as earlier versions did: the sweep of that folder takes it whole, and only it.
TEST(StagedOutputs, TheKilledProcessorsStagedFolderGoesWhole) {
  const std::string hex(32, 'b');
  orvi_test::TempDir g, outside;
  ManualClock clock;
  const auto aged_folder = [&](const fsys::path& dir, int64_t age_secs) {
    aged(dir / "net/x/1.0/x-1.0.jar", "half", age_secs, clock);
    const time_t t = static_cast<time_t>(clock.now_unix_ms() / 1000 - age_secs);
    const utimbuf times{t, t};
    ::utime(dir.c_str(), &times);  // a folder's time, set once its files are in
  };
  const fsys::path killed = g / (".libraries." + hex + ".tmp");
  const fsys::path running = g / (".versions." + hex + ".tmp");
  aged_folder(killed, 3600);
  aged_folder(running, -5);  // made since the start: a running install's
  aged(g / "libraries/net/x/1.0/x-1.0.jar", "whole", 3600, clock);
  aged(outside / "keep.txt", "keep", 3600, clock);
  fsys::create_directory_symlink(outside.path(), killed / "net/out");
  aged(g / ("." + hex + ".tmp") / "f", "not a staged name", 3600, clock);
  EXPECT_EQ(sweep_staged_outputs(g.path(), 0, static_cast<int64_t>(clock.now_unix_ms())), 1u);
  EXPECT_FALSE(fsys::exists(fsys::symlink_status(killed)));
  EXPECT_TRUE(fsys::exists(running / "net/x/1.0/x-1.0.jar"));
  EXPECT_TRUE(fsys::exists(g / "libraries/net/x/1.0/x-1.0.jar"));
  EXPECT_TRUE(fsys::exists(g / ("." + hex + ".tmp") / "f"));
  EXPECT_TRUE(fsys::exists(outside / "keep.txt"));
}

// Staged outputs the last run recorded as its own go at the next start whatever their age; one it
// cannot tell as its own (another launcher's install on the same libraries) stays until it is an
// hour old, to the nanosecond; and what the ledger names that is no staged output stays untouched,
// its record gone.
TEST(StagedOutputs, OwnOnesGoAtOnceAndAnothersWaitTheHour) {
  orvi_test::TempDir g;
  const std::string hex(32, 'd');
  const fsys::path libs = g / "libraries/net/x/1.0";
  const fsys::path own_file = libs / (".x-1.0.jar." + hex + ".tmp.jar");
  const fsys::path own_folder = g / "libraries" / (".libraries." + hex + ".tmp");
  const fsys::path not_staged = libs / "x-1.0.jar";
  {
    OwnWork last_run(g / "own-work");
    for (const auto& p : {own_file, own_folder, not_staged}) (void)OwnWork::note(&last_run, p);  // never settled: cut off
  }
  orvi_test::write_file(own_file, "half");
  orvi_test::write_file(own_folder / "net/y/1.0/y-1.0.jar", "half");
  orvi_test::write_file(not_staged, "whole");
  const fsys::path theirs = libs / (".x-1.0-client.jar." + std::string(32, 'e') + ".tmp.jar");
  orvi_test::write_file(theirs, "another install's");
  const int64_t now_ms = 1'900'000'000'123;
  const auto written_ms_before = [&](const fsys::path& p, int64_t before_ms) {
    const int64_t t = now_ms - before_ms;
    const timespec times[2] = {{t / 1000, (t % 1000) * 1'000'000}, {t / 1000, (t % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  for (const auto& p : {own_file, own_folder}) written_ms_before(p, 5);

  OwnWork next(g / "own-work");
  for (auto& kind : staged_output_kinds(g.path())) next.know(std::move(kind));
  EXPECT_EQ(take_own_staged_outputs(next, g.path()), 2u);
  EXPECT_FALSE(fsys::exists(own_file));
  EXPECT_FALSE(fsys::exists(own_folder));
  EXPECT_EQ(orvi_test::read_file(not_staged), "whole");
  EXPECT_TRUE(next.earlier().empty());
  EXPECT_TRUE(fsys::is_empty(g / "own-work"));

  const int64_t hour_ms = 3'600'000;
  written_ms_before(theirs, hour_ms - 1);  // a millisecond short of the hour
  EXPECT_EQ(sweep_staged_outputs(g / "libraries", 32, now_ms), 0u);
  EXPECT_TRUE(fsys::exists(theirs));
  written_ms_before(theirs, hour_ms);
  EXPECT_EQ(sweep_staged_outputs(g / "libraries", 32, now_ms), 1u);
  EXPECT_FALSE(fsys::exists(theirs));
}
