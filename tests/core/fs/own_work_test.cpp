// The ledger of the launcher's own work: a note is on disk before the work it names, a settled
// note is gone, and the next ledger over the folder reads what was never settled (a damaged
// record names nothing).
#include "core/fs/own_work.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using launcher_core::fs::OwnWork;
namespace fsys = std::filesystem;

TEST(OwnWork, WhatWasNeverSettledIsReadByTheNextLedger) {
  orvi_test::TempDir dir;
  const fsys::path records = dir / "own-work";
  const fsys::path cut = dir / "saves/.qorn-incoming-a";
  const fsys::path placed = dir / "saves/.qorn-incoming-b";
  {
    OwnWork run(records);
    EXPECT_TRUE(run.earlier().empty());
    OwnWork::Note a = OwnWork::note(&run, cut);
    OwnWork::Note b = OwnWork::note(&run, placed);
    // Read back as the next start would while this run works: the notes are on disk already.
    EXPECT_EQ(OwnWork(records).earlier().size(), 2u);
    b.settle();
    (void)OwnWork::note(nullptr, dir / "nowhere").settle();  // no ledger: nothing recorded
  }
  orvi_test::write_file(records / std::string(32, 'f'), "");  // damaged: names nothing
  orvi_test::write_file(records / "not-a-record", "/etc");

  OwnWork next(records);
  EXPECT_EQ(next.earlier(), std::vector<fsys::path>{cut});
  EXPECT_FALSE(fsys::exists(records / std::string(32, 'f')));
  next.forget_earlier(cut);
  EXPECT_TRUE(next.earlier().empty());
  EXPECT_TRUE(OwnWork(records).earlier().empty());
  EXPECT_EQ(orvi_test::read_file(records / "not-a-record"), "/etc");
}
