/*
 * Exercises whole-file replacement, the retry schedule for renames and removals, and the sweeps of
 * leftover temporaries, on real files in a temporary directory. A write fills a temporary beside
 * the target, renames it over the target and then flushes the folder. The tests judge this from
 * outside, by file contents, folder listings, modes and log records. Readers, sleepers and the
 * sync hook are passed in where a failure or a delay has to be exact, and one test kills forked
 * writers to see what they leave.
 */
#include "core/fs/atomic.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <set>
#include <thread>
#include <regex>
#include <vector>

#include "base/log.h"
#include "core/fs/stage.h"
#include "core/fs/temp_files.h"
#include "support/temp_dir.h"

namespace atomic = launcher_core::fs::atomic;
namespace stdfs = std::filesystem;
using orvi_test::read_file;
using orvi_test::TempDir;
using orvi_test::write_file;

namespace {

// Gives bare names in whatever order the directory iterator yields, so callers compare the whole
// list only when one entry is expected and otherwise count or search.
std::vector<stdfs::path> entries(const stdfs::path& dir) {
  std::vector<stdfs::path> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename());
  return out;
}

// Takes over the log sink while it lives and puts the previous one back at the end. The installed
// sink holds this object's address, so the object has to stay where it was built.
struct LogCapture {
  std::vector<std::string> lines;
  std::string fields;  // every field's value, one after the other
  launcher_core::log::Sink old;
  LogCapture() {
    old = launcher_core::log::set_sink([this](launcher_core::log::Level, std::string_view target,
                                              std::string_view msg, const std::vector<launcher_core::log::Field>& f) {
      // Target and message are joined by one space and the level is dropped, so tests can compare
      // a whole record as one string.
      lines.push_back(std::string(target) + " " + std::string(msg));
      for (const auto& field : f) fields += field.value + "\n";
    });
  }
  ~LogCapture() { launcher_core::log::set_sink(old); }
};

TEST(AtomicWrite, CreatesReplacesAndLeavesNoTemp) {
  TempDir dir;
  // Neither a nor b exists yet; the first write has to create both.
  auto target = dir / "a/b/settings.json";
  ASSERT_TRUE(atomic::atomic_write(target, "{\"x\":1}"));
  EXPECT_EQ(read_file(target), "{\"x\":1}");
  // Empty content is a valid write and has to replace the old text, not leave it standing.
  ASSERT_TRUE(atomic::atomic_write(target, ""));
  EXPECT_EQ(read_file(target), "");
  // The size is no multiple of kBufferSize, so a partial last buffer that was lost or repeated
  // would show in the comparison.
  std::string big(3 * atomic::kBufferSize + 17, 'z');
  ASSERT_TRUE(atomic::atomic_write(target, big));
  EXPECT_EQ(read_file(target), big);
  EXPECT_EQ(entries(dir / "a/b"), std::vector<stdfs::path>{"settings.json"});
}

TEST(AtomicWrite, FromReaderRepeatsInterruptedReads) {
  TempDir dir;
  std::string src(atomic::kBufferSize * 2 + 5, '\0');
  // The pattern repeats every 256 bytes, and a full piece of 100000 bytes is 160 past a multiple
  // of 256, so pieces in the wrong order would not compare equal.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<char>(i * 7);
  size_t pos = 0;
  int calls = 0;
  atomic::Reader reader = [&](char* buf, size_t cap) -> launcher_core::Result<size_t, std::error_code> {
    // Calls 3, 6, 9 and so on fail before pos moves, so repeating the read continues at the same
    // byte with nothing lost.
    if (++calls % 3 == 0) return launcher_core::err(std::make_error_code(std::errc::interrupted));
    // Reads may come back shorter than the buffer without being the end; only 0, reached once pos
    // equals the source size, ends the input.
    size_t n = std::min<size_t>({cap, 100000, src.size() - pos});
    std::copy_n(src.data() + pos, n, buf);
    pos += n;
    return n;
  };
  ASSERT_TRUE(atomic::atomic_write_from_reader(dir / "f.bin", reader));
  EXPECT_EQ(read_file(dir / "f.bin"), src);

  // Fails on its first call, while f.bin already holds good content that the failed write must not
  // disturb.
  atomic::Reader failing = [](char*, size_t) -> launcher_core::Result<size_t, std::error_code> {
    return launcher_core::err(std::make_error_code(std::errc::io_error));
  };
  auto r = atomic::atomic_write_from_reader(dir / "f.bin", failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, atomic::JsonWriteError::Kind::Io);
  EXPECT_EQ(r.error().source, std::errc::io_error);
  EXPECT_EQ(read_file(dir / "f.bin"), src);  // old content untouched
  // The listing also shows that the failed write took its temporary away.
  EXPECT_EQ(entries(dir.path()), std::vector<stdfs::path>{"f.bin"});
}

