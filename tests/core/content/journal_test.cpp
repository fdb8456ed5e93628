/*
 * Runs transactions of file steps against a small instance in a temporary folder and compares its
 * file tree before and after, so that a leftover file is noticed as well as a missing one. The
 * fixture fills the instance and the store and queues a transaction; run_journal carries it out,
 * and recover_journal undoes what a simulated crash left behind. Two hooks in the options stop a
 * run before or after a chosen step. Further tests give recovery a damaged journal, or a
 * hand-built one that no longer matches the disk, and check the failure texts.
 */
#include "core/content/journal.h"

#include <gtest/gtest.h>

#include <map>

#include "core/content/store.h"
#include "core/fs/sha1.h"
#include "core/fs/temp_files.h"
#include "support/temp_dir.h"

namespace content = launcher_core::content;
using orvi_test::read_file;
using orvi_test::TempDir;
using orvi_test::write_file;

namespace {

std::string journal_test_sha1(const std::string& bytes) {
  launcher_core::fs::Sha1 h;
  h.update(bytes);
  return h.finish_hex();
}

// Every regular file below `root` with its bytes.
std::map<std::string, std::string> journal_test_tree(const std::filesystem::path& root) {
  // Keys use forward slashes on every platform, so they can be compared with literals. Directories
  // are not recorded, so an empty one does not count as a difference.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[std::filesystem::relative(e.path(), root).generic_string()] = read_file(e.path());
  return out;
}

struct JournalFixture {
  TempDir dir;
  // Has to be declared after dir, which its initializers read. The store lies beside the instance,
  // so its objects do not show in the instance's tree.
  content::ContentPaths paths{dir / "instance", dir / ".qorn-store"};
  launcher_core::ManualClock clock;

  JournalFixture() {
    write_file(paths.root / "mods" / "a.jar", "A");
    write_file(paths.root / "mods" / "b.jar", "B");
    write_file(paths.root / "options.txt", "resourcePacks:[]\n");
    write_file(dir / "staging" / "c.jar", "C");
    write_file(dir / "d.zip", "D");
    // EXPECT, because ASSERT cannot be used in a constructor. d.zip has to be in the store
    // beforehand, as place_from_store names it only by its hash.
    EXPECT_TRUE(content::store::store_put_file({paths.store}, dir / "d.zip"));
  }

  // take, rename, place (file), place (store), write (existing), write (new): six steps.
  content::JournalTxn txn() const {
    // Seven calls make six steps, since the repeated take adds nothing; the loop from 1 to 6 below
    // relies on that count. The calls are not in the order of the list above.
    content::JournalTxn t;
    t.queue_write("options.txt", "resourcePacks:[\"file/d.zip\"]\n");
    t.place_file("mods/c.jar", journal_test_sha1("C"), dir / "staging" / "c.jar");
    t.take("mods/a.jar", journal_test_sha1("A"));
    t.take("mods/a.jar", journal_test_sha1("A"));  // once only
    t.rename("mods/b.jar", "mods/b.jar.disabled");
    t.place_from_store("resourcepacks/d.zip", journal_test_sha1("D"));
    t.queue_write("Orvi/content.json", "{}\n");
    return t;
  }
};

}  // namespace

TEST(ContentJournal, RunsInOrderAndLeavesNoJournal) {
  JournalFixture f;
  ASSERT_TRUE(content::run_journal(f.paths, f.txn(), "改内容", {&f.clock, {}}));
  const auto tree = journal_test_tree(f.paths.root);
  const std::map<std::string, std::string> want = {
      {"mods/b.jar.disabled", "B"}, {"mods/c.jar", "C"}, {"resourcepacks/d.zip", "D"},
      {"options.txt", "resourcePacks:[\"file/d.zip\"]\n"}, {"Orvi/content.json", "{}\n"}};
  EXPECT_EQ(tree, want);
  // A taken file is not destroyed: a.jar is gone from the tree, but its bytes are in the store
  // under their hash.
  EXPECT_TRUE(content::store::has_object({f.paths.store}, journal_test_sha1("A")));
  EXPECT_FALSE(content::journal_pending(f.paths.root));
  EXPECT_TRUE(content::run_journal(f.paths, content::JournalTxn{}, "nothing"));
  EXPECT_FALSE(std::filesystem::exists(content::journal_path(f.paths.root)));
}

