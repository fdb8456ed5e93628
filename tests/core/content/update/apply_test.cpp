// Applying prepared updates: a batch keeps each item's state (a switched-off mod stays off, the
// selected shader pack stays selected, an active resource pack keeps its place), its record and
// its lock under the new name, as one "update" entry; a manual file comes from the store; a file
// already in place is only kept (with its record); a different file under the new name, or a
// failing journal, changes nothing and leaves the locks alone; the staging folder always goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "core/content/history.h"
#include "core/content/identity.h"
#include "core/content/side_files.h"
#include "core/content/store.h"
#include "core/content/install.h"
#include "core/content/listing.h"
#include "core/content/snapshot.h"
#include "core/content/update/apply.h"
#include "core/fs/set_aside.h"
#include "core/fs/sha1.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
namespace ct = launcher_core::content;
using orvi_test::read_file;
using orvi_test::write_file;

namespace {

std::string apply_test_sha1(const std::string& bytes) {
  launcher_core::fs::Sha1 h;
  h.update(bytes);
  return h.finish_hex();
}

// The instance's content and side files (the timeline and snapshot aside; a large file by its size).
std::map<std::string, std::string> apply_test_tree(const stdfs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = stdfs::relative(e.path(), root).generic_string();
    if (e.file_size() > (1u << 20)) {
      out[rel] = "size " + std::to_string(e.file_size());
      continue;
    }
    if (rel.starts_with("Orvi/") && rel != "Orvi/content.json" && rel != "Orvi/content-locks.json" &&
        rel != "Orvi/history.json")
      continue;
    out[rel] = read_file(e.path());
  }
  return out;
}

struct ApplyFixture {
  orvi_test::TempDir tmp;
  ct::ContentPaths paths{tmp.path() / "inst", tmp.path() / "store"};
  stdfs::path staging = paths.store / ".staging" / "0123456789abcdef0123456789abcdef";
  std::vector<ct::PreparedUpdate> batch;

  ApplyFixture() {
    write_file(paths.root / "mods/sodium-0.5.jar.disabled", "sodium old");
    write_file(paths.root / "mods/plain.jar", "plain old");
    write_file(paths.root / "shaderpacks/shade-1.zip", "shade old");
    write_file(paths.root / "resourcepacks/rp-1.zip", "rp old");
    write_file(paths.root / "config/iris.properties", "enableShaders=true\nshaderPack=shade-1.zip\n");
    write_file(paths.root / "options.txt", "resourcePacks:[\"vanilla\",\"file/rp-1.zip\",\"file/top.zip\"]\n");
    write_file(ct::content_records_path(paths.root),
               R"({"mods/sodium-0.5.jar": {"projectId": "AANobbMI", "versionId": "old", "title": "Sodium",)"
               R"( "versionNumber": "0.5", "iconUrl": "https://cdn.example/s.png", "autoDependency": true,)"
               R"( "depProjects": ["P1"]}})");
    EXPECT_TRUE(ct::write_content_locks(paths.root, {"mods/sodium-0.5.jar", "resourcepacks/rp-1.zip"}));
    // The identity cache knows the plain mod's icon.
    ct::IdentityCache cache;
    ct::remember_identity(cache, apply_test_sha1("plain old"), ct::Identity{.title = "Plain", .icon_url = "https://i/p.png"});
    std::mutex lock;
    EXPECT_TRUE(ct::save_identity_cache(cache, paths.store, lock));
  }
  // A downloaded update at staging/<position>/<name>.
  void staged(ct::ContentKind kind, std::string old_name, std::string new_name, const std::string& bytes,
              std::string title) {
    ct::PreparedUpdate p;
    p.info.kind = kind;
    p.info.file_name = std::move(old_name);
    p.info.title = std::move(title);
    p.info.version_id = "v-" + new_name;
    p.info.version_number = "2.0";
    p.project_id = "proj-" + p.info.title;
    p.file_name = std::move(new_name);
    p.sha1 = apply_test_sha1(bytes);
    p.urls = std::vector<std::string>{"https://cdn.example/" + p.file_name};
    p.size = bytes.size();
    write_file(ct::staged_update_path(staging, batch.size(), p).value(), bytes);
    batch.push_back(std::move(p));
  }
  auto apply(std::string_view verb = "更新", const ct::ApplyUpdateOptions& options = {}) {
    return ct::apply_content_updates(paths, ct::UpdateBatch{.prepared = batch, .staging = staging, .old_sha1 = {}}, verb, options);
  }
};

}  // namespace