TEST(AtomicWrite, ErrorsAndTheirTexts) {
  TempDir dir;
  // A bare name has no parent folder, so it is refused; the exists check below makes sure nothing
  // landed in the working directory.
  auto bare = atomic::atomic_write("settings.json", "x");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().kind, atomic::JsonWriteError::Kind::InvalidTarget);
  EXPECT_EQ(bare.error().to_string(), "目标路径不合法：settings.json");
  EXPECT_FALSE(stdfs::exists("settings.json"));
  EXPECT_FALSE(atomic::atomic_write(dir / "..", "x"));

  // The parent is a file: Io with the parent's path, nothing logged.
  write_file(dir / "file", "x");
  // Starts before both failures, so the single record counted after the rename failure also proves
  // that the parent failure logged nothing.
  LogCapture logs;
  auto parent = atomic::atomic_write(dir / "file/sub/t.json", "x");
  ASSERT_FALSE(parent);
  EXPECT_EQ(parent.error().kind, atomic::JsonWriteError::Kind::Io);
  EXPECT_EQ(parent.error().path, dir / "file/sub");
  EXPECT_TRUE(logs.lines.empty());

  // The rename fails (target is a non-empty folder): temp removed, only the debug record.
  stdfs::create_directories(dir / "t.json/inner");
  auto ren = atomic::atomic_write(dir / "t.json", "x");
  ASSERT_FALSE(ren);
  EXPECT_EQ(ren.error().path, dir / "t.json");
  EXPECT_EQ(ren.error().to_string(), "写入文件失败：" + (dir / "t.json").string());
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(logs.lines[0], "launcher_core::fs::atomic 原子写失败");
  // The folder still holds file and t.json, so the names are searched for a temporary's ending and
  // not compared as a list.
  for (const auto& e : entries(dir.path())) EXPECT_EQ(e.string().find(".tmp"), std::string::npos);

  // The same failure in a folder reached through a hold (fs/stage.h): the error and the log name
  // the folder by its real path, never the descriptor's.
  {
    launcher_core::fs::HeldStage held;
    ASSERT_FALSE(launcher_core::fs::hold_stage_folder(dir / "stage", dir / "stage", held));
    stdfs::create_directories(dir / "stage/t.json/inner");
    // A descriptor's path means nothing once the descriptor is closed or in another process, so it
    // has to be translated before it reaches an error text or a log field.
    auto through = atomic::atomic_write(held.path() / "t.json", "x");
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().to_string(), "写入文件失败：" + (dir / "stage/t.json").string());
    EXPECT_EQ(logs.fields.find("/proc/self/fd"), std::string::npos) << logs.fields;
    EXPECT_NE(logs.fields.find((dir / "stage/t.json").string()), std::string::npos) << logs.fields;
  }

  EXPECT_EQ(atomic::JsonWriteError::json("bad").to_string(), "序列化 JSON 失败");
  // Unlike to_string, which gives the path as it stands, this form hides the value after code= and
  // keeps the rest of the path.
  EXPECT_EQ(atomic::write_error_detail(atomic::JsonWriteError::io("/home/u/?code=abc", {})),
            "写入文件失败：/home/u/?code=<redacted>");
}

