// The cross-instance sync commands in the real program, over its browser bridge like the page
// calls them: the editors, the import, the preview, the overview and a manual sync, with their
// refusals (a bad strategy or kind, a bad address, an unsafe pack name, a missing source).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/sync/nbt.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::read_file;
using orvi_test::write_file;

namespace {

// The name is pasted in unescaped, so it must hold no quote or backslash. std::to_string writes a
// double with six decimals: 2e12 becomes 2000000000000.000000, still a valid JSON number.
std::string instance_record(const std::string& name, double created) {
  return R"({"format":2,"name":")" + name + R"(","gameVersion":"1.20.1","createdAt":)" + std::to_string(created) + "}";
}

using orvi_test::call;

}  // namespace

TEST(SyncBridge, SyncCommandsInTheRunningProgram) {
  using namespace launcher_core::sync;
  const std::string servers = nbt_write_root(Tag(TagCompound{
      {"servers", Tag(TagList{Tag(TagCompound{{"name", Tag(std::string("Home"))}, {"ip", Tag(std::string("home.net"))}})})}}))
                                  .value();
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path game = data / "minecraft";
    // Instance a gets the larger createdAt of the two, and the preview further down is checked
    // with a in row 0.
    write_file(game / "instances/a/Orvi/instance.json", instance_record("A", 2e12));
    write_file(game / "instances/a/options.txt", "fov:90\nkey_key.jump:key.keyboard.j\nversion:1\n");
    write_file(game / "instances/a/servers.dat", servers);
    write_file(game / "instances/a/command_history.txt", "/time set day\n");
    // Instance b has its record and nothing else, so an options.txt found there at the end can
    // only have come from the sync.
    write_file(game / "instances/b/Orvi/instance.json", instance_record("B", 1e12));
  });
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path lib = game / "Orvi/shared";

  auto overview = call(launcher, "sync_overview", json::object());
  EXPECT_EQ(overview["participatingInstances"], 2);
  EXPECT_TRUE(overview["sharedHotbarBytes"].is_null());
  // Asking for the overview must not create the shared library as a side effect.
  EXPECT_FALSE(stdfs::exists(lib));

  // Instance a has no saved hotbar, yet asking for one is no error: the import still answers null.
  EXPECT_TRUE(call(launcher, "sync_import_from_instance",
                   {{"instanceId", "a"}, {"importOptions", true}, {"importServers", true}, {"importCommands", true},
                    {"importHotbar", true}})
                  .is_null());
  // The version line stays behind: three lines in the instance, two in the library.
  EXPECT_EQ(read_file(lib / "options.txt"), "fov:90\nkey_key.jump:key.keyboard.j\n");
  auto missing = call(launcher, "sync_import_from_instance",
                      {{"instanceId", "nope"}, {"importOptions", true}, {"importServers", false}, {"importCommands", false},
                       {"importHotbar", false}},
                      400);
  EXPECT_EQ(missing, json({{"code", "sync.source_not_found"}, {"message", "找不到指定的源实例"}, {"detail", nullptr}}));

  EXPECT_EQ(call(launcher, "sync_shared_options_get", json::object()),
            json({{"fov", "90"}, {"key_key.jump", "key.keyboard.j"}}));
  // Setting replaces the whole set and does not merge: key_key.jump, sent by nobody here, is gone
  // from the answer. A version entry is dropped on this way in too.
  EXPECT_EQ(call(launcher, "sync_shared_options_set", {{"entries", {{"fov", "80"}, {"version", "2"}}}}), json({{"fov", "80"}}));
  EXPECT_EQ(call(launcher, "sync_shared_commands_get", json::object()), json({"/time set day"}));
  // Lines are trimmed first and then stripped of duplicates, the last one staying: /a, /b, /a
  // leaves /b, /a.
  EXPECT_EQ(call(launcher, "sync_shared_commands_set", {{"lines", {" /a ", "/b", "/a"}}}), json({"/b", "/a"}));

  // The address is trimmed and an empty name takes the address. The new row goes after Home, which
  // the import brought in.
  auto rows = call(launcher, "sync_shared_servers_add", {{"name", ""}, {"address", " new.net "}});
  EXPECT_EQ(rows, json::parse(R"([{"name":"Home","address":"home.net"},{"name":"new.net","address":"new.net"}])"));
  auto bad = call(launcher, "sync_shared_servers_add", {{"name", "x"}, {"address", "a b"}}, 400);
  EXPECT_EQ(bad["code"], "server.bad_address");
  // The address is matched without regard to case, so HOME.net removes home.net and new.net is the
  // one row left.
  EXPECT_EQ(call(launcher, "sync_shared_servers_remove", {{"address", "HOME.net"}}).size(), 1u);

  write_file(lib / "resourcepacks/A.zip", std::string(1024, 'z'));
  EXPECT_EQ(call(launcher, "sync_shared_packs_list", {{"kind", "resourcePacks"}}),
            json::parse(R"([{"name":"A.zip","isDir":false,"bytes":1024.0}])"));
  // A name of two dots would mean the folder above the packs, and it is refused with the same code
  // as a missing source.
  EXPECT_EQ(call(launcher, "sync_shared_packs_remove", {{"kind", "resourcePacks"}, {"name", ".."}}, 400)["code"],
            "sync.source_not_found");
  // Kinds are case-sensitive. An unknown one is answered with a plain string, not with an error
  // object that has a code.
  EXPECT_EQ(call(launcher, "sync_shared_packs_list", {{"kind", "ResourcePacks"}}, 400).is_string(), true);
  EXPECT_EQ(call(launcher, "sync_shared_packs_remove", {{"kind", "resourcePacks"}, {"name", "A.zip"}}), json::array());

  write_file(lib / "hotbar.nbt", "HB");
  EXPECT_TRUE(call(launcher, "sync_shared_hotbar_clear", json::object()).is_null());
  EXPECT_FALSE(stdfs::exists(lib / "hotbar.nbt"));

  auto preview = call(launcher, "sync_preview", json::object());
  ASSERT_EQ(preview["instances"].size(), 2u);
  EXPECT_EQ(preview["instances"][0]["instanceId"], "a");
  // The earlier set left fov as the library's one option, so the key binding that a still has is
  // no conflict and the count is 1.
  EXPECT_EQ(preview["instances"][0]["optionsConflicts"], 1);  // fov 80 against 90
  EXPECT_TRUE(preview["sharedHasData"]);

  EXPECT_TRUE(call(launcher, "sync_apply", {{"strategy", "Merge"}}, 400).is_string());
  auto applied = call(launcher, "sync_apply", {{"strategy", "merge"}, {"sourceInstanceId", nullptr}});
  EXPECT_EQ(applied["updatedInstances"], 2);
  // The file is made from the shared options alone, one line and no version.
  EXPECT_EQ(read_file(game / "instances/b/options.txt"), "fov:80\n");
  // This strategy is a known one, so leaving out its source gives a coded error, unlike the
  // misspelt Merge above, which gives a string.
  EXPECT_EQ(call(launcher, "sync_apply", {{"strategy", "pullFromInstance"}}, 400)["code"], "sync.source_not_found");
}
