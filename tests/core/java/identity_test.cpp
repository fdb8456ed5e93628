// Java identity: path keys and ids, version order, release values, majors and the executable's
// ELF header, and the probe of one folder (the installed OpenJDK 17 and fake homes).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/java/java.h"
#include "core/java/runtime/discovery.h"
#include "support/java_fakes.h"
#include "support/temp_dir.h"

namespace java = launcher_core::java;
namespace runtime = launcher_core::java::runtime;
namespace stdfs = std::filesystem;

TEST(JavaIdentity, PathKeysAndIds) {
  EXPECT_EQ(java::java_path_key("C:/Program Files/Java/JDK-17/"), "c:\\program files\\java\\jdk-17");
  EXPECT_EQ(java::java_id("C:/Program Files/Java/JDK-17/"), "9b6cdac6f33d");
  EXPECT_EQ(java::java_id("C:\\Program Files\\Java\\jdk-17"), "9b6cdac6f33d");
  EXPECT_EQ(java::java_path_key("C:\\"), "c:");
  EXPECT_EQ(java::java_path_key("///"), "");
  EXPECT_EQ(java::java_id(""), "da39a3ee5e6b");
  EXPECT_EQ(java::java_path_key("/opt/ÄPFEL/jdk"), java::java_path_key("/opt/äpfel/jdk"));
  EXPECT_EQ(java::java_path_key("/opt/a//b/./c"), "\\opt\\a\\\\b\\.\\c");  // nothing else normalised
}

TEST(JavaIdentity, VersionOrder) {
  // Versions are compared part by part as numbers, so 10 beats 7. 21.0.7+6-LTS splits into 21, 0,
  // 7, 6 and LTS, and a part that is no number, or too large a one, counts as 0. When all shared
  // parts are equal the shorter version is lower: 17 comes before 17.0, but 17-ea has two parts
  // and equals it.
  struct Case { const char* a; const char* b; int expected; };
  for (const Case& c : std::initializer_list<Case>{
           {"1.8.0_392", "1.8.0_41", 1}, {"21.0.10", "21.0.7", 1}, {"17", "17.0", -1},
           {"17-ea", "17.0", 0}, {"21.0.7+6-LTS", "21.0.7.6.0", 0}, {"", "0", 0}, {"abc", "0", 0},
           {"1234567890123456789012345", "0", 0}, {"9", "10", -1}}) {
    const auto order = java::compare_java_versions(c.a, c.b);
    const int got = order < 0 ? -1 : order > 0 ? 1 : 0;
    EXPECT_EQ(got, c.expected) << c.a << " vs " << c.b;
  }
}

TEST(JavaIdentity, ReleaseValuesAndMajors) {
  // The lines before the real one are near misses: a longer key, a blank before the equals sign,
  // an indented key. The first exact match wins, so 99 is not reached. The value loses its outer
  // blanks and \r first, then its quotes.
  const std::string release = "IMPLEMENTOR=\r\nJAVA_VERSIONX=\"1\"\r\nJAVA_VERSION =\"2\"\r\n  JAVA_VERSION=3\r\n"
                              "JAVA_VERSION=  \"1.8.0_392\"  \r\nJAVA_VERSION=\"99\"\n";
  EXPECT_EQ(runtime::read_release_value(release, "JAVA_VERSION"), "1.8.0_392");
  // A key with nothing after the equals sign gives an empty string; a missing key, or a key
  // without the sign, gives nullopt.
  EXPECT_EQ(runtime::read_release_value(release, "IMPLEMENTOR"), "");
  EXPECT_EQ(runtime::read_release_value(release, "OS_NAME"), std::nullopt);
  EXPECT_EQ(runtime::read_release_value("JAVA_VERSION", "JAVA_VERSION"), std::nullopt);

  // A leading 1 hands over to the second part, so 1.8.0_392 is 8 and a lone 1 has no major.
  // 4294967295 is the largest uint32_t; one more gives nullopt and does not wrap to 0.
  struct Case { const char* version; std::optional<uint32_t> major; };
  for (const Case& c : std::initializer_list<Case>{
           {"1.8.0_392", 8}, {"17", 17}, {"9-ea", 9}, {"21.0.7+6-LTS", 21}, {"1", std::nullopt},
           {"+17", std::nullopt}, {"", std::nullopt}, {"4294967296", std::nullopt}, {"1.", std::nullopt},
           {"1.x", std::nullopt}, {"4294967295", 4294967295u}, {"17a.0", std::nullopt}}) {
    EXPECT_EQ(runtime::java_major_of(c.version), c.major) << c.version;
  }
}

