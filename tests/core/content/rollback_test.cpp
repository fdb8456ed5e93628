/*
 * Builds a small instance in a temporary folder, changes it through committed transactions, then
 * takes the changes back and compares the files with a snapshot. In the fixture, plan_remove and
 * plan_add fill a transaction and commit runs such a plan, adds a history entry and returns its
 * id, which is what rollback_history_entry is given. rb_tree turns a folder into a map of names to
 * bytes, so one comparison covers added, lost and altered files. Refusals and step failures are
 * held to the whole tree including history, while a rollback that succeeds is compared without the
 * history, which then carries a mark.
 */
#include "core/content/rollback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "core/content/store.h"
#include "core/fs/sha1.h"
#include "support/temp_dir.h"

namespace content = launcher_core::content;
using content::ContentKind;
using orvi_test::read_file;
using orvi_test::TempDir;
using orvi_test::write_file;

namespace {

std::string rb_sha1(const std::string& bytes) {
  launcher_core::fs::Sha1 h;
  h.update(bytes);
  return h.finish_hex();
}

// Two records with the same title share a project id and differ in version: ("Alpha", "1") and
// ("Alpha", "2") are both "p-Alpha", with "v-1" and "v-2", as for an update of one project.
content::Record rb_record(std::string title, std::string version) {
  content::Record r;
  r.project_id = "p-" + title;
  r.version_id = "v-" + version;
  // Moved from last: project_id above is built from title, and version_id from version, so moving
  // either earlier would build the id from a moved-from string.
  r.title = std::move(title);
  r.version_number = std::move(version);
  return r;
}

// Keys are relative to root with forward slashes on every platform, for example
// "Orvi/history.json", so they can be looked up by literal. Folders are not recorded, so an empty
// folder that appears or vanishes does not show in a comparison. A root that does not exist makes
// the iterator throw.
std::map<std::string, std::string> rb_tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[std::filesystem::relative(e.path(), root).generic_string()] = read_file(e.path());
  return out;
}

// An instance with a mod, a selected shader pack and an enabled resource pack, all with records,
// changed the way the launcher's own operations change it: planned in a transaction, recorded in
// the history and committed through the journal.
struct RollbackFixture {
  TempDir dir;
  // Built from dir, so it has to stay declared after it. The store lies beside the instance rather
  // than inside it, which keeps stored backups out of rb_tree(paths.root).
  content::ContentPaths paths{dir / "instance", dir / ".qorn-store"};
  launcher_core::ManualClock clock;
  int staged = 0;

  RollbackFixture() {
    write_file(paths.root / "mods" / "a-1.jar", "A1");
    write_file(paths.root / "mods" / "keep.jar", "K");
    write_file(paths.root / "shaderpacks" / "old.zip", "S1");
    write_file(paths.root / "resourcepacks" / "r1.zip", "R1");
    // The settings come from the same writer functions the side file tests pin down, so the
    // starting bytes are already in the writers' own form; a different hand-written layout could
    // break the byte-for-byte comparisons.
    write_file(paths.root / "config" / "iris.properties", content::set_shader_pack_option("", "old.zip"));
    write_file(paths.root / "options.txt", content::set_resource_packs_option("fov:0.0\n", {"vanilla", "file/r1.zip"}));
    // keep.jar and r1.zip get no record, so the tests cover files with and without an entry in the
    // index.
    content::ContentRecords records = {{"mods/a-1.jar", rb_record("Alpha", "1")},
                                       {"shaderpacks/old.zip", rb_record("Shade", "1")}};
    write_file(content::content_records_path(paths.root), content::content_records_text(records));
  }

  // The options hold a pointer to the fixture's clock, so they must not outlive the fixture. Each
  // call builds a fresh value: a failure seam set on one copy does not reach the next rollback.
  content::CommitOptions options() {
    content::CommitOptions o;
    o.journal.clock = &clock;
    return o;
  }