TEST(ContentUpdateApply, KeepsStateSelectionPositionRecordAndLock) {
  ApplyFixture f;
  f.staged(ct::ContentKind::Mod, "sodium-0.5.jar", "sodium-0.6.jar", "sodium new", "Sodium");
  f.staged(ct::ContentKind::Shader, "shade-1.zip", "shade-2.zip", "shade new", "Shade");
  f.staged(ct::ContentKind::ResourcePack, "rp-1.zip", "rp-2.zip", "rp new", "Pack");
  // The plain mod's new file was claimed by hand: it is in the store.
  ASSERT_TRUE(ct::store::store_put_file({f.paths.store}, [&] {
    write_file(f.tmp.path() / "claimed", "plain new");
    return f.tmp.path() / "claimed";
  }()));
  f.staged(ct::ContentKind::Mod, "plain.jar", "plain-2.jar", "plain new", "Plain");
  f.batch.back().urls.reset();

  auto applied = f.apply();
  ASSERT_TRUE(applied) << applied.error().to_string();
  EXPECT_FALSE(stdfs::exists(f.staging));
  EXPECT_EQ(read_file(f.paths.root / "mods/sodium-0.6.jar.disabled"), "sodium new");
  EXPECT_FALSE(stdfs::exists(f.paths.root / "mods/sodium-0.5.jar.disabled"));
  EXPECT_EQ(read_file(f.paths.root / "mods/plain-2.jar"), "plain new");
  EXPECT_EQ(ct::read_shader_settings(f.paths.root), "shade-2.zip");
  EXPECT_EQ(ct::read_options_resource_packs(f.paths.root),
            (std::vector<std::string>{"vanilla", "file/rp-2.zip", "file/top.zip"}));
  EXPECT_EQ(ct::read_content_locks(f.paths.root),
            (std::set<std::string>{"mods/sodium-0.6.jar", "resourcepacks/rp-2.zip"}));
  EXPECT_TRUE(ct::store::has_object({f.paths.store}, apply_test_sha1("sodium old")));

  const auto records = ct::read_content_records(f.paths.root);
  EXPECT_FALSE(records.contains("mods/sodium-0.5.jar"));
  const ct::Record& sodium = records.at("mods/sodium-0.6.jar");
  EXPECT_EQ(sodium.title, "Sodium");
  EXPECT_EQ(sodium.version_id, "v-sodium-0.6.jar");
  EXPECT_EQ(sodium.version_number, "2.0");
  EXPECT_EQ(sodium.icon_url, "https://cdn.example/s.png");
  EXPECT_TRUE(sodium.auto_dependency);
  EXPECT_EQ(sodium.dep_projects, (std::vector<std::string>{"P1"}));
  const ct::Record& plain = records.at("mods/plain-2.jar");  // no record before: the update's title
  EXPECT_EQ(plain.title, "Plain");
  EXPECT_EQ(plain.icon_url, "https://i/p.png");
  EXPECT_FALSE(plain.auto_dependency);

  const auto history = ct::read_history(f.paths.root);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].action, ct::HistoryAction::Update);
  EXPECT_EQ(history[0].summary, "更新 Sodium 等 4 项");
  ASSERT_EQ(history[0].changes.size(), 4u);
  EXPECT_TRUE(history[0].changes[0].removed->disabled);
  EXPECT_TRUE(history[0].changes[0].added->disabled);
  EXPECT_FALSE(history[0].changes[0].added->enabled);
  EXPECT_TRUE(history[0].changes[1].added->enabled);
  EXPECT_TRUE(history[0].changes[2].removed->enabled);
}

