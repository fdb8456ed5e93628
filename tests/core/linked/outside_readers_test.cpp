// Every reader of a file another program or the player can place, fed a pipe, a link to
// /dev/zero and JSON nested past the toolkit's depth limit: each answers at once, and refuses or
// skips what it cannot read instead of waiting or filling memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/java/prefs/prefs.h"
#include "core/linked/foreign_instance.h"
#include "core/linked/foreign_versions.h"
#include "core/linked/mmc_pack.h"
#include "core/saves/level.h"
#include "core/saves/world_list.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using namespace launcher_core;
using orvi_test::TempDir;
using orvi_test::write_file;

namespace {

enum class Plant { Fifo, DevZero, Deep };

// Creates the parent folders first, because neither mkfifo nor a symlink would. A FIFO has no
// writer here, so a plain blocking open for reading would wait for good. /dev/zero never reaches
// an end, so a read until end of file would fill memory. The deep file is 16 MiB of opening
// brackets, each one a further level of nesting.
void plant(const stdfs::path& p, Plant what) {
  stdfs::create_directories(p.parent_path());
  switch (what) {
    case Plant::Fifo: ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); break;
    case Plant::DevZero: stdfs::create_symlink("/dev/zero", p); break;
    case Plant::Deep: write_file(p, std::string(16u << 20, '[')); break;
  }
}

const char* plant_name(Plant p) { return p == Plant::Fifo ? "fifo" : p == Plant::DevZero ? "/dev/zero" : "deep"; }

}  // namespace

TEST(OutsideReaders, PipesDeviceLinksAndDeepJsonAnswerAtOnce) {
  const std::string pack = R"({"formatVersion":1,"components":[{"uid":"net.minecraft","version":"1.20.1"}]})";
  struct Reader {
    const char* name;
    std::function<void(const stdfs::path& dir, Plant)> place;
    std::function<bool(const stdfs::path& dir)> refused;  // true: the planted file was not taken
  };
  // Each entry turns its reader's way of refusing into one bool. Most return an empty or failed
  // result, but the Java preferences always come back as a value, so an empty manual list stands
  // for refusal there.
  const std::vector<Reader> readers = {
      {"world stats",
       [](const stdfs::path& d, Plant p) { plant(d / "stats/u.json", p); },
       [](const stdfs::path& d) { return !saves::play_ticks_from_stats(d / "stats/u.json"); }},
      {"level.dat",
       [](const stdfs::path& d, Plant p) { plant(d / "level.dat", p); },
       [](const stdfs::path& d) { return !saves::read_level_dat(d); }},
      {"java.json",
       [](const stdfs::path& d, Plant p) { plant(d / "java.json", p); },
       [](const stdfs::path& d) { return java::prefs::load_java_prefs(d / "java.json").manual.empty(); }},
      {"mmc-pack.json",
       [](const stdfs::path& d, Plant p) { plant(d / "mmc-pack.json", p); },
       [](const stdfs::path& d) { return !linked::import_mmc_instance(d); }},
      {"a patch",
       [&](const stdfs::path& d, Plant p) {
         // The pack itself is valid, so a failed import can only come from the planted patch.
         write_file(d / "mmc-pack.json", pack);
         plant(d / "patches/x.json", p);
       },
       [](const stdfs::path& d) { return !linked::import_mmc_instance(d); }},
      {"instance.cfg",
       [&](const stdfs::path& d, Plant p) {
         write_file(d / "mmc-pack.json", pack);
         plant(d / "instance.cfg", p);
       },
       // A configuration that cannot be read leaves the defaults; the pack still imports.
       [](const stdfs::path& d) {
         auto read = linked::import_mmc_instance(d);
         // Both halves are needed: the import must succeed, and nothing may have been taken from
         // the planted file.
         return read && !read->notes;
       }},
      {"a foreign JSON file",
       [](const stdfs::path& d, Plant p) { plant(d / "x.json", p); },
       [](const stdfs::path& d) { return !linked::read_json_file(d / "x.json"); }},
      {"a version in a mounted folder",
       [](const stdfs::path& d, Plant p) { plant(d / "versions/v/v.json", p); },
       [](const stdfs::path& d) {
         // One unreadable version must not fail the whole folder, so the scan has to succeed with
         // no versions in it.
         auto root = linked::read_foreign_versions(d, {});
         return root && root->versions.empty();
       }},
  };
  for (const auto& r : readers) {
    for (Plant p : {Plant::Fifo, Plant::DevZero, Plant::Deep}) {
      // A new folder for each pair, since mkfifo and create_symlink fail when the path already
      // exists.
      TempDir dir;
      r.place(dir.path(), p);
      // Taken after planting, so the time spent writing the 16 MiB file is not held against the
      // reader.
      const auto start = std::chrono::steady_clock::now();
      EXPECT_TRUE(r.refused(dir.path())) << r.name << " took a planted " << plant_name(p);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << r.name << ", " << plant_name(p);
    }
  }
}