// Two names for one target must differ, or two writes at once would share a temporary. The shared
// parent matters too: a rename cannot cross file systems.
TEST(AtomicWrite, TempNameBesideTheTarget) {
  auto a = atomic::temp_path_for("/g/settings.json");
  auto b = atomic::temp_path_for("/g/settings.json");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), stdfs::path("/g"));
  EXPECT_TRUE(std::regex_match(a.filename().string(), std::regex(R"(\.settings\.json\.[0-9a-f]{32}\.tmp)")))
      << a;
}

TEST(AtomicRetry, ScheduleAndWhatIsRetried) {
  std::vector<long> delays;
  // Notes each delay and returns true at once, so the whole schedule runs without waiting.
  atomic::Sleeper record = [&](std::chrono::milliseconds d, const std::stop_token&) {
    delays.push_back(static_cast<long>(d.count()));
    return true;
  };
  int attempts = 0;
  auto busy = [&] { ++attempts; return std::make_error_code(std::errc::device_or_resource_busy); };
  // Six delays lie between seven attempts, 2240 ms in all, and the last error comes back unchanged
  // with no delay after it.
  auto ec = atomic::retry_on_schedule(busy, false, {}, record);
  EXPECT_EQ(ec, std::errc::device_or_resource_busy);
  EXPECT_EQ(attempts, 7);
  EXPECT_EQ(delays, (std::vector<long>{30, 80, 180, 350, 600, 1000}));

  // Busy and permission errors use up the schedule; the others stop after one attempt. A missing
  // path, or a parent that is not a folder, counts as success only when nf_ok is set, while
  // is_a_directory stays an error even then.
  struct { std::errc err; bool nf_ok; int attempts; bool success; } cases[] = {
      {std::errc::permission_denied, false, 7, false},
      {std::errc::operation_not_permitted, false, 7, false},
      {std::errc::text_file_busy, false, 7, false},
      {std::errc::no_such_file_or_directory, false, 1, false},
      {std::errc::no_such_file_or_directory, true, 1, true},
      {std::errc::not_a_directory, true, 1, true},
      {std::errc::is_a_directory, true, 1, false},
  };
  for (const auto& c : cases) {
    attempts = 0;
    auto r = atomic::retry_on_schedule([&] { ++attempts; return std::make_error_code(c.err); },
                                       c.nf_ok, {}, record);
    EXPECT_EQ(attempts, c.attempts) << std::make_error_code(c.err).message();
    // Success means an empty error code, hence the negation.
    EXPECT_EQ(!r, c.success) << std::make_error_code(c.err).message();
  }

  // Succeeds on the third attempt.
  attempts = 0;
  delays.clear();
  // Attempts 1 and 2 fail and attempt 3 succeeds, so only the first two delays are used.
  auto third = atomic::retry_on_schedule(
      [&] { return ++attempts < 3 ? std::make_error_code(std::errc::permission_denied) : std::error_code(); },
      false, {}, record);
  EXPECT_FALSE(third);
  EXPECT_EQ(delays, (std::vector<long>{30, 80}));
}

TEST(AtomicRetry, CancellationAndRealFiles) {
  TempDir dir;
  write_file(dir / "a", "A");
  std::stop_source stop;
  stop.request_stop();
  // The stop is requested before the call, so not even a first rename may happen: a has to be
  // still in place.
  auto cancelled = atomic::rename_with_retry(dir / "a", dir / "b", stop.get_token());
  EXPECT_EQ(cancelled, std::errc::operation_canceled);
  // The code equals the standard condition but carries its own text, so callers can test for
  // either.
  EXPECT_EQ(cancelled.message(), "cancelled");
  EXPECT_TRUE(stdfs::exists(dir / "a"));

  // Cancelled during a delay: the real sleeper returns at once.
  std::stop_source later;
  int attempts = 0;
  auto start = std::chrono::steady_clock::now();
  // Declared after the stop source it uses, so it is joined before that source is destroyed.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    later.request_stop();
  });
  // With no sleeper given, the real one waits. The stop at 50 ms falls in the second delay, which
  // runs from about 30 to 110 ms.
  auto ec = atomic::retry_on_schedule(
      [&] { ++attempts; return std::make_error_code(std::errc::device_or_resource_busy); }, false,
      later.get_token());
  EXPECT_EQ(ec, std::errc::operation_canceled);
  // The full schedule takes 2240 ms, so staying under 1000 ms shows that the delay was cut short
  // and not sat out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_LE(attempts, 3);

  // These calls return an error code, so false means success.
  EXPECT_FALSE(atomic::rename_with_retry(dir / "a", dir / "b"));
  EXPECT_EQ(read_file(dir / "b"), "A");
  EXPECT_FALSE(atomic::remove_with_retry(dir / "b"));
  EXPECT_FALSE(atomic::remove_with_retry(dir / "b"));  // already gone
  EXPECT_FALSE(stdfs::exists(dir / "b"));
}