  // A file arriving as a download would, active when `active`.
  content::FileRef plan_add(content::ContentTxn& txn, ContentKind kind, const std::string& name, const std::string& bytes,
                            std::optional<content::Record> record, bool active = true) {
    // The counter gives every staged file its own name, so several additions in one transaction do
    // not overwrite each other's source.
    const auto source = dir / "staging" / (std::to_string(++staged) + ".part");
    write_file(source, bytes);
    txn.journal.place_file(content::item_key(kind, name), rb_sha1(bytes), source);
    // The record is put in the index under the item key, such as "mods/b.jar", and again in the
    // returned FileRef, so the history entry carries its own copy.
    if (record) txn.records[content::item_key(kind, name)] = *record;
    content::set_item_active(txn.shader, txn.resource_packs, kind, name, active);
    return content::FileRef{name, rb_sha1(bytes), false, active, record};
  }

  // Reads the disabled state and the bytes from the disk as they are now, so it has to run before
  // the transaction is committed. The EXPECT macros are used because gtest's fatal assertions need
  // a function returning void.
  content::FileRef plan_remove(content::ContentTxn& txn, ContentKind kind, const std::string& name) {
    auto found = content::locate_content_file(paths.root, kind, name);
    EXPECT_TRUE(found);
    auto ref = content::plan_take_content_file(txn, kind, name, found->disabled, rb_sha1(read_file(found->path)));
    EXPECT_TRUE(ref);
    return *ref;
  }

  // Commits a planned change with its history entry; the entry's id.
  std::string commit(content::HistoryAction action, const std::string& summary,
                     const std::function<std::vector<content::Change>(content::ContentTxn&)>& plan) {
    // The state is loaded anew for each commit, so a plan starts from what earlier commits,
    // rollbacks and edits made by the test left on disk.
    auto txn = content::load_content_state(paths.root);
    auto changes = plan(txn);
    // Returns the full list with the new entry at the back; it is the commit below that gets the
    // list to disk, together with the files.
    auto history = content::append_history_entry(paths.root, action, summary, std::move(changes), clock);
    const std::string id = history.back().id;
    EXPECT_TRUE(content::commit_content_change(paths, std::move(txn), history, summary, options()));
    // Moves on by one second so that two commits in one test do not share a time.
    clock.advance(std::chrono::milliseconds(1000));
    return id;
  }

  // Updates the mod, the shader pack and the resource pack, and installs a new mod.
  std::string commit_update() {
    // Three replacements and one install: a rollback takes out the 4 new files and puts the 3 old
    // ones back. Adding or dropping a change here also changes kSteps in the step-by-step test.
    return commit(content::HistoryAction::Update, "更新 Alpha 等 4 项", [&](content::ContentTxn& txn) {
      std::vector<content::Change> changes;
      // Elements of a braced list are evaluated left to right, so the removal is planned before
      // the addition.
      changes.push_back({ContentKind::Mod, plan_remove(txn, ContentKind::Mod, "a-1.jar"),
                         plan_add(txn, ContentKind::Mod, "a-2.jar", "A2", rb_record("Alpha", "2"))});
      changes.push_back({ContentKind::Shader, plan_remove(txn, ContentKind::Shader, "old.zip"),
                         plan_add(txn, ContentKind::Shader, "new.zip", "S2", rb_record("Shade", "2"))});
      changes.push_back({ContentKind::ResourcePack, plan_remove(txn, ContentKind::ResourcePack, "r1.zip"),
                         plan_add(txn, ContentKind::ResourcePack, "r2.zip", "R2", std::nullopt)});
      changes.push_back({ContentKind::Mod, std::nullopt, plan_add(txn, ContentKind::Mod, "b.jar", "B", rb_record("Beta", "1"))});
      return changes;
    });
  }

  // The tree without the bookkeeping of the changes (history and timeline).
  std::map<std::string, std::string> tree_without_history() const {
    // content.json and both settings files stay in the map, so they are compared too. Erasing a
    // name that is absent does nothing.
    auto t = rb_tree(paths.root);
    t.erase("Orvi/history.json");
    t.erase("Orvi/timeline.json");
    return t;
  }
};

}  // namespace

