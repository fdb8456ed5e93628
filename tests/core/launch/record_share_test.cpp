// The shared text of one launch: the crash report (when not blank) and the last output entries,
// with headings only when both are there.
#include <gtest/gtest.h>

#include "core/launch/record/share.h"
#include "core/launch/record/store.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
namespace record = launcher_core::launch::record;

const std::string kId = "0000000000001-aaaaaa";
// The CRLF endings and the clock times are there to be dropped: the first line is expected back as
// "[main/Info] Loading", with the thread kept and the level respelled.
const std::string kLog =
    "[00:00:01] [main/INFO]: Loading\r\n"
    "[00:00:02] [Render thread/WARN]: Slow frame\r\n";

}  // namespace

TEST(RecordShare, ReportThenOutputUnderHeadingsOnlyWhenBothAreThere) {
  struct Case {
    const char* name;
    // nullopt writes no crash file at all, while a blank string writes one holding only
    // whitespace; both must give the same text.
    std::optional<std::string> report;
    bool log;
    size_t max_entries;
    // A report alone still carries its heading; output alone carries none. When both are there,
    // the report's own line feed stays and two more separate it from the next heading.
    std::string text;
  };
  const Case cases[] = {
      {"report and output", "boom\n", true, 100,
       "===== Crash Report =====\nboom\n\n\n===== Game Output =====\n[main/Info] Loading\n[Render thread/Warn] Slow frame"},
      {"output only", std::nullopt, true, 100, "[main/Info] Loading\n[Render thread/Warn] Slow frame"},
      {"blank report", " \n\t", true, 100, "[main/Info] Loading\n[Render thread/Warn] Slow frame"},
      {"the last entries", std::nullopt, true, 1, "[Render thread/Warn] Slow frame"},
      {"report only", "boom", false, 100, "===== Crash Report =====\nboom"},
      {"nothing", std::nullopt, false, 100, ""},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case keeps a log or report written by an earlier case out of the
    // "output only" and "report only" results.
    orvi_test::TempDir root;
    const stdfs::path game = root / "game";
    const stdfs::path dir = record::launches_dir(game);
    record::LaunchRecord r;
    r.id = kId;
    r.started_at = 1700000000000;
    orvi_test::write_file(dir / (kId + ".json"), record::record_file_text(r));
    if (c.log) orvi_test::write_file(dir / (kId + ".log"), kLog);
    if (c.report) orvi_test::write_file(dir / (kId + ".crash.txt"), *c.report);
    EXPECT_EQ(record::build_share_text(game, kId, c.max_entries), c.text) << c.name;
  }
}