// A writer killed at any moment leaves the target wholly old or wholly new.
TEST(AtomicWrite, SurvivesKillAtRandomMoments) {
  TempDir dir;
  auto target = dir / "state.json";
  const std::string a(1 << 20, 'a');
  // The two contents differ in both letter and length, so a mixed or shortened file matches
  // neither.
  const std::string b((1 << 20) + 4096, 'b');
  // The target exists before the first fork, so a round whose writer is killed before finishing
  // anything still reads a whole file.
  ASSERT_TRUE(atomic::atomic_write(target, a));
  // The fixed seed repeats the same delays on each run, though the moment a kill lands still
  // depends on scheduling.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The loop has no end, so the child never returns into the test framework; the kill is its
      // way out.
      for (int i = 0;; ++i) (void)atomic::atomic_write(target, i % 2 ? a : b);
    }
    // Waits from 1 ms to just under 21 ms.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + rng() % 20000));
    // SIGKILL cannot be caught, so no cleanup runs in the child and its temporary may stay behind.
    kill(pid, SIGKILL);
    int status = 0;
    // Waits until the child is gone, so no rename of its can slip in while the target is read.
    waitpid(pid, &status, 0);
    std::string got = read_file(target);
    ASSERT_TRUE(got == a || got == b) << "round " << round << ": " << got.size() << " bytes";
  }
  // The next start sweeps what the killed writers left behind, and only that.
  write_file(dir / ".keep.tmp", "not ours");
  write_file(dir / ".state.json.0123456789abcdef0123456789ABCDEF.tmp", "upper-case hex: not ours");
  atomic::sweep_stale_temp_files(dir.path());
  // The target and the two files just written; every temporary of the killed writers is gone.
  EXPECT_EQ(entries(dir.path()).size(), 3u);
  EXPECT_TRUE(stdfs::exists(target));
}

TEST(AtomicWrite, PermissionsOfNewReplacedAndPrivateFiles) {
  TempDir dir;
  // Fixes the default for new files at 0644 (0666 without 022) whatever the caller's umask is. The
  // umask belongs to the whole process, so the old one is put back at the end.
  const mode_t old_umask = ::umask(022);
  auto mode_of = [](const stdfs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  };
  ASSERT_TRUE(atomic::atomic_write(dir / "new.txt", "a"));
  EXPECT_EQ(mode_of(dir / "new.txt"), 0644u);

  // A replaced file keeps its permissions, narrower or wider than the default.
  write_file(dir / "script.sh", "old");
  ::chmod((dir / "script.sh").c_str(), 0750);
  // The rename puts a new file in the old one's place, so the old mode has to be carried over or
  // 0750 would turn into the default 0644.
  ASSERT_TRUE(atomic::atomic_write(dir / "script.sh", "new"));
  EXPECT_EQ(mode_of(dir / "script.sh"), 0750u);
  ::chmod((dir / "script.sh").c_str(), 0600);
  ASSERT_TRUE(atomic::atomic_write(dir / "script.sh", "newer"));
  EXPECT_EQ(mode_of(dir / "script.sh"), 0600u);

  // The launcher's own state: 0600 whatever was there, new folders 0700.
  write_file(dir / "settings.json", "{}");
  ::chmod((dir / "settings.json").c_str(), 0644);
  // Here the old mode is not carried over: 0644 has to narrow to 0600.
  ASSERT_TRUE(atomic::write_private_file(dir / "settings.json", "{\"a\":1}"));
  EXPECT_EQ(mode_of(dir / "settings.json"), 0600u);
  ASSERT_TRUE(atomic::write_private_file(dir / "data/sub/jobs-history.json", "{}"));
  EXPECT_EQ(mode_of(dir / "data/sub/jobs-history.json"), 0600u);
  // Both missing levels are checked, since a mode applied to the innermost folder alone would
  // leave data open to others.
  EXPECT_EQ(mode_of(dir / "data"), 0700u);
  EXPECT_EQ(mode_of(dir / "data/sub"), 0700u);
  ::umask(old_umask);
}