TEST(ContentRollback, AnUpdateIsTakenBackByteForByte) {
  RollbackFixture f;
  // Taken before the first commit, when the fixture has written no history, so it can be compared
  // directly with tree_without_history().
  const auto before = rb_tree(f.paths.root);
  const std::string id = f.commit_update();
  // Makes sure the update changed something; otherwise the equality after the rollback would hold
  // without proving anything.
  ASSERT_NE(f.tree_without_history(), before);
  ASSERT_TRUE(content::rollback_history_entry(f.paths, id, f.options()));

  EXPECT_EQ(f.tree_without_history(), before);
  EXPECT_FALSE(content::journal_pending(f.paths.root));
  // What the rollback took away is kept in the store.
  for (const char* bytes : {"A2", "S2", "R2", "B"})
    EXPECT_TRUE(content::store::has_object({f.paths.store}, rb_sha1(bytes))) << bytes;
  // The entry stays, marked; the rollback adds none of its own.
  const auto history = content::read_history(f.paths.root);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_TRUE(history[0].rolled_back);
  // Counts changes, not files: the update touched 7 files (3 out, 4 in) but holds 4 changes.
  EXPECT_EQ(content::history_view_list(f.paths.root)[0].count, 4u);

  // Refusals that change nothing: the same entry again, an id that is not there.
  const std::string history_bytes = read_file(content::history_path(f.paths.root));
  for (const auto& [what, text] : {std::pair<std::string, std::string_view>{id, content::kRollbackAlreadyDone},
                                   {"0123", content::kRollbackUnknownEntry}, {"", content::kRollbackUnknownEntry}}) {
    auto again = content::rollback_history_entry(f.paths, what, f.options());
    ASSERT_FALSE(again) << what;
    EXPECT_EQ(again.error().to_string(), text);
  }
  EXPECT_EQ(read_file(content::history_path(f.paths.root)), history_bytes);
}

TEST(ContentRollback, RefusalsLeaveEverythingAsItWas) {
  // The hash of the old mod's bytes, which is also its name in the store once the update has taken
  // a-1.jar out.
  const std::string old_object = rb_sha1("A1");
  struct Case {
    std::string name;
    std::function<void(RollbackFixture&)> meddle;
    content::ContentError::Kind kind;
    std::string message;  // checked when not empty
  };
  using K = content::ContentError::Kind;
  // A missing backup or a taken name ends as a plain Message, while a tampered backup ends as
  // Reverted, the kind an I/O failure at a journal step gives as well. A folder under the wanted
  // name counts as taken, just as a file with other bytes does.
  const Case cases[] = {
      {"backup missing from the store",
       [&](RollbackFixture& f) {
         std::filesystem::remove(*content::store::object_path({f.paths.store}, old_object));
       },
       K::Message, content::rollback_missing_backup_text("a-1.jar")},
      {"name taken by a different file",
       [](RollbackFixture& f) { write_file(f.paths.root / "mods" / "a-1.jar", "someone else's"); },
       K::Message, content::rollback_name_taken_text("a-1.jar")},
      {"name taken by an unreadable entry",
       [](RollbackFixture& f) { std::filesystem::create_directories(f.paths.root / "mods" / "a-1.jar"); },
       K::Message, content::rollback_name_taken_text("a-1.jar")},
      {"tampered backup",
       [&](RollbackFixture& f) { write_file(*content::store::object_path({f.paths.store}, old_object), "A1?"); },
       K::Reverted, ""},
      {"a stored name reaching outside its folder",
       [](RollbackFixture& f) {
         auto history = content::read_history(f.paths.root);
         // Changes[0] is the mod, so the name would resolve from instance/mods to a file beside
         // the instance folder. It is written back to disk because the rollback is given just the
         // entry's id and reads the history itself.
         history[0].changes[0].removed->file_name = "../../outside.jar";
         write_file(content::history_path(f.paths.root), launcher_core::json::to_json_pretty(history) + "\n");
       },
       K::UnsafePath, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RollbackFixture f;
    const std::string id = f.commit_update();
    c.meddle(f);
    // Taken after the meddling, so the damage is part of the baseline and a difference can come
    // only from the rollback.
    const auto before = rb_tree(f.paths.root);
    auto r = content::rollback_history_entry(f.paths, id, f.options());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().to_string(), c.message);
    }
    if (c.kind == K::Reverted) {
      // The rollback has a summary of its own, the entry's summary wrapped in 撤销「」; recovery after
      // a crash returns the same text.
      EXPECT_EQ(r.error().summary, "撤销「更新 Alpha 等 4 项」");
    }
    EXPECT_EQ(rb_tree(f.paths.root), before);
    EXPECT_FALSE(content::journal_pending(f.paths.root));
    // The entry has to stay unmarked, since a marked one is refused as already done.
    EXPECT_FALSE(content::read_history(f.paths.root)[0].rolled_back);
  }
}

