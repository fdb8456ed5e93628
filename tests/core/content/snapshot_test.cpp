/*
 * Drives the keeping, diffing and restoring of an instance's content snapshot with real files in
 * temporary folders. The tests that touch the disk set up a SnapFixture, write mods, packs and
 * settings, let a call keep the state, change the files, then compare returned values or the whole
 * tree. That order matters: a restore has something to return to once a state was kept, and needs
 * the old bytes either in the store or still in the instance. The two comparison tests, on diffs
 * and on changes, build their snapshots in memory instead. User-facing messages are compared as
 * exact text, so rewording one means changing its test too.
 */
#include "core/content/snapshot.h"

#include <gtest/gtest.h>

#include <map>

#include "core/content/differences.h"
#include "core/content/restore.h"
#include "core/content/store.h"
#include "core/content/verified.h"
#include "core/fs/sha1.h"
#include "support/temp_dir.h"

namespace content = launcher_core::content;
namespace snap = launcher_core::content::snapshot;
using orvi_test::read_file;
using orvi_test::TempDir;
using orvi_test::write_file;

namespace {

// Store objects are named by this digest, so a test can ask for the bytes "OLD" or "ADDED" without
// keeping a file that holds them.
std::string snap_test_sha1(const std::string& bytes) {
  launcher_core::fs::Sha1 h;
  h.update(bytes);
  return h.finish_hex();
}

// Maps relative paths with forward slashes to full contents, so two calls compare a folder byte
// for byte. Folders are not entered: an empty one left behind does not count as a difference.
std::map<std::string, std::string> snap_test_tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[std::filesystem::relative(e.path(), root).generic_string()] = read_file(e.path());
  return out;
}

// dir has to stay the first member: inst and store are built from it, and it is destroyed last.
// The store lies beside the instance rather than in it, so objects put there do not show up in
// snap_test_tree(inst).
struct SnapFixture {
  TempDir dir;
  std::filesystem::path inst = dir.path() / "inst";
  std::filesystem::path store = dir.path() / ".qorn-store";
  content::ContentPaths paths{inst, store};
  // Nothing here advances the clock, so times taken from it can be compared exactly, as the crash
  // offer test does.
  launcher_core::ManualClock clock{1'700'000'000'000ULL};
  content::FileHashes hashes;
  // Unwraps the result without a check, so it suits tests where the capture is expected to
  // succeed.
  snap::Snapshot capture() { return snap::capture_snapshot(paths, hashes, false, clock).value(); }
};

}  // namespace

TEST(ContentSnapshot, WritesTheFileFormatAndReadsItBack) {
  SnapFixture f;
  snap::Snapshot empty;
  empty.at = 1500;
  ASSERT_TRUE(snap::write_snapshot(snap::snapshot_file_path(f.inst), empty).ok());
  // Pins the format: a whole number is still written with a decimal (1500 becomes 1500.0), an
  // absent shader is null, empty containers are written out, and the text ends in a newline.
  EXPECT_EQ(read_file(snap::snapshot_file_path(f.inst)),
            "{\n  \"at\": 1500.0,\n  \"verified\": false,\n  \"files\": [],\n  \"records\": {},\n  \"shader\": null,\n"
            "  \"resourcePacks\": []\n}\n");

  write_file(f.inst / "mods" / "a.jar", "A");
  write_file(f.inst / "mods" / "b.jar.disabled", "B");
  write_file(f.inst / "resourcepacks" / "p.zip", "P");
  write_file(f.inst / "options.txt", "resourcePacks:[\"vanilla\",\"file/p.zip\"]\n");
  const auto s = f.capture();
  // Two mods and one pack make three; options.txt is read for the active packs and is not a
  // content file itself. The pack comes last, after both mods.
  ASSERT_EQ(s.files.size(), 3u);
  EXPECT_EQ(s.files[2].kind, content::ContentKind::ResourcePack);
  ASSERT_TRUE(snap::write_snapshot(snap::snapshot_file_path(f.inst), s).ok());
  EXPECT_EQ(snap::read_snapshot(f.inst), s);
  const std::string text = read_file(snap::snapshot_file_path(f.inst));
  // The equality above would also hold for another layout, so this fixes the nested indent and the
  // key order, kind before fileName.
  EXPECT_NE(text.find("{\n      \"kind\": \"mod\",\n      \"fileName\""), std::string::npos);
}