TEST(AtomicWrite, FlushesTheFolderAfterTheRename) {
  TempDir dir;
  std::vector<std::pair<stdfs::path, std::string>> synced;
  atomic::WriteOptions options;
  // Reads the target at the moment of the call, so the recorded text proves the rename had already
  // happened. Flushing any earlier would not cover the new directory entry.
  options.sync = [&](const stdfs::path& folder) {
    synced.emplace_back(folder, read_file(dir / "f.json"));
    return std::error_code();
  };
  ASSERT_TRUE(atomic::atomic_write(dir / "f.json", "one", options));
  ASSERT_TRUE(atomic::atomic_write(dir / "f.json", "two", options));
  // Called with the target's folder, once per write, when the new content is in place.
  ASSERT_EQ(synced.size(), 2u);
  EXPECT_EQ(synced[0], std::make_pair(dir.path(), std::string("one")));
  EXPECT_EQ(synced[1], std::make_pair(dir.path(), std::string("two")));

  // A folder that cannot be flushed is logged; the write itself stands.
  LogCapture logs;
  // Takes the place of the recording hook, so the failure is the only thing this write can log.
  options.sync = [](const stdfs::path&) { return std::make_error_code(std::errc::io_error); };
  ASSERT_TRUE(atomic::atomic_write(dir / "f.json", "three", options));
  EXPECT_EQ(read_file(dir / "f.json"), "three");
  EXPECT_EQ(logs.lines, std::vector<std::string>{"launcher_core::fs::atomic 同步文件夹失败"});
  // The real flush, without a hook, works on an ordinary folder.
  EXPECT_FALSE(atomic::sync_folder(dir.path()));
}

TEST(AtomicWrite, SweepTakesOnlyTemporaryFiles) {
  TempDir dir;
  const std::string hex = "0123456789abcdef0123456789abcdef";
  write_file(dir / (".settings.json." + hex + ".tmp"), "x");
  write_file(dir / (".jobs-history.json." + hex + ".tmp"), "x");
  write_file(dir / ("settings.json." + hex + ".tmp"), "no leading dot");
  write_file(dir / (".settings.json." + hex.substr(1) + ".tmp"), "31 digits");
  write_file(dir / "settings.json", "{}");
  // The name fits the pattern, but the sweep removes files only.
  stdfs::create_directories(dir / (".folder." + hex + ".tmp"));
  stdfs::create_directories(dir / "sub");
  write_file(dir / ("sub/.deeper." + hex + ".tmp"), "not in this folder");
  EXPECT_EQ(atomic::sweep_stale_temp_files(dir.path()), 2u);
  // Seven entries were made directly in the folder and two were swept. The one in sub is not among
  // them, because the sweep does not go down.
  EXPECT_EQ(entries(dir.path()).size(), 5u);
  EXPECT_TRUE(stdfs::exists(dir / ("sub/.deeper." + hex + ".tmp")));
  // A missing folder counts as nothing to sweep, not as a failure.
  EXPECT_EQ(atomic::sweep_stale_temp_files(dir / "missing"), 0u);
  // Ties the two sides together: a name the writer makes has to be one the sweep recognises.
  EXPECT_TRUE(atomic::is_temp_file_name(atomic::temp_path_for("/g/settings.json").filename().string()));
}

