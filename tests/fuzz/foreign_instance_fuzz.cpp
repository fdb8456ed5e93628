// Feeds arbitrary bytes to the readers of other launchers' instances: as the `mmc-pack.json` and
// `instance.cfg` of a Prism folder, the `minecraftinstance.json` of a CurseForge folder, the
// `instance.json` of an ATLauncher folder and the Modrinth App's `app.db`. A folder that reads as an
// instance gives a record of its own launcher and folder with a name, a game version and, when it
// has a loader, the loader's version, all valid UTF-8.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/linked/foreign_instance.h"
#include "core/linked/modrinth_app.h"
#include "core/text/unicode.h"

namespace {

namespace stdfs = std::filesystem;
using launcher_core::external::Launcher;

void foreign_check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

void foreign_write(const stdfs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The folders of one run of the target, removed at exit.
const stdfs::path& foreign_root() {
  static const struct Root {
    stdfs::path path = stdfs::temp_directory_path() / ("orvi-foreign-fuzz-" + std::to_string(::getpid()));
    Root() {
      for (const char* d : {"prism/Pack", "cf/Pack", "atl/Pack", "app/profiles/one"}) stdfs::create_directories(path / d);
    }
    ~Root() {
      std::error_code ec;
      stdfs::remove_all(path, ec);
    }
  } root;
  return root.path;
}

void foreign_check_record(const launcher_core::linked::ForeignInstance& f, Launcher launcher) {
  namespace text = launcher_core::text;
  foreign_check(f.launcher == launcher, "another launcher");
  foreign_check(!f.name.empty() && text::is_valid_utf8(f.name), "a bad name");
  foreign_check(!f.game_version.empty() && text::is_valid_utf8(f.game_version), "a bad game version");
  if (f.loader) foreign_check(!f.loader->version.empty() && text::is_valid_utf8(f.loader->version), "a bad loader version");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace lk = launcher_core::linked;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const stdfs::path& root = foreign_root();
  const struct {
    const char* dir;
    const char* file;
    Launcher launcher;
  } formats[] = {{"prism/Pack", "mmc-pack.json", Launcher::Prism},
                 {"cf/Pack", "minecraftinstance.json", Launcher::CurseForge},
                 {"atl/Pack", "instance.json", Launcher::AtLauncher}};
  foreign_write(root / "prism/Pack/instance.cfg", input);
  for (const auto& f : formats) {
    foreign_write(root / f.dir / f.file, input);
    if (auto found = lk::read_foreign_instance(root / f.dir)) {
      foreign_check(found->dir == root / f.dir, "another folder");
      foreign_check_record(*found, f.launcher);
    }
  }

  const stdfs::path db = root / "app/app.db";
  std::error_code ec;
  for (const char* side : {"-wal", "-shm", "-journal"}) stdfs::remove(db.string() + side, ec);
  foreign_write(db, input);
  for (const auto& found : lk::read_modrinth_app_instances(db)) foreign_check_record(found, Launcher::ModrinthApp);
  return 0;
}