TEST(ContentSnapshot, DamagedFilesReadAsNoneAndAreSetAsideBeforeTheNextWrite) {
  // Readable rows show what may vary: an unknown key, trailing blank lines, and missing records,
  // shader and resourcePacks. The others each spoil the whole file: no verified, a file entry
  // without disabled, the unknown kind "jar", and a second JSON value after the first.
  const struct {
    const char* text;
    bool readable;
  } cases[] = {
      {R"({"at": 1, "verified": true, "files": [], "extra": 1})", true},
      {"{\"at\": 1, \"verified\": true, \"files\": []}\n\n", true},
      {R"({"at": 1, "files": []})", false},
      {R"({"at": 1, "verified": true, "files": [{"kind": "mod", "fileName": "a", "sha1": "x"}]})", false},
      {R"({"at": 1, "verified": true, "files": [{"kind": "jar", "fileName": "a", "sha1": "x", "disabled": false}]})", false},
      {R"({"at": 1, "verified": true, "files": []} {})", false},
  };
  for (const auto& c : cases) {
    SnapFixture f;
    write_file(snap::snapshot_file_path(f.inst), c.text);
    auto s = snap::read_snapshot(f.inst);
    EXPECT_EQ(s.has_value(), c.readable) << c.text;
    // Keys left out of a readable file come back as empty values, not as an error.
    if (s) { EXPECT_TRUE(s->records.empty() && !s->shader && s->resource_packs.empty()); }
    if (c.readable) continue;
    // The write has to succeed over the damaged file, and the loop below then looks for the old
    // text beside it.
    ASSERT_TRUE(snap::write_snapshot(snap::snapshot_file_path(f.inst), snap::Snapshot{}, f.clock).ok());
    bool aside = false;
    for (const auto& e : std::filesystem::directory_iterator(f.inst / "Orvi"))
      aside |= e.path().filename().string().find("corrupt") != std::string::npos && read_file(e.path()) == c.text;
    // The name must contain "corrupt" and the bytes must equal the original text, so a renamed but
    // rewritten copy would not pass.
    EXPECT_TRUE(aside) << c.text;
  }
}

TEST(ContentSnapshot, BeforeChangeNeverReplacesAnExistingSnapshot) {
  SnapFixture f;
  write_file(f.inst / "mods" / "a.jar", "A");
  snap::snapshot_before_change(f.paths, f.hashes, f.clock);
  ASSERT_TRUE(snap::read_snapshot(f.inst));
  // A state kept ahead of a change has not been shown to work, so it is not marked verified.
  EXPECT_FALSE(snap::read_snapshot(f.inst)->verified);
  write_file(f.inst / "mods" / "b.jar", "B");
  snap::snapshot_before_change(f.paths, f.hashes, f.clock);
  // b.jar was there at the second call; a count of 1 shows that the first snapshot stayed.
  EXPECT_EQ(snap::read_snapshot(f.inst)->files.size(), 1u);

  SnapFixture g;  // a folder of that name counts as a snapshot
  std::filesystem::create_directories(snap::snapshot_file_path(g.inst));
  snap::snapshot_before_change(g.paths, g.hashes, g.clock);
  EXPECT_TRUE(std::filesystem::is_directory(snap::snapshot_file_path(g.inst)));
}

