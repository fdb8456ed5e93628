// Values that follow the machine the game runs on: library rule OS name and version, the natives
// folder, the Java runtime index key, the Java executable and the path-list separator.
// The running program uses host(); tests pin either profile explicitly.
#pragma once

#include <string>

namespace launcher_core {

struct HostProfile {
  std::string os_name;          // library rules' "os.name": "windows" / "linux"
  std::string os_arch;          // "x86_64"
  std::string os_version;       // "10.0" / the kernel release
  std::string natives_folder;   // "natives-windows-x86_64" / "natives-linux-x86_64"
  std::string runtime_key;      // Java runtime index key: "windows-x64" / "linux"
  std::string java_executable;  // relative to a runtime home: "bin\\java.exe" / "bin/java"
  char path_list_separator;     // ';' / ':'

  static HostProfile windows();
  static HostProfile linux();
  // The profile of the machine this program runs on.
  static const HostProfile& host();
};

}  // namespace launcher_core
