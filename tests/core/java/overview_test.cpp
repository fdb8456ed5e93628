// The Java list of the settings (chosen and automatic rows, its JSON form) and deleting a
// downloaded runtime.
#include <gtest/gtest.h>

#include "core/fs/set_aside.h"
#include "core/java/prefs/overview.h"
#include "core/java/runtime/discovery.h"
#include "core/java/runtime/remove.h"
#include "support/bind_mounts.h"
#include "support/java_fakes.h"
#include "support/temp_dir.h"

namespace java = launcher_core::java;
namespace prefs = launcher_core::java::prefs;
namespace runtime = launcher_core::java::runtime;
namespace stdfs = std::filesystem;

// The whole JSON text is compared, so key order, the null written for a missing vendor and the row
// order taken from the scan are part of what is kept. With no installs the list is still written,
// as an empty array.
TEST(JavaOverview, ChosenAndAutomaticRows) {
  EXPECT_EQ(prefs::serialize_java_overview(prefs::build_java_overview({}, {}, false)),
            R"({"entries":[],"systemIgnored":false})");

  const std::vector<java::JavaInstall> scan = {
      {"/new", "/new/bin/java", "21.0.7", "Microsoft", 21, true, java::JavaOrigin::Downloaded},
      {"/old", "/old/bin/java", "21.0.2", std::nullopt, 21, true, java::JavaOrigin::System},
      {"/j17", "/j17/bin/java", "17.0.8", std::nullopt, 17, true, java::JavaOrigin::Manual},
  };
  prefs::JavaPrefs p;
  // "/OLD/" still selects "/old", because a default is matched without regard to case or a
  // trailing slash. The chosen mark then moves off "/new", yet "/new" keeps auto as the newer 21.
  // "/gone" matches no install, so 17 has no chosen row and "/j17" is only the automatic one.
  p.defaults = {{21, "/OLD/"}, {17, "/gone"}};
  const auto overview = prefs::build_java_overview(scan, p, true);
  ASSERT_EQ(overview.entries.size(), 3u);
  EXPECT_EQ(prefs::serialize_java_overview(overview),
            R"({"entries":[)"
            R"({"id":")" + java::java_id("/new") + R"(","major":21,"version":"21.0.7","vendor":"Microsoft","is64bit":true,"origin":"downloaded","location":"/new","chosen":false,"auto":true},)"
            R"({"id":")" + java::java_id("/old") + R"(","major":21,"version":"21.0.2","vendor":null,"is64bit":true,"origin":"system","location":"/old","chosen":true,"auto":false},)"
            R"({"id":")" + java::java_id("/j17") + R"(","major":17,"version":"17.0.8","vendor":null,"is64bit":true,"origin":"manual","location":"/j17","chosen":false,"auto":true}],)"
            R"("systemIgnored":true})");
}

TEST(JavaRemoval, DeletesOnlyDownloadedRuntimesDirectlyInTheRuntimesFolder) {
  orvi_test::TempDir tmp;
  const stdfs::path runtimes = tmp / ".qorn-java";
  const stdfs::path home = runtimes / "java-runtime-gamma";
  orvi_test::make_java_home(home, "17.0.8");
  orvi_test::write_file(home / ".qorn-runtime.json", "{}");
  orvi_test::make_java_home(tmp / "outside", "17");
  orvi_test::write_file(tmp / "outside" / "keep", "x");
  stdfs::create_directory_symlink(tmp / "outside", home / "escape");  // removed, never followed
  // Lies one level too deep: its parent is "a", not the runtimes folder itself.
  orvi_test::make_java_home(runtimes / "a" / "deeper", "17");

  // The folder is a proper runtime in the right place, so the origin alone causes these refusals.
  for (auto origin : {java::JavaOrigin::Manual, java::JavaOrigin::Official, java::JavaOrigin::System}) {
    auto refused = runtime::delete_downloaded_java(home, runtimes, origin);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(), "只能删除启动器自己下载的 Java");
  }
  // From here the origin is the accepted one, which leaves the path as the reason to refuse.
  EXPECT_FALSE(runtime::delete_downloaded_java(runtimes / "a" / "deeper", runtimes, java::JavaOrigin::Downloaded).ok());
  // This entry does lie directly in the runtimes folder; it is refused for being a link, since its
  // content belongs to a folder elsewhere.
  stdfs::create_directory_symlink(tmp / "outside", runtimes / "linked");
  EXPECT_FALSE(runtime::delete_downloaded_java(runtimes / "linked", runtimes, java::JavaOrigin::Downloaded).ok());
  // The refusals must not have touched the real runtime, or the successful removal further down
  // would prove little.
  EXPECT_TRUE(stdfs::exists(home / "bin" / "java"));
  {  // A runtime folder something is mounted on is refused as a link is; even its marker stays.
    orvi_test::write_file(tmp / "outside" / ".qorn-runtime.json", "{}");
    orvi_test::BindMounts mounts;
    // Where the system does not permit a bind mount, these two checks are skipped and the test
    // goes on.
    if (mounts.mount(tmp / "outside", runtimes / "mounted")) {
      EXPECT_FALSE(runtime::delete_downloaded_java(runtimes / "mounted", runtimes, java::JavaOrigin::Downloaded).ok());
      EXPECT_TRUE(stdfs::exists(tmp / "outside" / ".qorn-runtime.json"));
    }
  }
  // Comes after the block so that the mounts object is destroyed first. remove takes an empty
  // folder and merely returns false when there is none, so it also passes if no mount was made.
  stdfs::remove(runtimes / "mounted");

  ASSERT_TRUE(runtime::delete_downloaded_java(home, runtimes, java::JavaOrigin::Downloaded).ok());
  EXPECT_FALSE(stdfs::exists(home));
  // "keep" could be reached through home's "escape" link, so its survival shows that the link was
  // deleted as an entry and not walked into.
  EXPECT_TRUE(stdfs::exists(tmp / "outside" / "keep"));

  // A runtime whose marker is already gone is removed all the same.
  orvi_test::make_java_home(runtimes / "jre-legacy", "1.8.0_51");
  ASSERT_TRUE(runtime::delete_downloaded_java(runtimes / "jre-legacy", runtimes, java::JavaOrigin::Downloaded).ok());
  EXPECT_FALSE(stdfs::exists(runtimes / "jre-legacy"));
}