TEST(ContentUpdateApply, FileAlreadyInPlaceSameNameAndSharedTargets) {
  ApplyFixture f;
  write_file(f.paths.root / "mods/plain-2.jar", "plain new");  // the wanted file is already there
  f.staged(ct::ContentKind::Mod, "plain.jar", "plain-2.jar", "plain new", "Plain");
  f.staged(ct::ContentKind::Shader, "shade-1.zip", "shade-1.zip", "shade new", "Shade");  // same name
  write_file(f.paths.root / "resourcepacks/rp-b.zip", "rp b");
  f.staged(ct::ContentKind::ResourcePack, "rp-1.zip", "rp-2.zip", "rp new", "Pack");
  f.staged(ct::ContentKind::ResourcePack, "rp-b.zip", "rp-2.zip", "rp new", "Pack B");  // same target
  ASSERT_TRUE(f.apply("切换版本"));
  EXPECT_FALSE(stdfs::exists(f.paths.root / "mods/plain.jar"));
  EXPECT_EQ(read_file(f.paths.root / "mods/plain-2.jar"), "plain new");
  EXPECT_EQ(read_file(f.paths.root / "shaderpacks/shade-1.zip"), "shade new");
  EXPECT_EQ(ct::read_shader_settings(f.paths.root), "shade-1.zip");
  EXPECT_EQ(read_file(f.paths.root / "resourcepacks/rp-2.zip"), "rp new");
  EXPECT_FALSE(stdfs::exists(f.paths.root / "resourcepacks/rp-b.zip"));
  const auto records = ct::read_content_records(f.paths.root);
  EXPECT_EQ(records.at("mods/plain-2.jar").title, "Plain");  // kept, so its lock has an item
  EXPECT_EQ(records.at("resourcepacks/rp-2.zip").title, "Pack");
  const auto history = ct::read_history(f.paths.root);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].summary, "切换版本 plain 等 4 项");
  EXPECT_FALSE(history[0].changes[0].added.has_value());
  EXPECT_TRUE(history[0].changes[1].added.has_value());
  EXPECT_FALSE(history[0].changes[3].added.has_value());
}

TEST(ContentUpdateApply, ConflictOrFailedJournalChangesNothing) {
  for (bool journal_fails : {false, true}) {
    ApplyFixture f;
    f.staged(ct::ContentKind::Mod, "sodium-0.5.jar", "sodium-0.6.jar", "sodium new", "Sodium");
    f.staged(ct::ContentKind::ResourcePack, "rp-1.zip", "rp-2.zip", "rp new", "Pack");
    ct::ApplyUpdateOptions options;
    std::string expected;
    if (journal_fails) {
      // The third step fails: the takes that ran are undone.
      options.commit.journal.seams.fail_before = [](size_t step) -> std::optional<ct::IoFailure> {
        if (step == 3) return ct::IoFailure::os(std::make_error_code(std::errc::io_error));
        return std::nullopt;
      };
    } else {
      write_file(f.paths.root / "resourcepacks/rp-2.zip", "someone else's");
      expected = "实例里已经有一个叫「rp-2.zip」的文件，先删掉它再更新";
    }
    const auto before = apply_test_tree(f.paths.root);
    auto applied = f.apply("更新", options);
    ASSERT_FALSE(applied);
    if (journal_fails) EXPECT_EQ(applied.error().kind, ct::ContentError::Kind::Reverted);
    else EXPECT_EQ(applied.error().to_string(), expected);
    EXPECT_EQ(apply_test_tree(f.paths.root), before) << journal_fails;
    EXPECT_FALSE(stdfs::exists(f.staging));
  }
}

TEST(ContentUpdateApply, ABatchUpdateLeavesLockedItemsAlone) {
  ApplyFixture f;
  f.staged(ct::ContentKind::Mod, "sodium-0.5.jar", "sodium-0.6.jar", "sodium new", "Sodium");  // locked
  f.staged(ct::ContentKind::Mod, "plain.jar", "plain-2.jar", "plain new", "Plain");
  ct::ApplyUpdateOptions options;
  options.skip_locked = true;
  ASSERT_TRUE(f.apply("更新", options));
  EXPECT_EQ(read_file(f.paths.root / "mods/sodium-0.5.jar.disabled"), "sodium old");
  EXPECT_FALSE(stdfs::exists(f.paths.root / "mods/sodium-0.6.jar.disabled"));
  EXPECT_EQ(read_file(f.paths.root / "mods/plain-2.jar"), "plain new");
  EXPECT_TRUE(ct::read_content_locks(f.paths.root).contains("mods/sodium-0.5.jar"));
  EXPECT_EQ(ct::read_history(f.paths.root).at(0).summary, "更新 Plain");
}

