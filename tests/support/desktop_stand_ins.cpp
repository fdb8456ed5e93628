/*
 * Writes shell scripts under the names of desktop programs, so that a PATH lookup finds them
 * before the real ones.
 */
#include "support/desktop_stand_ins.h"

#include <sys/stat.h>

#include <string>

#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace orvi_test {

// The script reads `pick` at each run, so a test can change the answer while the launcher runs.
// The path stands in single quotes and must not contain one.
void write_dialog_stand_in(const std::filesystem::path& bin, const std::filesystem::path& pick) {
  write_file(bin / "zenity", "#!/bin/sh\n[ -s '" + pick.string() + "' ] || exit 1\ncat '" + pick.string() + "'\n");
  ::chmod((bin / "zenity").c_str(), 0755);
}

void write_opener_stand_in(const std::filesystem::path& bin, const std::filesystem::path& opened) {
  write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
}

RunningLauncher::Env picker_env(const std::filesystem::path& tmp, const std::filesystem::path& pick, uint16_t port) {
  std::filesystem::create_directories(tmp / "tools");
  write_dialog_stand_in(tmp / "tools", pick);
  auto env = seams_to_fake(fixture_hosts(), port);
  // The system folders stay behind tools because the script itself calls cat.
  env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
  return env;
}

}  // namespace orvi_test