TEST(ContentJournal, FailureOrCrashAtAnyStepLeavesTheTreeAsItWas) {
  for (size_t k = 1; k <= 6; ++k) {
    SCOPED_TRACE("step " + std::to_string(k));
    {
      JournalFixture f;
      const auto before = journal_test_tree(f.paths.root);
      content::JournalOptions o{&f.clock, {}};
      // Steps count from 1. With k = 4, steps 1 to 3 have run and must be undone; with k = 1 there
      // is nothing to undo, and the error is still Reverted.
      o.seams.fail_before = [k](size_t step) -> std::optional<content::IoFailure> {
        if (step == k) return content::IoFailure::os(std::make_error_code(std::errc::io_error));
        return std::nullopt;
      };
      auto r = content::run_journal(f.paths, f.txn(), "改内容", o);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, content::ContentError::Kind::Reverted);
      EXPECT_EQ(journal_test_tree(f.paths.root), before);
    }
    {
      JournalFixture f;
      const auto before = journal_test_tree(f.paths.root);
      content::JournalOptions o{&f.clock, {}};
      // Stops the run after step k without undoing anything, so the journal stays on disk. Even at
      // k = 6, with every step done, the leftover journal makes recovery undo them all.
      o.seams.crash_after = [k](size_t step) { return step == k; };
      ASSERT_FALSE(content::run_journal(f.paths, f.txn(), "改内容", o));
      ASSERT_TRUE(content::journal_pending(f.paths.root));
      auto recovered = content::recover_journal(f.paths, f.clock);
      ASSERT_TRUE(recovered);
      EXPECT_EQ(*recovered, std::optional<std::string>("改内容"));
      auto after = journal_test_tree(f.paths.root);
      EXPECT_EQ(after, before);
      // The first recovery has used up the journal, so a second one succeeds and returns no
      // summary.
      auto again = content::recover_journal(f.paths, f.clock);
      ASSERT_TRUE(again);
      EXPECT_FALSE(*again);
    }
  }
}

// The failures share one fixture, so each part restores the files it changed before the next
// comparison with the first tree.
TEST(ContentJournal, RealStepFailuresNameTheirReason) {
  JournalFixture f;
  const auto before = journal_test_tree(f.paths.root);
  // A place onto an identical existing file fails and the file stays.
  write_file(f.paths.root / "mods" / "c.jar", "C");
  auto placed = content::run_journal(f.paths, f.txn(), "装 c", {&f.clock, {}});
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().reason, "实例里已经有「c.jar」");
  EXPECT_EQ(placed.error().to_string(), "实例里已经有「c.jar」。「装 c」没做成，实例保持原样");
  // The file in the way has the very bytes the step would have placed. An undo that went by the
  // hash alone would delete it.
  EXPECT_EQ(read_file(f.paths.root / "mods" / "c.jar"), "C");
  std::filesystem::remove(f.paths.root / "mods" / "c.jar");
  EXPECT_EQ(journal_test_tree(f.paths.root), before);

  // A take whose file changed after planning.
  write_file(f.paths.root / "mods" / "a.jar", "A2");
  auto taken = content::run_journal(f.paths, f.txn(), "删 a", {&f.clock, {}});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().reason, "「a.jar」：文件在这期间被改过，请再试一次");
  EXPECT_EQ(read_file(f.paths.root / "mods" / "a.jar"), "A2");

  // A source changed after it was downloaded.
  write_file(f.paths.root / "mods" / "a.jar", "A");
  write_file(f.dir / "staging" / "c.jar", "C2");
  // The transaction expects the hash of "C", so the staged "C2" is refused. By the step list on
  // txn() the take and the rename come earlier, so both have to be undone.
  auto source = content::run_journal(f.paths, f.txn(), "装 c", {&f.clock, {}});
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().reason, "「c.jar」：文件在这期间被改过，请再试一次");
  EXPECT_EQ(journal_test_tree(f.paths.root), before);

  // An unsafe path changes nothing and writes no journal.
  content::JournalTxn bad;
  bad.take("../outside.jar", journal_test_sha1("A"));
  auto refused = content::run_journal(f.paths, std::move(bad), "x", {&f.clock, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, content::ContentError::Kind::UnsafePath);
  EXPECT_FALSE(std::filesystem::exists(content::journal_path(f.paths.root)));
}

// The second text lacks "at", the third has another version number and the fourth an unknown step.
// Recovery still reports success, without a summary, and keeps the text under a name that carries
// the clock's 1234.
TEST(ContentJournal, UnreadableJournalsAreMovedAside) {
  for (const std::string& text : {std::string("not json"), std::string(R"({"version":1,"summary":"s","steps":[]})"),
                                  std::string(R"({"version":2,"summary":"s","at":1,"steps":[]})"),
                                  std::string(R"({"version":1,"summary":"s","at":1,"steps":[{"op":"copy"}]})")}) {
    SCOPED_TRACE(text);
    TempDir dir;
    content::ContentPaths paths{dir / "i", dir / "s"};
    launcher_core::ManualClock clock(1234);
    write_file(content::journal_path(paths.root), text);
    auto r = content::recover_journal(paths, clock);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_FALSE(content::journal_pending(paths.root));
    EXPECT_EQ(read_file(paths.root / "Orvi" / "journal.broken-1234.json"), text);
  }
}

