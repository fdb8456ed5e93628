/*
 * Builds the Windows and Linux profiles; host() picks one at compile time and builds it once.
 */
#include "base/host_profile.h"

#include <sys/utsname.h>

namespace launcher_core {

HostProfile HostProfile::windows() {
  return {"windows", "x86_64", "10.0", "natives-windows-x86_64", "windows-x64", "bin\\java.exe", ';'};
}

HostProfile HostProfile::linux() {
  std::string release;
  struct utsname u {};
  // If uname fails, the version stays empty and the other fields are still filled.
  if (uname(&u) == 0) release = u.release;
  return {"linux", "x86_64", release, "natives-linux-x86_64", "linux", "bin/java", ':'};
}

const HostProfile& HostProfile::host() {
#ifdef _WIN32
  static const HostProfile p = windows();
#else
  static const HostProfile p = linux();
#endif
  return p;
}

}  // namespace launcher_core
