// Start-up parts without the window: the portable decision, the move of the earlier
// identifier's data, the command-line helpers and the configuration thread.
#include "app/start.h"

#include <pthread.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/entry.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using namespace launcher_app;
using orvi_test::TempDir;
using orvi_test::write_file;

// The choice rests on args[1] alone, compared byte for byte. "--clean-memory" in third place, a
// different letter case or a trailing space all give App, so a normal start with odd arguments
// still opens the application. Extra arguments after a matching first one change nothing.
TEST(Entry, OnlyTheExactFirstArgumentPicksAOneShotTask) {
  struct Case {
    std::vector<std::string> args;
    EntryTask task;
  } cases[] = {
      {{"exe"}, EntryTask::App},
      {{"exe", "--orvi-setup-scan"}, EntryTask::SetupScan},
      {{"exe", "--orvi-setup-scan", "/games", "more"}, EntryTask::SetupScan},
      {{"exe", "--clean-memory", "x"}, EntryTask::CleanMemory},
      {{"exe", "--play", "--clean-memory"}, EntryTask::App},
      {{"exe", "--Clean-Memory"}, EntryTask::App},
      {{"exe", "--orvi-setup-scan "}, EntryTask::App},
  };
  // Printing the last argument on failure identifies the row; back() is valid because each row
  // holds at least "exe".
  for (const auto& c : cases) EXPECT_EQ(classify_entry(c.args), c.task) << c.args.back();
}

TEST(PortableDecision, MarkerAndFolderRules) {
  // A row with an error never has its portable value checked, because the loop moves on after
  // comparing the message.
  struct Case {
    const char* name;
    std::function<void(const stdfs::path&)> prepare;
    std::optional<std::string> error;  // nullopt: success
    bool portable;
  };
  const Case cases[] = {
      {"no marker: installed", [](const stdfs::path&) {}, std::nullopt, false},
      {"empty marker: portable", [](const stdfs::path& d) { write_file(d / "Orvi.portable", ""); }, std::nullopt, true},
      {"existing OrviData is fine",
       [](const stdfs::path& d) {
         // The marker counts by being a regular file, so its text has no effect on the result.
         write_file(d / "Orvi.portable", "ignored content");
         stdfs::create_directories(d / "OrviData" / "logs");
       },
       std::nullopt, true},
      {"marker is a folder", [](const stdfs::path& d) { stdfs::create_directory(d / "Orvi.portable"); },
       "Orvi.portable 必须是启动器旁的普通文件", false},
      {"marker is a link to a file",
       [](const stdfs::path& d) {
         // The link's target is a regular file in the same folder, so this row passes only if the
         // check looks at the link itself. A check that follows links would accept it.
         write_file(d / "real", "");
         stdfs::create_symlink(d / "real", d / "Orvi.portable");
       },
       "Orvi.portable 必须是启动器旁的普通文件", false},
      {"OrviData is a file",
       [](const stdfs::path& d) {
         write_file(d / "Orvi.portable", "");
         write_file(d / "OrviData", "");
       },
       "OrviData 必须是启动器旁的普通文件夹", false},
      {"OrviData is a link to a folder",
       [](const stdfs::path& d) {
         write_file(d / "Orvi.portable", "");
         // Accepting this link would put the portable data outside the launcher's own folder, here
         // in "elsewhere".
         stdfs::create_directory(d / "elsewhere");
         stdfs::create_directory_symlink(d / "elsewhere", d / "OrviData");
       },
       "OrviData 必须是启动器旁的普通文件夹", false},
      {"lock file is a folder",
       [](const stdfs::path& d) {
         write_file(d / "Orvi.portable", "");
         // Marker and OrviData are both valid here, so the decision gets as far as the lock file
         // and must fail with the lock message, not the folder one.
         stdfs::create_directories(d / "OrviData" / ".launcher.lock");
       },
       "OrviData 中的锁文件无效", false},
      {"lock file is a link",
       [](const stdfs::path& d) {
         write_file(d / "Orvi.portable", "");
         stdfs::create_directories(d / "OrviData");
         write_file(d / "target", "");
         stdfs::create_symlink(d / "target", d / "OrviData" / ".launcher.lock");
       },
       "OrviData 中的锁文件无效", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per row keeps one row's marker, links and lock file from deciding the next.
    TempDir tmp;
    c.prepare(tmp.path());
    // No file named orvi-launcher is created: the decision needs the parent folder of this path,
    // not the executable itself.
    auto r = decide_data_location(tmp / "orvi-launcher");
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->portable, c.portable);
    // The lock goes with portable mode: an installed start holds none and must not create OrviData
    // either. In the "empty marker" row prepare makes no OrviData, so the call itself has to
    // create the folder and the lock file.
    EXPECT_EQ(r->lock.held(), c.portable);
    EXPECT_EQ(stdfs::exists(tmp / "OrviData"), c.portable);
    if (c.portable) {
      EXPECT_EQ(r->portable_dir, tmp / "OrviData");
      EXPECT_TRUE(stdfs::is_regular_file(tmp / "OrviData" / ".launcher.lock"));
    }
  }
  // A bare file name has no parent folder to look in, so it gives the same error as a folder that
  // doesn't exist, instead of falling back to the working directory.
  auto rel = decide_data_location("orvi-launcher");
  ASSERT_FALSE(rel.ok());
  EXPECT_EQ(rel.error(), "找不到启动器所在目录");
  auto missing = decide_data_location("/no/such/dir/orvi-launcher");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "找不到启动器所在目录");
}