TEST(ContentRollback, AFailureOrCrashAtAnyStepOfTheRollbackLeavesTheTreeAsItWas) {
  // 4 takes, 3 places, and the writes of content.json, iris.properties, options.txt, history.json.
  constexpr size_t kSteps = 11;
  for (size_t k = 1; k <= kSteps; ++k) {
    SCOPED_TRACE("step " + std::to_string(k));
    {
      RollbackFixture f;
      const std::string id = f.commit_update();
      const auto before = rb_tree(f.paths.root);
      auto o = f.options();
      size_t seen = 0;
      // Called with the step's number before it runs. The highest number seen must equal k: step k
      // was reached and nothing after the failure was tried. A kSteps set too high fails at
      // ASSERT_FALSE, as no step k would be there to fail; one set too low leaves the last steps
      // untested.
      o.journal.seams.fail_before = [k, &seen](size_t step) -> std::optional<content::IoFailure> {
        seen = std::max(seen, step);
        if (step == k) return content::IoFailure::os(std::make_error_code(std::errc::io_error));
        return std::nullopt;
      };
      auto r = content::rollback_history_entry(f.paths, id, o);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, content::ContentError::Kind::Reverted);
      EXPECT_EQ(seen, k);
      EXPECT_EQ(rb_tree(f.paths.root), before);
      // Nothing was lost: the rollback can still be done afterwards.
      ASSERT_TRUE(content::rollback_history_entry(f.paths, id, f.options()));
    }
    {
      // A second fixture is needed because the rollback in the block above went through in the
      // end.
      RollbackFixture f;
      const std::string id = f.commit_update();
      const auto before = rb_tree(f.paths.root);
      auto o = f.options();
      o.journal.seams.crash_after = [k](size_t step) { return step == k; };
      // Unlike a failure, a crash cleans up nothing: the journal stays pending until
      // recover_journal undoes the steps. This holds for k = 11 too, so a rollback whose steps
      // have all run is still taken back while its journal is pending.
      ASSERT_FALSE(content::rollback_history_entry(f.paths, id, o));
      ASSERT_TRUE(content::journal_pending(f.paths.root));
      auto recovered = content::recover_journal(f.paths, f.clock);
      ASSERT_TRUE(recovered);
      EXPECT_EQ(*recovered, std::optional<std::string>("撤销「更新 Alpha 等 4 项」"));
      EXPECT_EQ(rb_tree(f.paths.root), before);
    }
  }
}

