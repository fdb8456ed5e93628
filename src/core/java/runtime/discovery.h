// Java discovery: which Java installations on this computer can the launcher use right now.
// The scan looks in the launcher's own runtimes folder, the folders the user added by hand, the
// official game launcher's runtime folders and the usual places of a system-wide Java on Linux
// (JAVA_HOME, PATH, /usr/lib/jvm, /usr/java, /opt, SDKMAN, ~/.jdks), checks every candidate
// folder without starting any program (the `release` file and the executable's ELF header), and
// returns one ordered list. It never fails, holds no lock and blocks on the file system: run it
// on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/java/java.h"

namespace launcher_core::java::runtime {

// The file that makes a folder of the runtimes folder a finished download.
inline constexpr std::string_view kRuntimeMarker = ".qorn-runtime.json";

// Where a system Java may be besides the launcher's own folders. The running program reads them
// from the environment (`from_environment`); tests point them at temporary folders.
struct SearchRoots {
  std::optional<std::string> java_home;        // $JAVA_HOME, taken unchanged
  std::optional<std::string> path;             // $PATH
  std::optional<std::filesystem::path> home;   // $HOME: ~/.minecraft/runtime, SDKMAN, ~/.jdks
  std::filesystem::path usr_lib_jvm = "/usr/lib/jvm";
  std::filesystem::path usr_java = "/usr/java";
  std::filesystem::path opt = "/opt";

  static SearchRoots from_environment();
};

// Everything a scan needs, copied so the scan holds no lock.
struct JavaScanConfig {
  std::filesystem::path runtimes_dir;               // <game directory>/.qorn-java
  std::vector<std::filesystem::path> manual;        // the preferences' hand-added folders
  std::map<uint32_t, std::filesystem::path> defaults;  // carried for the choice, unused by the scan
  bool include_system = true;                       // false: only downloaded runtimes count
  SearchRoots roots;
};

// The usable installations, sorted newest major first and, within a major, newest version first
// (stable). With include_system false: only the downloaded runtimes, in listing order.
std::vector<JavaInstall> scan_java_installations(const JavaScanConfig& config);

// The scan as one step of a job's work: a scan that fails itself (it threw) finds nothing, with
// the warning "扫描 Java 的任务异常结束" under `log_target` (silently for an empty target).
std::vector<JavaInstall> scan_java_step(const JavaScanConfig& config, std::string_view log_target);

// The installation in `home`, or none when it is not a usable Java.
std::optional<JavaInstall> probe_java_home(const std::filesystem::path& home, JavaOrigin origin);

// The real sub-folders of `folder` (no links), in listing order; empty when it cannot be listed.
std::vector<std::filesystem::path> list_child_dirs(const std::filesystem::path& folder);

// The value of `key` in the text of a `release` file: the first line "KEY=value", the value
// trimmed and stripped of surrounding double quotes.
std::optional<std::string> read_release_value(std::string_view text, std::string_view key);

// The major of a Java version text: its first number, or the second one for the old "1.x" form.
std::optional<uint32_t> java_major_of(std::string_view version);

// False only when the executable's header names the 32-bit x86 machine (ELF class 32, machine
// 386); true for everything else, an unreadable file included.
bool executable_is_64bit(const std::filesystem::path& exe);

}  // namespace launcher_core::java::runtime