// The sweep for known targets takes only the temporaries of those targets' names, in their own
// folders (a long name's cut one too), and where a write of this run may be beside them only the
// earlier run's; the sweep below a folder takes every temporary in the tree.
TEST(AtomicWrite, SweepsForTargetsAndBelowAFolder) {
  TempDir dir;
  const std::string hex = "0123456789abcdef0123456789abcdef";
  // The name is 234 bytes; with the leading dot, the 32 digits and the other parts a temporary
  // would need 272, above the usual limit of 255 for one name.
  const std::string long_name = std::string(230, 'n') + ".txt";
  // A name too long to take the temporary's tail whole is written all the same.
  EXPECT_TRUE(atomic::atomic_write(dir / "a" / long_name, "long"));
  const stdfs::path cut = atomic::temp_path_for(dir / "a" / long_name);
  ASSERT_LE(cut.filename().native().size(), 255u);
  write_file(cut, "x");
  write_file(dir / ("a/.c1.txt." + hex + ".tmp"), "written for c1.txt");
  write_file(dir / ("a/.c2.txt." + hex + ".tmp"), "another file's");
  write_file(dir / ("a/.c1.txt.old." + hex + ".tmp"), "another name that starts the same");
  write_file(dir / ("b/.c1.txt." + hex + ".tmp"), "same name, another folder");
  stdfs::create_directories(dir / ("a/.c3.txt." + hex + ".tmp"));  // a folder, not a file
  // The two are c1.txt's temporary and the cut one. The folder named for c3.txt is left alone and
  // the missing gone folder adds nothing.
  EXPECT_EQ(atomic::sweep_temp_files_for({dir / "a/c1.txt", dir / "a" / long_name, dir / "a/c3.txt",
                                          dir / "gone/c1.txt"}),
            2u);
  EXPECT_FALSE(stdfs::exists(cut));
  EXPECT_FALSE(stdfs::exists(dir / ("a/.c1.txt." + hex + ".tmp")));
  for (const char* kept : {"a/.c2.txt.", "a/.c1.txt.old.", "b/.c1.txt.", "a/.c3.txt."})
    EXPECT_TRUE(stdfs::exists(dir / (kept + hex + ".tmp"))) << kept;
  EXPECT_TRUE(atomic::is_temp_file_of(cut.filename().string(), long_name));
  // The name does start with .c1. but what follows is not just digits and the ending, so a shorter
  // name must not claim it.
  EXPECT_FALSE(atomic::is_temp_file_of(".c1.txt." + hex + ".tmp", "c1"));

  // Where a write of this run may be under way beside the targets, only what an earlier run left
  // goes: a temporary whose status changed at or after the moment named stays.
  const auto changed_ms = [](const stdfs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Takes the status change time, which programs cannot set as they can the modification time,
    // cut down to whole milliseconds.
    return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000 + st.st_ctim.tv_nsec / 1000000;
  };
  const stdfs::path earlier = dir / ("c/.e.txt." + hex + ".tmp");
  const stdfs::path live = dir / ("c/.e.txt.fedcba9876543210fedcba9876543210.tmp");
  write_file(earlier, "cut by a kill");
  // One past the earlier file's millisecond, so that file counts as strictly before the start.
  const std::int64_t began = changed_ms(earlier) + 1;
  do write_file(live, "being written");  // until the clock has passed the run's start
  while (changed_ms(live) < began);
  // Same target and same folder for both temporaries, so only the time tells them apart.
  EXPECT_EQ(atomic::sweep_temp_files_for({dir / "c/e.txt"}, began), 1u);
  EXPECT_FALSE(stdfs::exists(earlier));
  EXPECT_TRUE(stdfs::exists(live));

  write_file(dir / ("b/deep/er/.d.txt." + hex + ".tmp"), "x");
  write_file(dir / "b/deep/er/d.txt", "kept");
  // One is three levels down, the other is .c1.txt's in b itself, which the targeted sweep had
  // left.
  EXPECT_EQ(atomic::sweep_stale_temp_files_below(dir / "b"), 2u);
  // Folders emptied by the sweep's removals would still be listed here: it takes files and leaves
  // the tree standing.
  EXPECT_EQ(orvi_test::tree_of(dir / "b"), (std::set<std::string>{"deep", "deep/er", "deep/er/d.txt"}));
}

}  // namespace
