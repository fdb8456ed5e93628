// An export cut short leaves its temporaries beside the archive it was writing; the note of the
// running export lets the next start find and remove exactly those.
#include <gtest/gtest.h>

#include <optional>

#include "core/modpack/export/leftovers.h"
#include "support/temp_dir.h"

namespace pex = launcher_core::modpack::pack_export;
namespace stdfs = std::filesystem;

TEST(ExportLeftovers, AnExportCutShortLeavesNothingAfterTheNextStart) {
  orvi_test::TempDir tmp;
  const auto data = tmp / "data";
  const auto chosen = tmp / "Desktop";
  const auto destination = chosen / "My Pack.mrpack";
  std::optional<pex::RunningExportNote> note;
  note.emplace(data, destination, "job-1");
  const std::vector<std::string> temporaries = {"My Pack.mrpack.0123456789ab.part", "My Pack.mrpack.0123456789ab.part.Xy12Zq"};
  const std::vector<std::string> kept = {"My Pack.mrpack", "My Pack.mrpack.0123456789ab.partial", "Other.mrpack.0123456789ab.part",
                                         "My Pack.mrpack.0123456789AB.part", "notes.txt"};
  for (const auto& n : temporaries) orvi_test::write_file(chosen / n, "half");
  for (const auto& n : kept) orvi_test::write_file(chosen / n, "mine");
  // A crash: the note stays.
  note.reset();
  EXPECT_EQ(pex::remove_export_leftovers(data), 0u);  // a finished export took its note with it
  for (const auto& n : temporaries) EXPECT_TRUE(stdfs::exists(chosen / n)) << n;

  {
    pex::RunningExportNote running(data, destination, "job-2");
    // Simulate the process dying: copy the note aside and put it back after the guard is gone.
    for (const auto& e : stdfs::directory_iterator(data / "exports-running")) stdfs::copy_file(e.path(), tmp / "note.keep");
  }
  stdfs::copy_file(tmp / "note.keep", data / "exports-running" / "left.txt");
  EXPECT_EQ(pex::remove_export_leftovers(data), 2u);
  for (const auto& n : temporaries) EXPECT_FALSE(stdfs::exists(chosen / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(stdfs::exists(chosen / n)) << n;
  EXPECT_TRUE(stdfs::is_empty(data / "exports-running"));
}