// The lock lives as long as the DataLocation in the result. Both calls run in one process, so the
// lock must also conflict there; POSIX record locks from fcntl belong to the whole process and
// would let the second call through.
TEST(PortableDecision, SecondCopyInTheSameFolderIsRefusedUntilTheFirstEnds) {
  TempDir tmp;
  write_file(tmp / "Orvi.portable", "");
  auto first = decide_data_location(tmp / "orvi-launcher");
  ASSERT_TRUE(first.ok());
  auto second = decide_data_location(tmp / "orvi-launcher");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "该文件夹里的 Orvi 便携版已经在运行");

  // Another folder with its own OrviData is independent.
  TempDir other;
  write_file(other / "Orvi.portable", "");
  // The temporary result dies at the end of this statement, and its lock with it.
  EXPECT_TRUE(decide_data_location(other / "orvi-launcher").ok());

  { auto released = std::move(first); }
  // The block above moved the lock into a local that ended at the closing brace. This succeeds
  // only if the moved-from first no longer holds the lock.
  EXPECT_TRUE(decide_data_location(tmp / "orvi-launcher").ok());
}

// The folders are derived from portable_dir by path alone; /p need not exist for this to pass.
TEST(AppFoldersTest, PortableKeepsEverythingInOrviData) {
  DataLocation loc;
  loc.portable = true;
  loc.portable_dir = "/p/OrviData";
  auto f = resolve_app_folders(loc);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->config, "/p/OrviData");
  EXPECT_EQ(f->data, "/p/OrviData");
  EXPECT_EQ(f->local_data, "/p/OrviData/webview");
  EXPECT_EQ(f->cache, "/p/OrviData/caches");
  EXPECT_EQ(f->log, "/p/OrviData/logs");
}

TEST(AppFoldersTest, InstalledFollowsTheXdgFolders) {
  ::setenv("HOME", "/home/u", 1);
  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  ::setenv("XDG_STATE_HOME", "relative/ignored", 1);
  ::unsetenv("XDG_CACHE_HOME");
  auto f = resolve_app_folders(DataLocation{});
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->data, "/x/data/orvi-launcher");
  EXPECT_EQ(f->config, "/x/data/orvi-launcher");
  // XDG_STATE_HOME is set but relative, and the XDG rules accept absolute paths only, so the
  // default below HOME applies, just as it does for the unset cache variable.
  EXPECT_EQ(f->local_data, "/home/u/.local/state/orvi-launcher");
  EXPECT_EQ(f->log, "/home/u/.local/state/orvi-launcher/logs");
  EXPECT_EQ(f->cache, "/home/u/.cache/orvi-launcher");
}

