/*
 * Checks how a version's library list becomes the files a launch needs: where each one lies under
 * the game directory, which URLs and SHA-1 it has, and whether it goes on the classpath or is
 * unpacked as natives. One JSON list is parsed by libraries(), collected for a chosen rule
 * environment by listed(), and turned by describe() into text lines that are compared whole. The
 * same list yields different files for Linux and Windows because rules and natives are judged
 * against that environment. listed() swaps the process-wide log sink while it collects, and
 * restores it before it checks the result.
 */
#include "core/install/vanilla/libraries.h"

#include <gtest/gtest.h>

#include "base/log.h"

using namespace launcher_core::install;
using namespace launcher_core::install::vanilla;
namespace meta = launcher_core::meta;
namespace stdfs = std::filesystem;

namespace {

// The tests create nothing at this path. The expected values are joined path text, so they hold on
// a machine without such a directory.
const stdfs::path kGame = "/games/g";

// One list for every system, as official and loader versions write them.
const char* kLibraries = R"([
  {"name": "org.lwjgl.lwjgl:lwjgl-platform:2.9.4",
   "natives": {"linux": "natives-linux", "windows": "natives-windows-${arch}", "osx": "natives-osx"},
   "extract": {"exclude": ["META-INF/"]},
   "downloads": {"classifiers": {
     "natives-linux": {"path": "org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar",
                       "url": "https://libraries.minecraft.net/pl-linux.jar", "sha1": "aa", "size": 11},
     "natives-windows-64": {"url": "https://libraries.minecraft.net/pl-win64.jar", "sha1": "bb", "size": 12}}}},
  {"name": "org.lwjgl:lwjgl:3.3.1",
   "downloads": {"artifact": {"path": "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", "url": "https://libraries.minecraft.net/lwjgl.jar", "sha1": "cc", "size": 13}}},
  {"name": "org.lwjgl:lwjgl:3.3.1:natives-linux", "rules": [{"action": "allow", "os": {"name": "linux"}}],
   "downloads": {"artifact": {"path": "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar", "url": "https://libraries.minecraft.net/ln.jar", "sha1": "dd"}}},
  {"name": "org.lwjgl:lwjgl:3.3.1:natives-windows", "rules": [{"action": "allow", "os": {"name": "windows"}}],
   "downloads": {"artifact": {"path": "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar", "url": "https://libraries.minecraft.net/lw.jar", "sha1": "ee"}}},
  {"name": "ca.weblite:java-objc-bridge:1.1", "rules": [{"action": "allow", "os": {"name": "osx"}}]},
  {"name": "net.java.jinput:jinput-platform:2.0.5", "natives": {"linux": "natives-linux", "windows": "natives-windows"},
   "url": "http://libraries.minecraft.net/"},
  {"name": "org.ow2.asm:asm:9.6", "url": "https://maven.fabricmc.net/", "sha1": "ff", "size": 14},
  {"name": "org.ow2.asm:asm:9.3", "url": "https://maven.fabricmc.net/"},
  {"name": "nocolon"},
  {"name": "generated:by-installer:1", "downloads": {"artifact": {"path": "generated/by-installer/1/by-installer-1.jar", "url": ""}}}
])";

// The error text is streamed only when the expectation fails, so error() is not touched after a
// successful parse.
std::vector<meta::Library> libraries(std::string_view text) {
  auto v = launcher_core::json::from_json<std::vector<meta::Library>>(text);
  EXPECT_TRUE(v) << v.error().to_string();
  return *v;
}

// Optional parts show up only when they are set, so comparing the whole line also proves that a
// part is absent. A file with an extract record that excludes nothing prints "extract0", which
// differs from a file that has no extract record and prints nothing.
std::string describe(const LibraryFile& f) {
  // lexically_relative works on the path text alone and needs no file on disk. A path outside the
  // libraries folder would show up with leading ".." parts.
  std::string out = f.name + " @ " + f.path.lexically_relative(kGame / "libraries").string();
  if (f.download) {
    for (const auto& u : f.download->urls) out += " <" + u + ">";
    if (f.download->sha1) out += " sha1=" + *f.download->sha1;
  } else {
    out += " (no download)";
  }
  if (f.extract) out += " extract" + std::to_string(f.extract->size());
  if (!f.on_classpath) out += " off-classpath";
  return out;
}

// Collects kLibraries for env and returns one described line per file, in the order the collector
// gave them. Warnings are gathered only if the caller passes a vector; otherwise the sink swallows
// them and keeps them out of the test output.
std::vector<std::string> listed(const meta::RuleEnv& env, std::vector<std::string>* warnings = nullptr) {
  auto previous = launcher_core::log::set_sink([&](auto, std::string_view, std::string_view msg, const auto& fields) {
    // at(0) expects at least one field in a log record and takes the first as the detail. For the
    // skipped entry that is its name, which gives "message nocolon".
    if (warnings) warnings->push_back(std::string(msg) + " " + fields.at(0).value);
  });
  auto files = collect_vanilla_libraries(libraries(kLibraries), kGame, env);
  // The sink refers to this call's own parameter, so it has to be taken out before the function
  // returns. Any later log call would otherwise use a dead reference.
  launcher_core::log::set_sink(previous);
  EXPECT_TRUE(files);
  std::vector<std::string> out;
  for (const auto& f : *files) out.push_back(describe(f));
  return out;
}