TEST(ContentSnapshot, DiffIgnoresOrderAndCountsTheLaterDuplicate) {
  using content::ContentKind;
  const snap::SnapFile a{ContentKind::Mod, "a.jar", "11", false}, b{ContentKind::Shader, "b.zip", "22", false};
  // Same entries, swapped order: matching goes by file, not by position.
  EXPECT_TRUE(snap::diff_snap_files({a, b}, {b, a}).empty());
  snap::SnapFile a_off = a;
  a_off.disabled = true;
  const auto d = snap::diff_snap_files({a, a_off}, {a});  // the later entry of the first list counts
  ASSERT_EQ(d.size(), 1u);
  // Both sides are filled because one file has two states here; an added or removed file would
  // lack one side.
  EXPECT_TRUE(d[0].first && d[0].second);
  EXPECT_TRUE(d[0].first->disabled);
}

TEST(ContentSnapshot, ChangesTable) {
  using content::ContentKind;
  using snap::ChangeType;
  // Both records share project P1 and differ in version, which is what lets two file names count
  // as one updated item.
  content::Record rec_old{"P1", "v1", "Sodium", "0.5", {}, content::ContentSource::Modrinth};
  content::Record rec_new{"P1", "v2", "Sodium", "0.6", {}, content::ContentSource::Modrinth};
  // Going from one state to the other must yield want, in that order, since the vectors are
  // compared whole.
  struct Case {
    const char* name;
    snap::Snapshot from, to;
    std::vector<snap::OfferChange> want;
  };
  // The defaults let a row state just the parts it is about; records, shader and packs are
  // otherwise empty.
  auto mk = [](std::vector<snap::SnapFile> files, content::ContentRecords records = {},
               std::optional<std::string> shader = {}, std::vector<std::string> packs = {}) {
    snap::Snapshot s;
    s.files = std::move(files);
    s.records = std::move(records);
    s.shader = std::move(shader);
    s.resource_packs = std::move(packs);
    return s;
  };
  const snap::SnapFile sodium05{ContentKind::Mod, "sodium-0.5.jar", "aa", false};
  const snap::SnapFile sodium06{ContentKind::Mod, "sodium-0.6.jar", "bb", false};
  const snap::SnapFile shader_a{ContentKind::Shader, "A.zip", "ca", false};
  const snap::SnapFile shader_b{ContentKind::Shader, "B.zip", "cb", false};
  // Traced rows: sodium-0.5.jar and sodium-0.6.jar differ in name and hash, yet their records
  // share a project, so one Updated from 0.5 to 0.6 results, not a removal plus an addition.
  // Without a record the title is the file name less its extension, "x" for x.jar, with no
  // versions. Moving the selection from A.zip to B.zip gives Disabled and Enabled although no file
  // changed, while deleting the selected shader gives just Removed. "alpha" precedes "Beta", which
  // a plain byte order would reverse.
  const std::vector<Case> cases = {
      {"identical", mk({sodium05}), mk({sodium05}), {}},
      {"same project, new file", mk({sodium05}, {{"mods/sodium-0.5.jar", rec_old}}),
       mk({sodium06}, {{"mods/sodium-0.6.jar", rec_new}}),
       {{ContentKind::Mod, ChangeType::Updated, "Sodium", "0.5", "0.6"}}},
      {"same name, new bytes", mk({{ContentKind::Mod, "x.jar", "01", false}}), mk({{ContentKind::Mod, "x.jar", "02", false}}),
       {{ContentKind::Mod, ChangeType::Updated, "x", {}, {}}}},
      {"switched off", mk({{ContentKind::Mod, "x.jar", "01", false}}), mk({{ContentKind::Mod, "x.jar", "01", true}}),
       {{ContentKind::Mod, ChangeType::Disabled, "x", {}, {}}}},
      {"removed without a record", mk({{ContentKind::Mod, "gone.jar", "01", false}}), mk({}),
       {{ContentKind::Mod, ChangeType::Removed, "gone", {}, {}}}},
      {"shader switched", mk({shader_a, shader_b}, {}, "A.zip"), mk({shader_a, shader_b}, {}, "B.zip"),
       {{ContentKind::Shader, ChangeType::Disabled, "A", {}, {}}, {ContentKind::Shader, ChangeType::Enabled, "B", {}, {}}}},
      {"selected shader deleted", mk({shader_a}, {}, "A.zip"), mk({}, {}, {}),
       {{ContentKind::Shader, ChangeType::Removed, "A", {}, {}}}},
      {"built-in pack only", mk({}, {}, {}, {"file/p.zip"}), mk({}, {}, {}, {"file/p.zip", "vanilla"}), {}},
      {"sorted by kind then lower-cased title",
       mk({}), mk({shader_a, {ContentKind::Mod, "Beta.jar", "02", false}, {ContentKind::Mod, "alpha.jar", "01", false}}),
       {{ContentKind::Mod, ChangeType::Added, "alpha", {}, {}}, {ContentKind::Mod, ChangeType::Added, "Beta", {}, {}},
        {ContentKind::Shader, ChangeType::Added, "A", {}, {}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(snap::snapshot_changes(c.from, c.to, {}), c.want) << c.name;
}

TEST(ContentSnapshot, RestoreIsByteExactAndUndoneWholeWhenAStepFails) {
  SnapFixture f;
  write_file(f.inst / "mods" / "keep.jar", "KEEP");
  write_file(f.inst / "mods" / "changed.jar", "OLD");
  write_file(f.inst / "mods" / "off.jar", "OFF");
  write_file(f.inst / "config" / "iris.properties", "shaderPack=S.zip\n");
  write_file(f.inst / "shaderpacks" / "S.zip", "S");
  snap::snapshot_before_change(f.paths, f.hashes, f.clock);
  // Taken after the snapshot was kept, so the snapshot file is part of the tree and the final
  // comparison also shows that the restore left it alone.
  const auto before_tree = snap_test_tree(f.inst);

  // Later changes: one mod changed (its old bytes taken into the store by a change), one switched
  // off, one added, the shader switched off.
  ASSERT_TRUE(content::store::store_put_expecting({f.store}, f.inst / "mods" / "changed.jar", snap_test_sha1("OLD")).ok());
  write_file(f.inst / "mods" / "changed.jar", "NEW");
  // Unlike OLD, these bytes need no copy in the store: they are still in the instance under the
  // disabled name.
  std::filesystem::rename(f.inst / "mods" / "off.jar", f.inst / "mods" / "off.jar.disabled");
  write_file(f.inst / "mods" / "added.jar", "ADDED");
  write_file(f.inst / "config" / "iris.properties", "shaderPack=S.zip\nenableShaders=false\n");
  const auto changed_tree = snap_test_tree(f.inst);

  // A failure at any step leaves the instance exactly as it was.
  for (size_t k = 1; k <= 4; ++k) {
    snap::RestoreOptions o;
    o.clock = &f.clock;
    // Reports an I/O error just before step k and lets the others pass, so with k = 3 two steps
    // have already run and must be undone.
    o.commit.journal.seams.fail_before = [k](size_t step) -> std::optional<content::IoFailure> {
      if (step == k) return content::IoFailure::os(std::make_error_code(std::errc::io_error));
      return std::nullopt;
    };
    auto r = snap::restore_saved_snapshot(f.paths, f.hashes, o);
    // Also proves that the restore has at least four steps: with fewer, the failure at k = 4 would
    // never come and the call would succeed.
    ASSERT_FALSE(r.ok()) << k;
    EXPECT_EQ(r.error().kind, content::ContentError::Kind::Reverted) << k;
    // The tree includes the Orvi folder, so a failed restore may not leave a history or timeline
    // entry either.
    EXPECT_EQ(snap_test_tree(f.inst), changed_tree) << k;
  }

  auto n = snap::restore_saved_snapshot(f.paths, f.hashes, {&f.clock, {}});
  ASSERT_TRUE(n.ok()) << n.error().to_string();
  // The shader setting is put back too but is not part of the count.
  EXPECT_EQ(*n, 3u);  // changed, switched off, added
  auto after = snap_test_tree(f.inst);
  // These two files are expected after the restore alone, so they are taken out of one side.
  after.erase("Orvi/history.json");
  after.erase("Orvi/timeline.json");
  auto want = before_tree;
  after.erase("config/iris.properties");  // the shader setting is rewritten, not copied back
  want.erase("config/iris.properties");
  EXPECT_EQ(after, want);
  // Checks the setting by its meaning, since the text of the file may differ from what was there
  // before.
  EXPECT_EQ(content::read_shader_settings(f.inst), std::optional<std::string>("S.zip"));
  const auto history = content::read_history(f.inst);
  // One entry, although four failed attempts came first.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].summary, "回到改动前（3 项改动）");
  EXPECT_TRUE(content::store::has_object({f.store}, snap_test_sha1("ADDED")));  // moved aside, not deleted
  // With the instance back at the snapshot nothing differs, so a repeated restore succeeds and
  // reports 0 changes.
  EXPECT_EQ(snap::restore_saved_snapshot(f.paths, f.hashes, {&f.clock, {}}).value(), 0u);
}

TEST(ContentSnapshot, RestoreRefusesWhenTheStoreLacksFilesAndChangesNothing) {
  SnapFixture f;
  write_file(f.inst / "mods" / "a.jar", "A");
  write_file(f.inst / "mods" / "b.jar", "B");
  snap::snapshot_before_change(f.paths, f.hashes, f.clock);
  // Deleted directly on disk, so no change put the bytes into the store and the snapshot knows
  // just their hashes.
  std::filesystem::remove(f.inst / "mods" / "a.jar");
  std::filesystem::remove(f.inst / "mods" / "b.jar");
  const auto tree = snap_test_tree(f.inst);
  auto r = snap::restore_saved_snapshot(f.paths, f.hashes, {&f.clock, {}});
  ASSERT_FALSE(r.ok());
  // All missing files are named in one message rather than stopping at the first.
  EXPECT_EQ(r.error().to_string(),
            "仓库里找不到 a.jar、b.jar 的备份（可能是在文件夹里手动删掉的），没法一键回去。可以在「改动历史」里逐条撤销");
  EXPECT_EQ(snap_test_tree(f.inst), tree);

  // With no snapshot kept, the restore gives an error of its own, not a success with 0 changes.
  SnapFixture g;
  EXPECT_EQ(snap::restore_saved_snapshot(g.paths, g.hashes, {&g.clock, {}}).error().to_string(),
            "这个实例还没有记下可以回去的状态");
}

TEST(ContentSnapshot, CrashOfferListsFileChangesOnly) {
  SnapFixture f;
  write_file(f.inst / "mods" / "a.jar", "A");
  write_file(f.inst / "shaderpacks" / "S.zip", "S");
  // The call itself succeeds; the empty optional inside means there is nothing to offer.
  EXPECT_FALSE(snap::crash_rollback_offer(f.paths, f.hashes, {}, f.clock).value());  // no snapshot
  ASSERT_TRUE(snap::record_verified_snapshot(f.paths, f.hashes, f.clock).ok());
  write_file(f.inst / "config" / "iris.properties", "shaderPack=S.zip\n");
  // The shader selection differs from the snapshot, but a changed setting without a changed file
  // is no ground for an offer.
  EXPECT_FALSE(snap::crash_rollback_offer(f.paths, f.hashes, {}, f.clock).value());  // only the shader
  // One byte longer than before, so a hash cached under the old name, size and time cannot be
  // taken for this file's.
  write_file(f.inst / "mods" / "a.jar", "A2");
  auto offer = snap::crash_rollback_offer(f.paths, f.hashes, {}, f.clock).value();
  ASSERT_TRUE(offer);
  EXPECT_TRUE(offer->verified);
  // The time of the verified snapshot, not of the crash.
  EXPECT_EQ(offer->at, 1'700'000'000'000.0);
  // Once a file differs, the shader switched on since is listed too.
  ASSERT_EQ(offer->changes.size(), 2u);
  // The mod precedes the shader, the same order by kind as in the table test.
  EXPECT_EQ(offer->changes[0].change, snap::ChangeType::Updated);
  EXPECT_EQ(offer->changes[1].change, snap::ChangeType::Enabled);
}