TEST(EarlierAppData, MovesOncePerBaseAndNeverMerges) {
  TempDir tmp;
  const stdfs::path roaming = tmp / "roaming", local = tmp / "local";
  write_file(roaming / "old-id" / "settings.json", "{}");
  write_file(local / "old-id" / "logs" / "a.log", "x");
  // Results follow the order of the bases, so moves[0] belongs to roaming and moves[1] to local. A
  // base with nothing to move adds no entry.
  auto moves = move_earlier_app_data("new-id", "old-id", {roaming, local});
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].kind, AppDataMove::Kind::Moved);
  EXPECT_EQ(moves[0].source, roaming / "old-id");
  EXPECT_EQ(moves[0].destination, roaming / "new-id");
  EXPECT_EQ(moves[1].kind, AppDataMove::Kind::Moved);
  EXPECT_EQ(moves[1].source, local / "old-id");
  EXPECT_TRUE(stdfs::exists(roaming / "new-id" / "settings.json"));
  EXPECT_TRUE(stdfs::exists(local / "new-id" / "logs" / "a.log"));
  // Done once: the sources are gone, the next start does nothing.
  EXPECT_TRUE(move_earlier_app_data("new-id", "old-id", {roaming, local}).empty());

  // Both exist: both left as they are.
  write_file(roaming / "old-id" / "other.json", "{}");
  // new-id is still there from the first move, so recreating old-id produces the conflict. Merging
  // could overwrite newer settings, hence the check below that other.json did not cross over.
  auto both = move_earlier_app_data("new-id", "old-id", {roaming});
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].kind, AppDataMove::Kind::BothExist);
  EXPECT_EQ(both[0].source, roaming / "old-id");
  EXPECT_TRUE(stdfs::exists(roaming / "old-id" / "other.json"));
  EXPECT_FALSE(stdfs::exists(roaming / "new-id" / "other.json"));

  // A link or a file in place of the earlier folder is not moved; same identifiers do nothing.
  stdfs::create_directory_symlink(tmp / "roaming", local / "linked-id");
  write_file(local / "file-id", "");
  EXPECT_TRUE(move_earlier_app_data("x", "linked-id", {local}).empty());
  EXPECT_TRUE(move_earlier_app_data("x", "file-id", {local}).empty());
  // roaming/old-id still exists at this point. Without the early exit for equal identifiers,
  // source and destination would be the same folder and look like a conflict.
  EXPECT_TRUE(move_earlier_app_data("old-id", "old-id", {roaming}).empty());

  // A move that the system refuses is reported and tried again at the next start.
  write_file(tmp / "ro" / "old-id" / "a", "");
  stdfs::create_directories(tmp / "ro");
  ::chmod((tmp / "ro").c_str(), 0555);
  // Renaming an entry needs write permission on the folder that contains it, which mode 0555 takes
  // away. Root would succeed and fail the expectations.
  if (::geteuid() != 0) {  // root ignores the permission bits
    auto failed = move_earlier_app_data("new-id", "old-id", {tmp / "ro"});
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].kind, AppDataMove::Kind::MoveFailed);
    EXPECT_FALSE(failed[0].error.empty());
  }
  ::chmod((tmp / "ro").c_str(), 0755);
}