TEST(JavaIdentity, BitnessFromTheElfHeader) {
  orvi_test::TempDir tmp;
  struct Case { const char* name; std::string bytes; bool is_64bit; };
  // Only a recognised i386 header gives false. An arm32 file, a script, a PE file or a missing
  // file all count as 64-bit. The machine field starts at byte 18 of an ELF header, so cutting
  // i386 to 18 bytes removes just what would identify it.
  for (const Case& c : std::initializer_list<Case>{
           {"x86_64", orvi_test::elf_header(2, 62), true},
           {"i386", orvi_test::elf_header(1, 3), false},
           {"i386 big-endian field", orvi_test::elf_header(1, 3, true), false},
           {"aarch64", orvi_test::elf_header(2, 183), true},
           {"arm32", orvi_test::elf_header(1, 40), true},
           {"truncated i386", orvi_test::elf_header(1, 3).substr(0, 18), true},
           {"shell script", "#!/bin/sh\necho hi\n", true},
           {"PE file", "MZ" + std::string(200, '\0'), true}}) {
    const stdfs::path exe = tmp / c.name;
    orvi_test::write_file(exe, c.bytes);
    EXPECT_EQ(runtime::executable_is_64bit(exe), c.is_64bit) << c.name;
  }
  EXPECT_TRUE(runtime::executable_is_64bit(tmp / "missing"));
}

TEST(JavaIdentity, ProbesTheInstalledOpenJdk17) {
  const stdfs::path home = "/usr/lib/jvm/java-17-openjdk-amd64";
  ASSERT_TRUE(stdfs::exists(home / "release")) << "scripts/setup installs openjdk-17-jdk-headless";
  auto found = runtime::probe_java_home(home, java::JavaOrigin::System);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->major, 17u);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(found->version.rfind("17", 0), 0u) << found->version;
  EXPECT_TRUE(found->is_64bit);
  EXPECT_TRUE(found->vendor.has_value());
  EXPECT_EQ(found->java_exe, home / "bin/java");
  EXPECT_EQ(found->home, home);
}

TEST(JavaIdentity, ProbesFakeHomes) {
  orvi_test::TempDir tmp;
  orvi_test::make_java_home(tmp / "ok", "21.0.7", "");
  auto ok = runtime::probe_java_home(tmp / "ok", java::JavaOrigin::Manual);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->vendor, std::nullopt);
  EXPECT_EQ(ok->origin, java::JavaOrigin::Manual);

  // Windows line endings, blanks around the value, an empty IMPLEMENTOR.
  orvi_test::make_java_home(tmp / "crlf", "x");
  // Replaces the release file made with version x, so the probe sees these bytes alone.
  orvi_test::write_file(tmp / "crlf" / "release", "IMPLEMENTOR=\r\nJAVA_VERSION= \"1.8.0_392\" \r\n");
  auto crlf = runtime::probe_java_home(tmp / "crlf", java::JavaOrigin::System);
  ASSERT_TRUE(crlf);
  EXPECT_EQ(crlf->version, "1.8.0_392");
  EXPECT_EQ(crlf->major, 8u);
  // read_release_value gives an empty string for this line; the probe turns that into no vendor.
  EXPECT_EQ(crlf->vendor, std::nullopt);

  // A 32-bit Java is still found; it is flagged, not refused.
  orvi_test::make_java_home(tmp / "i386", "8", "Old", orvi_test::elf_header(1, 3));
  EXPECT_FALSE(runtime::probe_java_home(tmp / "i386", java::JavaOrigin::System)->is_64bit);

  // Not a usable Java: no executable, an executable that is a folder, no release, no version,
  // a version without a major, a release that is not UTF-8.
  orvi_test::make_java_home(tmp / "no-exe", "17");
  // Each folder starts as a complete Java and then loses or changes one thing, so a refusal has
  // one possible cause.
  stdfs::remove(tmp / "no-exe" / "bin" / "java");
  orvi_test::make_java_home(tmp / "exe-folder", "17");
  stdfs::remove(tmp / "exe-folder" / "bin" / "java");
  stdfs::create_directories(tmp / "exe-folder" / "bin" / "java");
  orvi_test::make_java_home(tmp / "no-release", "17");
  stdfs::remove(tmp / "no-release" / "release");
  orvi_test::make_java_home(tmp / "no-version", "17");
  orvi_test::write_file(tmp / "no-version" / "release", "IMPLEMENTOR=x\n");
  orvi_test::make_java_home(tmp / "bad-major", "+17");
  orvi_test::make_java_home(tmp / "latin1", "17");
  // \xe9 before a newline is not valid UTF-8. The version line after it is readable, yet the whole
  // file is refused.
  orvi_test::write_file(tmp / "latin1" / "release", "IMPLEMENTOR=\xe9\nJAVA_VERSION=17\n");
  for (const char* name : {"no-exe", "exe-folder", "no-release", "no-version", "bad-major", "latin1", "missing"}) {
    EXPECT_FALSE(runtime::probe_java_home(tmp / name, java::JavaOrigin::System)) << name;
  }
}