// A removal a quit stops leaves no runtime in the list and nothing for good: what is left waits
// under its set-aside name, and the next start takes it. A folder without its marker under its
// own name (a failed install, kept for the next one to reuse) is no removal's and stays.
TEST(JavaRemoval, WhatAStoppedRemovalLeavesIsUnlistedAndTheNextStartTakesIt) {
  orvi_test::TempDir tmp;
  const stdfs::path runtimes = tmp / ".qorn-java";
  const stdfs::path home = runtimes / "java-runtime-gamma";
  orvi_test::make_java_home(home, "17.0.8");
  // Gives the removal more entries to work through, so that a stop can fall in the middle.
  orvi_test::write_empty_files(home / "lib", 4, 10);
  orvi_test::write_file(home / ".qorn-runtime.json", "{}");
  orvi_test::make_java_home(runtimes / "jre-legacy", "1.8.0_51");
  int asked = 0;
  // The callback answers false three times and true from the fourth call on. Being stopped is
  // still reported as success, because the runtime has already left its own name by then.
  ASSERT_TRUE(runtime::delete_downloaded_java(home, runtimes, java::JavaOrigin::Downloaded, [&] { return ++asked > 3; }).ok());
  EXPECT_FALSE(stdfs::exists(home));
  runtime::JavaScanConfig config;
  config.runtimes_dir = runtimes;
  // Keeps Javas installed on the test machine out of the scan, which would otherwise make the
  // result depend on it. "jre-legacy" is still in the folder but has no marker, so it is not
  // listed either.
  config.include_system = false;
  EXPECT_TRUE(runtime::scan_java_installations(config).empty());

  // A leftover pairs the folder the runtime used to have with the tree where its remaining files
  // now lie.
  const auto left = runtime::runtime_removal_leftovers(runtimes);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].folder, home);
  EXPECT_GT(orvi_test::files_below(left[0].tree), 0u);  // stopped midway
  // Through a linked runtimes folder too: the player's, however it is kept.
  stdfs::create_directory_symlink(runtimes, tmp / "linked");
  const auto linked = runtime::runtime_removal_leftovers(tmp / "linked");
  ASSERT_EQ(linked.size(), 1u);
  // The folder is spelled through the link that was asked about, not resolved to the real runtimes
  // path.
  EXPECT_EQ(linked[0].folder, tmp / "linked" / "java-runtime-gamma");
  // The list found through the link is enough to clear the tree seen through the real path, as
  // both lead to the same files.
  launcher_core::fs::remove_set_aside(linked);
  EXPECT_FALSE(stdfs::exists(left[0].tree));
  EXPECT_TRUE(runtime::runtime_removal_leftovers(runtimes).empty());
  EXPECT_TRUE(stdfs::exists(runtimes / "jre-legacy" / "bin" / "java"));
}

TEST(JavaRuntimeError, Texts) {
  using E = runtime::JavaRuntimeError;
  using launcher_core::net::download::DownloadFailure;
  EXPECT_EQ(runtime::runtime_error(E::NotOffered{8}).to_string(), "Mojang 没有提供适用于这台电脑的 Java 8，请手动安装一个");
  EXPECT_EQ(runtime::runtime_error(E::Download{{DownloadFailure::Kind::Cancelled, {}}}).to_string(), "下载已取消");
  // The number in the text is the count of failed entries: three empty ones give 3. A cancelled
  // download gets its own text without a count.
  EXPECT_EQ(runtime::runtime_error(E::Download{{DownloadFailure::Kind::Failed, {{}, {}, {}}}}).to_string(),
            "有 3 个文件下载失败");
  EXPECT_EQ(runtime::runtime_error(E::Broken{17}).to_string(), "下载的 Java 17 用不了，请重试");
  // The debug form carries the path and the system's reason.
  EXPECT_EQ(runtime::runtime_error(E::Io{"/x/.qorn-runtime.json", std::make_error_code(std::errc::permission_denied)})
                .debug_string(),
            "Io { path: /x/.qorn-runtime.json, source: Permission denied }");
}