// Windows and osx entries drop out by their rules, and asm 9.3 drops out because asm 9.6 has the
// same group and artifact and comes first. The platform library gives just its native file, since
// its downloads hold classifiers but no artifact, while jinput has no downloads and gives both a
// native and a main file. The newer style, a separate library named with natives-linux, stays on
// the classpath and has no extract record.
TEST(LibraryList, LinuxProfile) {
  std::vector<std::string> warnings;
  EXPECT_EQ(listed(meta::rule_env_for(launcher_core::HostProfile::linux()), &warnings),
            (std::vector<std::string>{
                "org.lwjgl.lwjgl:lwjgl-platform:2.9.4:natives-linux @ org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar"
                " <https://libraries.minecraft.net/pl-linux.jar> sha1=aa extract1 off-classpath",
                "org.lwjgl:lwjgl:3.3.1 @ org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar <https://libraries.minecraft.net/lwjgl.jar> sha1=cc",
                "org.lwjgl:lwjgl:3.3.1:natives-linux @ org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar"
                " <https://libraries.minecraft.net/ln.jar> sha1=dd",
                // An old library without downloads: its natives from its own base, its main file
                // from the repository candidates (the store's plain-HTTP base is its HTTPS base).
                "net.java.jinput:jinput-platform:2.0.5:natives-linux @ net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-linux.jar"
                " <http://libraries.minecraft.net/net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-linux.jar>"
                " extract0 off-classpath",
                "net.java.jinput:jinput-platform:2.0.5 @ net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5.jar"
                " <https://libraries.minecraft.net/net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5.jar>",
                "org.ow2.asm:asm:9.6 @ org/ow2/asm/asm/9.6/asm-9.6.jar <https://maven.fabricmc.net/org/ow2/asm/asm/9.6/asm-9.6.jar>"
                " <https://libraries.minecraft.net/org/ow2/asm/asm/9.6/asm-9.6.jar> sha1=ff",
                "generated:by-installer:1 @ generated/by-installer/1/by-installer-1.jar (no download)",
            }));
  // A name that can't be split into coordinates costs one warning and that entry. The entry after
  // it in the list is still collected.
  EXPECT_EQ(warnings, std::vector<std::string>{"无法解析库坐标，跳过 nocolon"});
}

// The Windows classifier in the list has no path, so the path is built from the name: group dots
// become folders, and ${arch} in the classifier becomes 64.
TEST(LibraryList, WindowsProfileFromTheSameList) {
  auto files = listed(meta::rule_env_windows());
  // Fatal on purpose: the lines below index into the vector. The seven are the platform native,
  // lwjgl, its Windows natives, the two jinput files, asm 9.6 and the generated jar.
  ASSERT_EQ(files.size(), 7u);
  EXPECT_EQ(files[0],
            "org.lwjgl.lwjgl:lwjgl-platform:2.9.4:natives-windows-64 @ org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-windows-64.jar"
            " <https://libraries.minecraft.net/pl-win64.jar> sha1=bb extract1 off-classpath");
  EXPECT_EQ(files[2], "org.lwjgl:lwjgl:3.3.1:natives-windows @ org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar"
                      " <https://libraries.minecraft.net/lw.jar> sha1=ee");
  // rfind with position 0 can match only at the start, so a result of 0 means "starts with". This
  // leaves the URL part out of the check.
  EXPECT_EQ(files[3].rfind("net.java.jinput:jinput-platform:2.0.5:natives-windows @", 0), 0u) << files[3];

  // With os_arch x86 the same ${arch} becomes 32. The list has no natives-windows-32 classifier,
  // yet a file is still listed for it, and the check covers just its name.
  meta::RuleEnv x86 = meta::rule_env_windows();
  x86.os_arch = "x86";
  EXPECT_EQ(listed(x86)[0].rfind("org.lwjgl.lwjgl:lwjgl-platform:2.9.4:natives-windows-32 @", 0), 0u);
}

// local_file and not_on_classpath are set on the parsed records here, not through the JSON. A
// local file is used where it lies, outside the game directory, and gets no download.
TEST(LibraryList, PatchLibrariesAndRefusedPaths) {
  auto libs = libraries(R"([{"name":"patch:local:1"},{"name":"patch:hidden:1","downloads":{"artifact":{"url":"https://x/h.jar","sha1":"01"}}}])");
  libs[0].local_file = "/elsewhere/local.jar";
  libs[1].not_on_classpath = true;
  auto files = collect_vanilla_libraries(libs, kGame, meta::rule_env_windows());
  ASSERT_TRUE(files);
  EXPECT_EQ((*files)[0].path, stdfs::path("/elsewhere/local.jar"));
  EXPECT_FALSE((*files)[0].download);
  EXPECT_TRUE((*files)[0].on_classpath);
  EXPECT_FALSE((*files)[1].on_classpath);
  // No path was given, so it follows from the name: patch:hidden:1 becomes
  // patch/hidden/1/hidden-1.jar.
  EXPECT_EQ((*files)[1].path, kGame / "libraries/patch/hidden/1/hidden-1.jar");

  // An empty list is a success with no files, not an error.
  EXPECT_TRUE(collect_vanilla_libraries({}, kGame, meta::rule_env_windows())->empty());
  // From /games/g/libraries the path ../../evil.jar would end at /games/evil.jar. Unlike a bad
  // name, which is skipped, this fails the whole call, and the valid a:b:1 before it is not
  // returned either.
  auto climbing = collect_vanilla_libraries(
      libraries(R"([{"name":"a:b:1"},{"name":"e:vil:1","downloads":{"artifact":{"path":"../../evil.jar","url":"https://x"}}}])"),
      kGame, meta::rule_env_windows());
  ASSERT_FALSE(climbing);
  EXPECT_EQ(climbing.error().kind, InstallError::Kind::UnsafePath);
  EXPECT_EQ(climbing.error().to_string(), "文件路径不安全：不允许用 .. 跳出目录：../../evil.jar");
}

}  // namespace
