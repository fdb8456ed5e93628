// The change history through the real launcher: a change committed before start is listed by
// `content_history`, `content_rollback` takes it back byte for byte and marks it, and what cannot
// be rolled back is refused without touching the instance.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "core/content/commit.h"
#include "core/fs/sha1.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
namespace ct = launcher_core::content;
using json = nlohmann::json;

namespace {

// Returns the status beside the body instead of expecting 200, so refused calls go through it too.
// Parsing has exceptions turned off: a body that is not JSON comes back as a discarded value and
// fails the caller's checks rather than throwing.
std::pair<int, json> history_call(orvi_test::RunningLauncher& l, const std::string& command, const json& args) {
  auto [status, body] = l.invoke(command, args.dump());
  return {status, json::parse(body, nullptr, false)};
}

std::string history_bridge_sha1(const std::string& bytes) {
  launcher_core::fs::Sha1 h;
  h.update(bytes);
  return h.finish_hex();
}

// The instance's files, without the history, the timeline and the snapshot kept before the first
// change.
std::map<std::string, std::string> history_bridge_tree(const stdfs::path& root) {
  // Keys are paths relative to the root with forward slashes, values are whole file contents, so
  // comparing two maps finds an added, lost or altered file. Empty folders leave no trace in the
  // map, and the three names are skipped at whatever depth they occur.
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().filename() != "history.json" && e.path().filename() != "snapshot.json" &&
        e.path().filename() != "timeline.json")
      out[stdfs::relative(e.path(), root).generic_string()] = orvi_test::read_file(e.path());
  return out;
}

}  // namespace

TEST(ContentHistoryBridge, AChangeIsListedAndRolledBackByteForByte) {
  // Both are filled by the setup callback through its reference capture and read after the
  // launcher is built, so they are declared ahead of it.
  std::map<std::string, std::string> before;
  std::string entry_id;
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path game = data / "minecraft";
    const stdfs::path dir = game / "instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1");
    orvi_test::write_file(dir / "mods/old.jar", "OLD");
    orvi_test::write_file(dir / "resourcepacks/pack.zip", "PACK");
    // The final comparison is byte for byte, so this text and the records below come from the
    // content library's own writers rather than being spelled out by hand.
    orvi_test::write_file(dir / "options.txt", ct::set_resource_packs_option("lang:en_us\n", {"vanilla", "file/pack.zip"}));
    ct::Record old_record;
    old_record.project_id = "op";
    old_record.title = "Old";
    orvi_test::write_file(dir / "Orvi/content.json", ct::content_records_text({{"mods/old.jar", old_record}}));
    // Taken once the starting files are all in place and before anything is planned; the staged
    // jar lies outside the instance folder and never enters the map.
    before = history_bridge_tree(dir);

    // Replace the mod and remove the pack, the way the launcher's own changes are made.
    const ct::ContentPaths paths{dir, game / ".qorn-store"};
    orvi_test::write_file(data / "staging/new.jar", "NEW");
    // One transaction gathers both removals, the new jar and its record, and the commit below
    // consumes it.
    auto txn = ct::load_content_state(dir);
    auto old_ref = ct::plan_take_content_file(txn, ct::ContentKind::Mod, "old.jar", false, history_bridge_sha1("OLD"));
    auto pack_ref =
        ct::plan_take_content_file(txn, ct::ContentKind::ResourcePack, "pack.zip", false, history_bridge_sha1("PACK"));
    // A failed ASSERT leaves only this callback, not the whole test, but it does keep the empty
    // references from being dereferenced below.
    ASSERT_TRUE(old_ref && pack_ref);
    txn.journal.place_file("mods/new.jar", history_bridge_sha1("NEW"), data / "staging/new.jar");
    ct::Record record;
    record.project_id = "np";
    record.title = "New";
    txn.records["mods/new.jar"] = record;
    // A replacement has a file on both sides; a removal has no second one. These two changes are
    // the count of 2 expected from the listing.
    std::vector<ct::Change> changes = {
        {ct::ContentKind::Mod, *old_ref, ct::FileRef{"new.jar", history_bridge_sha1("NEW"), false, true, record}},
        {ct::ContentKind::ResourcePack, *pack_ref, std::nullopt}};
    // The new entry is the last of the returned list; its id is kept for the rollback, and the
    // same list goes into the commit.
    auto history = ct::append_history_entry(dir, ct::HistoryAction::Update, "更新 New 等 2 项", changes);
    entry_id = history.back().id;
    ASSERT_TRUE(ct::commit_content_change(paths, std::move(txn), history, "更新 New 等 2 项"));
  });
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";
  const auto changed = history_bridge_tree(dir);
  // Without this, the later comparison with the first state could pass though nothing had been
  // changed.
  ASSERT_NE(changed, before);

  auto [listed_status, listed] = history_call(launcher, "content_history", {{"instanceId", "pack"}});
  ASSERT_EQ(listed_status, 200) << listed;
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["id"], entry_id);
  EXPECT_EQ(listed[0]["action"], "update");
  EXPECT_EQ(listed[0]["summary"], "更新 New 等 2 项");
  EXPECT_EQ(listed[0]["label"], "New");  // the interface words the rest in its own language
  EXPECT_EQ(listed[0]["count"], 2);
  EXPECT_EQ(listed[0]["rolledBack"], false);

  // Refusals change nothing.
  const std::pair<json, std::string> refused[] = {
      {json{{"instanceId", "pack"}, {"id", "nope"}}, "content.failed"},
      {json{{"instanceId", "gone"}, {"id", entry_id}}, "instance.not_found"},
      {json{{"instanceId", "pack"}}, ""},
  };
  for (const auto& [args, code] : refused) {
    auto [status, body] = history_call(launcher, "content_rollback", args);
    EXPECT_NE(status, 200) << args;
    // The request without an id carries an empty code here, so only its status is checked.
    if (!code.empty()) {
      EXPECT_EQ(body["code"], code) << body;
    }
  }
  EXPECT_EQ(history_bridge_tree(dir), changed);

  auto [rolled_status, rolled] = history_call(launcher, "content_rollback", {{"instanceId", "pack"}, {"id", entry_id}});
  ASSERT_EQ(rolled_status, 200) << rolled;
  EXPECT_TRUE(rolled.is_null());
  // The rollback mark goes into the history, which the map leaves out, so the trees can be equal
  // again.
  EXPECT_EQ(history_bridge_tree(dir), before);
  EXPECT_FALSE(ct::journal_pending(dir));
  // The state before the first change made through the launcher was kept: the changed one.
  EXPECT_NE(orvi_test::read_file(dir / "Orvi/snapshot.json").find("\"new.jar\""), std::string::npos);

  auto [after_status, after] = history_call(launcher, "content_history", {{"instanceId", "pack"}});
  ASSERT_EQ(after_status, 200);
  // Rolling back marks the existing entry and adds none.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["rolledBack"], true);
  auto [again_status, again] = history_call(launcher, "content_rollback", {{"instanceId", "pack"}, {"id", entry_id}});
  EXPECT_EQ(again_status, 400);
  EXPECT_EQ(again["code"], "content.failed");
  EXPECT_EQ(again["message"], "这次改动已经撤销过了");
  EXPECT_EQ(history_bridge_tree(dir), before);
}
