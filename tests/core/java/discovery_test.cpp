// Java discovery over fake layouts in a temporary folder (one fake Java in each place the scan
// looks) and over the real /usr/lib/jvm.
#include <gtest/gtest.h>

#include "core/java/runtime/discovery.h"
#include "support/java_fakes.h"
#include "support/temp_dir.h"

namespace java = launcher_core::java;
namespace runtime = launcher_core::java::runtime;
namespace stdfs = std::filesystem;
using java::JavaOrigin;

namespace {

// Builds the whole tree in its constructor and records each root in config. Apart from 17.0.8 and
// the 17.0.9 decoys, a version is used in one place only, so the version in a result tells which
// source found it.
struct Layout {
  orvi_test::TempDir tmp;
  runtime::JavaScanConfig config;

  Layout() {
    const stdfs::path game = tmp / "game";
    config.runtimes_dir = game / ".qorn-java";
    orvi_test::make_java_home(config.runtimes_dir / "java-runtime-gamma", "17.0.8");
    orvi_test::write_file(config.runtimes_dir / "java-runtime-gamma" / ".qorn-runtime.json", "{}");
    orvi_test::make_java_home(config.runtimes_dir / "unfinished", "17.0.9");  // no marker
    orvi_test::make_java_home(config.runtimes_dir / "marker-folder", "17.0.9");
    // A folder with the marker's name is not a marker, so this runtime must stay out of the
    // results although its Java is complete. The next one is the reverse case: a proper marker
    // without a Java.
    stdfs::create_directories(config.runtimes_dir / "marker-folder" / ".qorn-runtime.json");
    stdfs::create_directories(config.runtimes_dir / "marker-no-java");
    orvi_test::write_file(config.runtimes_dir / "marker-no-java" / ".qorn-runtime.json", "{}");

    orvi_test::make_java_home(tmp / "manual" / "jdk-11", "11.0.2");
    // Same version as the downloaded runtime but another folder. Both must be listed, which shows
    // that duplicates are told by path and not by version.
    orvi_test::make_java_home(tmp / "manual" / "same-as-gamma", "17.0.8");
    // "gone" is never created; a manual entry whose folder has vanished is skipped and does not
    // end the scan.
    config.manual = {tmp / "manual" / "jdk-11", tmp / "manual" / "gone", tmp / "manual" / "same-as-gamma"};

    const stdfs::path home = tmp / "home";
    config.roots.home = home;
    const stdfs::path official = home / ".minecraft" / "runtime";
    // Official runtimes are found at two depths: component/linux/component here, and directly in
    // the component folder for jre-legacy below.
    orvi_test::make_java_home(official / "java-runtime-alpha" / "linux" / "java-runtime-alpha", "16.0.1");
    orvi_test::make_java_home(official / "jre-legacy", "1.8.0_51");

    orvi_test::make_java_home(tmp / "javahome" / "jdk-21", "21.0.7");
    config.roots.java_home = (tmp / "javahome" / "jdk-21").string();

    orvi_test::make_java_home(tmp / "path" / "jdk-22", "22");
    // PATH names this empty BIN folder, with a slash behind it, while the executable is in bin.
    // The scan must still take the parent, jdk-22, as the Java home, so the folder name is matched
    // without regard to case.
    stdfs::create_directories(tmp / "path" / "jdk-22" / "BIN");
    config.roots.usr_lib_jvm = tmp / "usr-lib-jvm";
    orvi_test::make_java_home(config.roots.usr_lib_jvm / "zulu-23", "23.0.1");
    // A second name for zulu-23 inside the same root. Following it would list that Java again.
    stdfs::create_directory_symlink("zulu-23", config.roots.usr_lib_jvm / "default-java");
    stdfs::create_directories(config.roots.usr_lib_jvm / "not-a-java");
    stdfs::create_directory_symlink(config.roots.usr_lib_jvm / "zulu-23", tmp / "link-to-zulu");
    // The PATH reaches the downloaded runtime (listed once, as downloaded) and zulu-23 through a
    // link (listed once, through the earlier source); /nowhere/bin and javapath give nothing.
    config.roots.path = (tmp / "path" / "jdk-22" / "BIN").string() + "/:" + "/nowhere/bin:" +
                        (config.runtimes_dir / "java-runtime-gamma" / "bin").string() + ":" +
                        (tmp / "link-to-zulu" / "bin").string() + ":" + (tmp / "javapath").string() + "::";

    config.roots.usr_java = tmp / "usr-java";
    orvi_test::make_java_home(config.roots.usr_java / "jdk-24", "24");
    config.roots.opt = tmp / "opt";
    orvi_test::make_java_home(config.roots.opt / "jdk-25", "25.0.1");
    orvi_test::make_java_home(config.roots.opt / "some-tool", "26");  // not a jdk/jre folder
    orvi_test::make_java_home(home / ".sdkman" / "candidates" / "java" / "26.0.1-tem", "26.0.1");
    // The link and its target are both children of this folder; the expected rows hold 26.0.1-tem
    // alone.
    stdfs::create_directory_symlink(home / ".sdkman" / "candidates" / "java" / "26.0.1-tem",
                                 home / ".sdkman" / "candidates" / "java" / "current");
    orvi_test::make_java_home(home / ".jdks" / "corretto-27", "27");
  }
};

// The part of a JavaInstall that the big comparison looks at. The defaulted operator== lets gtest
// compare whole vectors, order included; majors are checked apart.
struct Row {
  std::string version;
  JavaOrigin origin;
  stdfs::path home;
  bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const std::vector<java::JavaInstall>& found) {
  std::vector<Row> out;
  for (const auto& j : found) out.push_back({j.version, j.origin, j.home});
  return out;
}

}  // namespace