TEST(CommandLine, OpenMrpackArg) {
  TempDir tmp;
  // The extension matches in any letter case, while the flag itself must match exactly.
  write_file(tmp / "Pack.MRPACK", "");
  // std::filesystem treats a name that is just a leading dot and text as a stem without an
  // extension, so ".mrpack" is not a pack.
  write_file(tmp / ".mrpack", "");
  write_file(tmp / "pack.zip", "");
  stdfs::create_directory(tmp / "dir.mrpack");
  // Links are followed here, unlike the portable marker: a link to a regular pack file is
  // accepted.
  stdfs::create_symlink(tmp / "Pack.MRPACK", tmp / "link.mrpack");
  const std::string pack = (tmp / "Pack.MRPACK").string();
  struct Case {
    std::optional<std::string> first, second;
    bool found;
  } cases[] = {
      {"--open-mrpack", pack, true},
      {"--open-mrpack", (tmp / "link.mrpack").string(), true},
      {"--OPEN-MRPACK", pack, false},
      {"--play", pack, false},
      {"--open-mrpack", std::nullopt, false},
      {std::nullopt, std::nullopt, false},
      {"--open-mrpack", "Pack.MRPACK", false},  // relative
      {"--open-mrpack", (tmp / "dir.mrpack").string(), false},
      {"--open-mrpack", (tmp / ".mrpack").string(), false},
      {"--open-mrpack", (tmp / "pack.zip").string(), false},
      {"--open-mrpack", (tmp / "missing.mrpack").string(), false},
      {"--open-mrpack", (tmp / "..").string(), false},
  };
  for (const auto& c : cases) {
    // The views point into the strings of c, which outlive the call.
    auto r = open_mrpack_arg(c.first ? std::optional<std::string_view>(*c.first) : std::nullopt,
                             c.second ? std::optional<std::string_view>(*c.second) : std::nullopt);
    EXPECT_EQ(r.has_value(), c.found) << c.first.value_or("<none>") << " " << c.second.value_or("<none>");
    // The path comes back as it was given. For the link row that is link.mrpack, not the file it
    // leads to.
    if (r && c.second) { EXPECT_EQ(*r, stdfs::path(*c.second)); }
  }
}

// The value is the argument right after the first "--play", with surrounding white space trimmed,
// Unicode spaces included. A value starting with "--" is taken as the next flag, so "--play
// --world w" yields nothing, while a single "-" is a value. An empty result after trimming counts
// as no value, and the search does not go on to a later "--play".
TEST(CommandLine, FlagValue) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> value;
  } cases[] = {
      {{"exe", "--play", "  inst-1 \t"}, "inst-1"},
      {{"exe", "--play", "\xe3\x80\x80inst\xe3\x80\x80"}, "inst"},  // ideographic spaces
      {{"exe", "--play", "--world", "w"}, std::nullopt},
      {{"exe", "--play", "-"}, "-"},
      {{"exe", "--play", "a", "--play", "b"}, "a"},
      {{"exe", "--play"}, std::nullopt},
      {{"exe", "--play", "   "}, std::nullopt},
      {{"exe", "--world", "x"}, std::nullopt},
      {{"exe", "--play", "", "--play", "b"}, std::nullopt},  // only the first occurrence counts
  };
  for (const auto& c : cases) EXPECT_EQ(flag_value(c.args, "--play"), c.value);
}

TEST(ConfigThread, RunsOnItsOwnThreadWithAnEightMebibyteStack) {
  // The callback writes these locals by reference from the other thread. Reading them afterwards
  // needs no lock, because the call returns the callback's result and so must wait for it to
  // finish.
  size_t stack = 0;
  pthread_t caller = pthread_self();
  bool other_thread = false;
  auto r = build_on_config_thread([&]() -> launcher_core::Result<ShellConfig, std::string> {
    pthread_attr_t attr;
    // This GNU extension reads the attributes of the running thread, so the size is the one really
    // in use. It initialises attr, which is why a destroy call follows.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(caller, pthread_self());
    return build_shell_config();
  });
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(other_thread);
  // A lower bound rather than equality, since the system may provide more than requested: 8 * 1024
  // * 1024 is 8388608 bytes.
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_EQ(r->main_window_label, "main");
  EXPECT_NE(r->content_security_policy.find("object-src 'none'"), std::string::npos);

  // An error from the callback must cross the thread boundary with its text unchanged.
  auto failed = build_on_config_thread([]() -> launcher_core::Result<ShellConfig, std::string> {
    return launcher_core::err(std::string("broken"));
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "broken");
}