TEST(ContentRollback, WhatThePlayerDidSinceTheChange) {
  RollbackFixture f;
  // An install the player switched off since: taken under its ".disabled" name, its record gone.
  const std::string installed = f.commit(content::HistoryAction::Install, "安装 Beta", [&](content::ContentTxn& txn) {
    return std::vector<content::Change>{
        {ContentKind::Mod, std::nullopt, f.plan_add(txn, ContentKind::Mod, "b.jar", "B", rb_record("Beta", "1"))}};
  });
  // Renamed behind the launcher's back: the index still holds the record under "mods/b.jar", and
  // the rollback has to match the file to it despite the suffix.
  std::filesystem::rename(f.paths.root / "mods" / "b.jar", f.paths.root / "mods" / "b.jar.disabled");
  ASSERT_TRUE(content::rollback_history_entry(f.paths, installed, f.options()));
  EXPECT_FALSE(std::filesystem::exists(f.paths.root / "mods" / "b.jar.disabled"));
  EXPECT_EQ(content::read_content_records(f.paths.root).count("mods/b.jar"), 0u);

  // An install whose file the player deleted by hand: only the mark changes.
  const std::string deleted = f.commit(content::HistoryAction::Install, "安装 Gamma", [&](content::ContentTxn& txn) {
    return std::vector<content::Change>{
        {ContentKind::Mod, std::nullopt, f.plan_add(txn, ContentKind::Mod, "c.jar", "C", std::nullopt)}};
  });
  std::filesystem::remove(f.paths.root / "mods" / "c.jar");
  const auto files = rb_tree(f.paths.root / "mods");
  ASSERT_TRUE(content::rollback_history_entry(f.paths, deleted, f.options()));
  EXPECT_EQ(rb_tree(f.paths.root / "mods"), files);

  // A removal whose file is back already (identical): its record and active state come back.
  const std::string removed = f.commit(content::HistoryAction::Remove, "删除 Shade", [&](content::ContentTxn& txn) {
    return std::vector<content::Change>{{ContentKind::Shader, f.plan_remove(txn, ContentKind::Shader, "old.zip"), std::nullopt}};
  });
  EXPECT_EQ(content::read_shader_settings(f.paths.root), std::nullopt);
  // The same bytes as the fixture's pack, so the hash matches the removed file; other bytes under
  // this name would be refused as a taken name.
  write_file(f.paths.root / "shaderpacks" / "old.zip", "S1");
  ASSERT_TRUE(content::rollback_history_entry(f.paths, removed, f.options()));
  EXPECT_EQ(content::read_shader_settings(f.paths.root), std::optional<std::string>("old.zip"));
  EXPECT_EQ(content::read_content_records(f.paths.root).at("shaderpacks/old.zip"), rb_record("Shade", "1"));

  // An entry without changes: marked, nothing else.
  const std::string empty = f.commit(content::HistoryAction::Install, "安装 空", [](content::ContentTxn&) {
    return std::vector<content::Change>{};
  });
  const auto tree = f.tree_without_history();
  ASSERT_TRUE(content::rollback_history_entry(f.paths, empty, f.options()));
  EXPECT_EQ(f.tree_without_history(), tree);
  // Covers the four entries of this test, including the two whose rollback had no file to move.
  for (const auto& view : content::history_view_list(f.paths.root)) EXPECT_TRUE(view.rolled_back) << view.summary;
}

TEST(ContentRollback, UpdateUnderTheSameNameAndResourcePackOrder) {
  RollbackFixture f;
  // Empties the pack list the fixture wrote, so r1.zip is no longer listed when its removal is
  // planned below.
  write_file(f.paths.root / "options.txt", content::set_resource_packs_option("", {}));
  write_file(f.paths.root / "resourcepacks" / "other.zip", "O");
  // The same name before and after: the new file is taken first, then the old one placed back.
  const std::string same = f.commit(content::HistoryAction::Update, "更新 Keep", [&](content::ContentTxn& txn) {
    // Planned in its own statement ahead of the addition, because both work on the key
    // "mods/keep.jar" and the old file must be out before the new one takes its name.
    auto old_ref = f.plan_remove(txn, ContentKind::Mod, "keep.jar");
    return std::vector<content::Change>{
        {ContentKind::Mod, old_ref, f.plan_add(txn, ContentKind::Mod, "keep.jar", "K2", std::nullopt)}};
  });
  EXPECT_EQ(read_file(f.paths.root / "mods" / "keep.jar"), "K2");
  ASSERT_TRUE(content::rollback_history_entry(f.paths, same, f.options()));
  EXPECT_EQ(read_file(f.paths.root / "mods" / "keep.jar"), "K");

  // A removed pack that was enabled comes back at the end of the list ("vanilla" first when the
  // list is empty); one that was not listed stays out of it.
  const std::string packs = f.commit(content::HistoryAction::Remove, "删除 2 项", [&](content::ContentTxn& txn) {
    auto on = f.plan_remove(txn, ContentKind::ResourcePack, "r1.zip");
    // Set by hand, since the list in options.txt is empty by now. The entry then says the pack was
    // enabled, and the rollback has to rebuild the list from nothing: "vanilla", then
    // "file/r1.zip", without other.zip.
    on.enabled = true;
    return std::vector<content::Change>{{ContentKind::ResourcePack, on, std::nullopt},
                                        {ContentKind::ResourcePack, f.plan_remove(txn, ContentKind::ResourcePack, "other.zip"),
                                         std::nullopt}};
  });
  ASSERT_TRUE(content::rollback_history_entry(f.paths, packs, f.options()));
  EXPECT_EQ(content::read_options_resource_packs(f.paths.root), (std::vector<std::string>{"vanilla", "file/r1.zip"}));
  EXPECT_EQ(read_file(f.paths.root / "resourcepacks" / "other.zip"), "O");
}