// A quit once the replacement has begun does not stop it; the batch's end then leaves the staging
// folder to the start's sweep of the store.
TEST(ContentUpdateApply, AQuitLeavesTheStagingFolderToTheStartSweep) {
  ApplyFixture f;
  f.staged(ct::ContentKind::Mod, "sodium-0.5.jar", "sodium-0.6.jar", "sodium new", "Sodium");
  write_file(f.staging / "left/over.bin", "a file the removal would have met");
  ct::ApplyUpdateOptions options;
  bool quit = false;
  options.commit.journal.seams.fail_before = [&quit](size_t) -> std::optional<ct::IoFailure> {
    quit = true;  // the quit comes with the replacement's first step
    return std::nullopt;
  };
  options.stopping = [&quit] { return quit; };
  auto applied = f.apply("更新", options);
  ASSERT_TRUE(applied) << applied.error().to_string();
  EXPECT_EQ(read_file(f.paths.root / "mods/sodium-0.6.jar.disabled"), "sodium new");
  EXPECT_TRUE(stdfs::exists(f.staging / "left/over.bin"));
  const auto trees = ct::set_aside_store_leftovers(f.paths.store);
  EXPECT_FALSE(stdfs::exists(f.staging));
  launcher_core::fs::remove_set_aside(trees, {});
  EXPECT_FALSE(stdfs::exists(f.paths.store / ".staging"));
  EXPECT_TRUE(launcher_core::fs::set_aside_in(f.paths.store).empty());
}

// A quit while the step reads the old files ends it at once with nothing changed, wherever the
// reading stands: the state before the change (none kept yet), the hash of every file (the state
// before kept, the hashes not known), each old file again (every hash known). The old mod is a
// sparse file of 1 GiB: read whole it takes seconds; the stop comes within its first megabytes.
TEST(ContentUpdateApply, AQuitWhileTheOldFilesAreReadEndsItWithNothingChanged) {
  enum class Known { Nothing, Snapshot, Hashes };
  for (Known known : {Known::Nothing, Known::Snapshot, Known::Hashes}) {
    SCOPED_TRACE(static_cast<int>(known));
    ApplyFixture f;
    write_file(f.paths.root / "mods/big.jar", "PK");
    stdfs::resize_file(f.paths.root / "mods/big.jar", uintmax_t{1} << 30);
    f.staged(ct::ContentKind::Mod, "big.jar", "big-2.jar", "big new", "Big");
    f.staged(ct::ContentKind::Mod, "plain.jar", "plain-2.jar", "plain new", "Plain");
    const stdfs::path snapshot = ct::snapshot::snapshot_file_path(f.paths.root);
    ct::FileHashes hashes;
    ct::ApplyUpdateOptions options;
    if (known != Known::Nothing) write_file(snapshot, "{}");  // whatever stands there counts as kept
    if (known == Known::Hashes) {
      for (ct::ContentKind kind : ct::kAllContentKinds) {
        const auto listed = ct::list_content_files(f.paths.root, kind);
        ASSERT_TRUE(listed);
        for (const auto& file : listed.value())
          hashes[ct::file_hash_key(kind, file.name_on_disk, file.size, file.mtime_ms)] = apply_test_sha1(file.name_on_disk);
      }
      options.commit.hashes = &hashes;
    }
    const auto before = apply_test_tree(f.paths.root);
    int asked = 0;
    constexpr int kQuitAt = 12;
    options.stopping = [&asked] { return ++asked >= kQuitAt; };
    auto applied = f.apply("更新", options);
    ASSERT_FALSE(applied);
    EXPECT_LE(asked, kQuitAt + 8);  // no file was read on after the quit
    EXPECT_EQ(apply_test_tree(f.paths.root), before);
    EXPECT_TRUE(ct::read_history(f.paths.root).empty());
    EXPECT_EQ(stdfs::exists(snapshot), known != Known::Nothing);
  }
}