TEST(JavaDiscovery, FindsAJavaInEachPlaceSortedAndListedOnce) {
  Layout l;
  const stdfs::path& t = l.tmp.path();
  const auto found = runtime::scan_java_installations(l.config);
  // Newest version first, compared by number. The two 17.0.8 rows show the order within a tie,
  // Downloaded before Manual. Path equality is by spelling and does not resolve links, so the
  // 23.0.1 row also fixes that the home is reported as link-to-zulu, the way PATH reached it.
  const std::vector<Row> expected = {
      {"27", JavaOrigin::System, t / "home/.jdks/corretto-27"},
      {"26.0.1", JavaOrigin::System, t / "home/.sdkman/candidates/java/26.0.1-tem"},
      {"25.0.1", JavaOrigin::System, t / "opt/jdk-25"},
      {"24", JavaOrigin::System, t / "usr-java/jdk-24"},
      {"23.0.1", JavaOrigin::System, t / "link-to-zulu"},
      {"22", JavaOrigin::System, t / "path/jdk-22"},
      {"21.0.7", JavaOrigin::System, t / "javahome/jdk-21"},
      {"17.0.8", JavaOrigin::Downloaded, t / "game/.qorn-java/java-runtime-gamma"},
      {"17.0.8", JavaOrigin::Manual, t / "manual/same-as-gamma"},
      {"16.0.1", JavaOrigin::Official, t / "home/.minecraft/runtime/java-runtime-alpha/linux/java-runtime-alpha"},
      {"11.0.2", JavaOrigin::Manual, t / "manual/jdk-11"},
      {"1.8.0_51", JavaOrigin::Official, t / "home/.minecraft/runtime/jre-legacy"},
  };
  EXPECT_EQ(rows(found), expected);
  // The EXPECT above lets the test go on, so the size has to be certain before found[7], the
  // downloaded 17.0.8, is read.
  ASSERT_EQ(found.size(), expected.size());
  EXPECT_EQ(found[7].major, 17u);
  EXPECT_EQ(found.back().major, 8u);
}

TEST(JavaDiscovery, JavaHomeNamingADownloadedRuntimeGivesOneDownloadedEntry) {
  Layout l;
  // Clears the home, JAVA_HOME and PATH set by Layout. The three system roots are then pointed at
  // a missing folder, so their defaults have no say in the result.
  l.config.roots = {};
  l.config.manual.clear();
  l.config.roots.java_home = (l.config.runtimes_dir / "java-runtime-gamma").string() + "/";
  // The same runtime in capitals, next to a java_home that ends in a slash. Neither spelling may
  // add a second row or turn the origin into System.
  l.config.roots.path = (l.config.runtimes_dir / "JAVA-RUNTIME-GAMMA" / "bin").string();
  l.config.roots.usr_lib_jvm = l.config.roots.usr_java = l.config.roots.opt = l.tmp / "none";
  const auto found = runtime::scan_java_installations(l.config);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].origin, JavaOrigin::Downloaded);
}

TEST(JavaDiscovery, IgnoringSystemJavaListsOnlyDownloadedRuntimes) {
  Layout l;
  orvi_test::make_java_home(l.config.runtimes_dir / "jre-legacy", "1.8.0_51");
  orvi_test::write_file(l.config.runtimes_dir / "jre-legacy" / ".qorn-runtime.json", "{}");
  // The manual folders are still configured, so the flag has to drop them along with the official
  // and system ones.
  l.config.include_system = false;
  const auto found = runtime::scan_java_installations(l.config);
  ASSERT_EQ(found.size(), 2u);
  std::vector<stdfs::path> homes = {found[0].home, found[1].home};
  std::vector<stdfs::path> listed;
  // The order of a directory listing is not fixed, so the expected order comes from
  // list_child_dirs itself. The filter leaves out the unfinished and marker decoys, which are
  // child folders too.
  for (const auto& dir : runtime::list_child_dirs(l.config.runtimes_dir)) {
    if (dir.filename() == "java-runtime-gamma" || dir.filename() == "jre-legacy") listed.push_back(dir);
  }
  EXPECT_EQ(homes, listed);  // listing order, not sorted
  for (const auto& j : found) EXPECT_EQ(j.origin, JavaOrigin::Downloaded);
}

TEST(JavaDiscovery, FindsTheInstalledOpenJdkInUsrLibJvm) {
  runtime::JavaScanConfig config;
  config.runtimes_dir = "/nonexistent/.qorn-java";
  config.roots.usr_lib_jvm = "/usr/lib/jvm";
  config.roots.usr_java = config.roots.opt = "/nonexistent";
  const auto found = runtime::scan_java_installations(config);
  // Searched for and not indexed, because the machine may have other Javas installed.
  const auto it = std::find_if(found.begin(), found.end(), [](const java::JavaInstall& j) {
    return j.home == "/usr/lib/jvm/java-17-openjdk-amd64";
  });
  ASSERT_NE(it, found.end());
  EXPECT_EQ(it->major, 17u);
  EXPECT_EQ(it->origin, JavaOrigin::System);
  for (const auto& j : found) EXPECT_NE(j.home.filename(), "java-1.17.0-openjdk-amd64") << "a link is no child folder";
}