TEST(ContentJournal, RecoveryUndoesByLookingAtTheDisk) {
  TempDir dir;
  content::ContentPaths paths{dir / "i", dir / "s"};
  const std::string sa = journal_test_sha1("A");
  // The take's file reappeared, the placed file was replaced, the rename's target has both names,
  // the write's file with null original is gone; plus leftovers beside a step file and an unrelated one.
  write_file(paths.root / "mods" / "a.jar", "other");
  write_file(paths.root / "mods" / "p.jar", "replaced");
  write_file(paths.root / "mods" / "r.jar", "r");
  write_file(paths.root / "mods" / "r.jar.disabled", "r2");
  write_file(paths.root / "mods" / ("p.part-" + std::string(32, 'A')), "tmp");
  write_file(paths.root / "mods" / (".p.jar." + std::string(32, 'b') + ".tmp"), "tmp");
  // A write of a file whose name is too long for the temporary's whole tail leaves its cut form.
  const std::string long_name = std::string(240, 'n') + ".json";
  // The name has 240 + 5 = 245 characters; two dots, 32 digits and ".tmp" would make 283, beyond
  // the 255 that common file systems allow.
  write_file(paths.root / "config" / launcher_core::fs::atomic::temp_name_for(long_name), "tmp");
  write_file(paths.root / "mods" / ("zzz.part-" + std::string(32, 'a')), "not ours");
  write_file(paths.root / "mods" / ("p.part-" + std::string(31, 'a')), "short");
  // Built by hand and passed straight to rollback_journal, so no journal file is involved. Undo
  // must leave a file alone when it is not what the step left there.
  content::Journal j{1, "改", 5, {}};
  j.steps.push_back({content::StepOp::Take, "mods/a.jar", sa, {}, {}, {}});
  j.steps.push_back({content::StepOp::Place, "mods/p.jar", journal_test_sha1("P"), {}, {}, {}});
  j.steps.push_back({content::StepOp::Rename, {}, {}, "mods/r.jar", "mods/r.jar.disabled", {}});
  // A null original means that the file did not exist before, so undoing is removing it. That it
  // is already gone must not count as a failure.
  j.steps.push_back({content::StepOp::Write, "Orvi/new.json", {}, {}, {}, std::nullopt});
  j.steps.push_back({content::StepOp::Write, "config/" + long_name, {}, {}, {}, std::nullopt});
  ASSERT_TRUE(content::rollback_journal(paths, j));
  const std::map<std::string, std::string> want = {
      {"mods/a.jar", "other"}, {"mods/p.jar", "replaced"}, {"mods/r.jar", "r"}, {"mods/r.jar.disabled", "r2"},
      {"mods/zzz.part-" + std::string(32, 'a'), "not ours"}, {"mods/p.part-" + std::string(31, 'a'), "short"}};
  // A leftover goes only if it belongs to a step's file and has the full tail of 32 digits, in
  // either case. No step names zzz, and the other tail is one digit short.
  EXPECT_EQ(journal_test_tree(paths.root), want);
}

TEST(ContentJournal, FailureReasons) {
  using content::ContentError;
  using content::IoFailure;
  // Only the file name reaches the texts, and nothing has to exist at this path.
  const std::filesystem::path p = "/x/mods/a.jar";
  const std::pair<std::errc, std::string> cases[] = {
      {std::errc::no_such_file_or_directory, "找不到「a.jar」"},
      {std::errc::permission_denied, "没有权限改「a.jar」（可能是只读文件）"},
      {std::errc::file_exists, "实例里已经有「a.jar」"},
      {std::errc::no_space_on_device, "磁盘空间不够"},
      {std::errc::device_or_resource_busy, "「a.jar」被别的程序占用（可能是游戏或杀毒软件）"},
  };
  for (const auto& [code, text] : cases)
    EXPECT_EQ(content::change_failure_reason(ContentError::io(p, std::make_error_code(code))), text);
  EXPECT_EQ(content::change_failure_reason(ContentError::message("原样")), "原样");
  EXPECT_EQ(ContentError::pending("删 a", "找不到「a.jar」").to_string(),
            "这个实例上次「删 a」没做完，退回时出了问题：找不到「a.jar」。关掉可能占着文件的程序（游戏、杀毒软件）后再试");
}
