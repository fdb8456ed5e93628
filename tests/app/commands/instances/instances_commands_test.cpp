/*
 * Runs the instance, modpack update, storage and game directory commands through a real dispatcher
 * over a temporary game folder, then checks the answers, the files on disk and the job centre.
 * Tests write records by hand, invoke a command by name with json, and read the stored record back
 * to see what was kept. Busy states are made by hand too: a running game folder, a job with a
 * claim, a folder's turn or a held path. With `state.spawn` unset, a job has ended when its
 * command returns; tests that need a job in flight set `spawn` to collect the bodies and run or
 * drop them later. Such a state has to be released before the next check, since it lives in the
 * shared `AppState`.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/dispatch.h"
#include "app/registry/surface.h"
#include "app/services/images.h"
#include "app/services/instances.h"
#include "app/services/content_install.h"
#include "app/services/content_update.h"
#include "app/services/jobs.h"
#include "app/services/map_install.h"
#include "app/services/modpack_update.h"
#include "app/state.h"
#include "core/config/settings_store.h"
#include "core/image/codec.h"
#include "core/instance/config.h"
#include "core/modrinth/plan.h"
#include "core/jobs/holds.h"
#include "core/jobs/job_center.h"
#include "core/jobs/turns.h"
#include "core/saves/cover.h"
#include "support/english_text.h"
#include "support/temp_dir.h"
#include "support/trash_home.h"
#include "support/shown_text.h"

using namespace launcher_app;
using Kind = DispatchOutcome::Kind;
using nlohmann::json;
namespace stdfs = std::filesystem;
using orvi_test::read_file;
using orvi_test::write_file;

namespace {

const CallerContext kPage{true};

// The temp directory is declared first and so destroyed last, after the state and the dispatcher
// that work on files inside it.
struct Fixture {
  orvi_test::TempDir dir;
  launcher_core::ManualClock clock;
  AppState state;
  std::unique_ptr<Dispatcher> dispatcher;
  stdfs::path game;

  Fixture() : game(dir / "game") {
    services::open_job_services(state, dir / "data", clock);
    state.data_dir = dir / "data";
    state.settings = std::make_shared<launcher_core::config::SettingsStore>(dir / "data/settings.json",
                                                                            launcher_core::config::Settings{});
    state.game_dir.set(game);
    state.turns = std::make_shared<launcher_core::jobs::GameDirTurns>();
    state.holds = launcher_core::jobs::PathHolds::create();
    state.images = std::make_shared<services::ImageTokens>();
    auto surface = registry::build_command_surface();
    EXPECT_TRUE(surface.ok());
    dispatcher = std::make_unique<Dispatcher>(surface->commands, state);
  }
  DispatchOutcome call(std::string_view name, const json& args = json::object()) {
    return dispatcher->invoke(name, args.dump(), kPage).get();
  }
  // Records a wrong outcome with the command's name and raw answer, then gives null so that the
  // failure is reported before anything is read from it.
  json ok(std::string_view name, const json& args = json::object()) {
    auto out = call(name, args);
    EXPECT_EQ(out.kind, Kind::Ok) << name << ": " << out.json;
    return out.kind == Kind::Ok ? json::parse(out.json) : json();
  }
  // Gives the whole error object, since the tests compare its message, detail and args as well as
  // its code.
  json refused(std::string_view name, const json& args = json::object()) {
    auto out = call(name, args);
    EXPECT_EQ(out.kind, Kind::RejectedAppError) << name << ": " << out.json;
    return json::parse(out.json);
  }
  // `extra` is spliced in raw before the closing brace, so it has to start with a comma. It can
  // repeat a key on purpose, as the notes test does with "name". `std::to_string` writes the time
  // with six decimals, so 1 is stored as 1.000000.
  void record(const std::string& id, const std::string& extra = "", double created = 1) {
    write_file(game / "instances" / id / "Orvi/instance.json",
               R"({"format":2,"name":")" + id + R"(","gameVersion":"1.20.1","createdAt":)" + std::to_string(created) + extra + "}");
  }
  // Reads the record from disk, so a test sees what was stored and not what a command answered.
  launcher_core::instance::InstanceConfig config(const std::string& id) {
    return launcher_core::instance::load_instance_config(game, id).value()->config;
  }
};

json id_arg(const std::string& id) { return {{"instanceId", id}}; }

}  // namespace

// Five folders give four rows. "old-played" was created first but is the one with a `lastPlayed`,
// so it leads; the others follow by creation time, newest first: 4e12, 3e12, 2e12.
TEST(InstanceCommands, ListRowsInDisplayOrderWithEveryKey) {
  Fixture f;
  EXPECT_EQ(f.ok("instances_list"), json::array());
  f.record("old-played", R"(,"lastPlayed":5)", 1e12);
  f.record("new", "", 3e12);
  // The blank pack version is to come out as null, and the source kind "mrpack" as "modrinth".
  f.record("newer", R"(,"source":{"kind":"mrpack","name":"Pack","version":"  ","projectId":"p1",)"
                    R"("coverUrl":"https://cdn.example/c.png"},"loader":{"kind":"legacyfabric","version":"0.15"})",
           4e12);
  // The opposite cases: a capitalised source kind gives no `packSource`, a plain http cover is
  // dropped, and the padded version " 1 " is shown untrimmed.
  f.record("linked", R"(,"source":{"kind":"Curseforge","name":"P","version":" 1 ","projectId":"x","coverUrl":"http://x"},)"
                     R"("link":{"root":"/r","version":"v","gameDir":"/r/v","launcher":"hmcl"})",
           2e12);
  // The same rollback file goes to "linked" and to "new", and just "new" shows it: a linked
  // instance answers null even with the file in place.
  write_file(f.game / "instances/linked/Orvi/pack-rollback.json", R"({"formatVersion":1,"createdAt":7,"fromPackName":"P","fromPackVersion":"1","toPackVersion":"2","prevGameVersion":"1.20.1","prevVersionId":"1.20.1","restoredFiles":[],"addedFiles":[],"other":[]})");
  write_file(f.game / "instances/new/Orvi/pack-rollback.json", R"({"formatVersion":1,"createdAt":7,"fromPackName":"P","fromPackVersion":"1","toPackVersion":"2","prevGameVersion":"1.20.1","prevVersionId":"1.20.1","restoredFiles":[],"addedFiles":[],"other":[]})");
  // This text is not complete json, so the folder is left out of the list without failing the
  // command.
  write_file(f.game / "instances/broken/Orvi/instance.json", "{");

  auto rows = f.ok("instances_list");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["id"], "old-played");
  EXPECT_EQ(rows[1]["id"], "newer");
  EXPECT_EQ(rows[2]["id"], "new");
  EXPECT_EQ(rows[3]["id"], "linked");
  // Values that are missing come as null and not as absent keys, so the rows all have the same 18.
  for (const auto& row : rows) EXPECT_EQ(row.size(), 18u) << row.dump();
  const auto& newer = rows[1];
  EXPECT_EQ(newer["loader"], "Legacy Fabric 0.15");
  EXPECT_EQ(newer["pack"], "Pack");
  EXPECT_TRUE(newer["packVersion"].is_null());
  EXPECT_EQ(newer["packSource"], "modrinth");
  EXPECT_EQ(newer["coverUrl"], "https://cdn.example/c.png");
  EXPECT_EQ(newer["coverFit"], "cover");
  EXPECT_EQ(rows[2]["packRollback"], json({{"fromVersion", "1"}, {"toVersion", "2"}, {"createdAt", 7.0}}));
  const auto& linked = rows[3];
  EXPECT_EQ(linked["linked"], "hmcl");
  EXPECT_TRUE(linked["packRollback"].is_null());
  EXPECT_TRUE(linked["packSource"].is_null());
  EXPECT_EQ(linked["packVersion"], " 1 ");
  EXPECT_TRUE(linked["coverUrl"].is_null());
}

// The list hands out an address with a token instead of a path, and the image service turns the
// token back into the file's bytes.
TEST(InstanceCommands, ACustomCoverIsServedByToken) {
  Fixture f;
  f.record("a");
  launcher_core::image::Image img;
  img.width = 256, img.height = 128, img.channels = 3;
  // Three bytes for each pixel; the buffer has to match width, height and channels for the
  // encoder.
  img.pixels.assign(256 * 128 * 3, 90);
  const std::string jpeg = launcher_core::image::encode_jpeg(img, 90).value();
  write_file(f.game / "instances/a/Orvi/covers/custom/instance-1.jpg", jpeg);
  write_file(f.game / "instances/a/Orvi/covers/custom.json",
             R"({"worlds":{},"locked_auto":{},"instance":{"file":"instance-1.jpg","fit":"contain"}})");
  auto rows = f.ok("instances_list");
  const std::string url = rows[0]["coverUrl"];
  ASSERT_TRUE(url.starts_with("/qorn-image/")) << url;
  EXPECT_EQ(rows[0]["coverFit"], "contain");
  EXPECT_EQ(f.ok("instances_list")[0]["coverUrl"], url);  // the same token again

  // "/qorn-image/" is 12 characters long, and the rest is the token.
  const std::string token = url.substr(12);
  auto whole = services::serve_image_request(f.state, token);
  EXPECT_EQ(whole.status, 200u);
  EXPECT_EQ(whole.body, jpeg);
  auto thumb = services::serve_image_request(f.state, token + "?w=100");
  EXPECT_EQ(thumb.status, 200u);
  // Asked for 100, the thumbnail comes out 128 wide: half of the original 256 and no smaller than
  // asked for.
  EXPECT_EQ(launcher_core::image::read_dimensions(thumb.body, launcher_core::image::Format::Jpeg).value().width, 128u);
  EXPECT_EQ(services::serve_image_request(f.state, "not-a-token").status, 404u);

  // A cover index entry whose file climbs out is no cover.
  write_file(f.game / "instances/a/Orvi/covers/custom.json",
             R"({"instance":{"file":"../../../instance.json","fit":"cover"}})");
  EXPECT_TRUE(f.ok("instances_list")[0]["coverUrl"].is_null());
}

TEST(InstanceCommands, NotesGroupsPinsAndCovers) {
  Fixture f;
  f.record("a", R"(,"name":"x")");  // duplicate key: unreadable record
  f.record("b", R"(,"group":"  old  ")");
  f.record("c", R"(,"group":"old")");
  // A record that exists but cannot be read answers another code than an instance that is not
  // there.
  EXPECT_EQ(f.refused("instances_notes_get", id_arg("a"))["code"], "instance.failed");
  EXPECT_EQ(f.refused("instances_notes_get", id_arg("zzz"))["code"], "instance.not_found");
  // Line endings are stored as a single \n, and the answer is the stored text, so the page can
  // show what was really kept.
  EXPECT_EQ(f.ok("instances_notes_set", {{"instanceId", "b"}, {"content", "x\r\ny"}}), "x\ny");
  EXPECT_EQ(f.ok("instances_notes_get", id_arg("b")), "x\ny");

  // The padding is trimmed first and the name then cut, so 26 letters become 24 and the spaces do
  // not count towards the limit.
  f.ok("instances_set_group", {{"instanceId", "b"}, {"group", "  " + std::string(26, 'g') + "  "}});
  EXPECT_EQ(f.config("b").group, std::string(24, 'g'));
  // Leaving the group out takes the instance out of its group.
  f.ok("instances_set_group", {{"instanceId", "b"}});
  EXPECT_FALSE(f.config("b").group);

  f.clock.set_unix_ms(10);
  f.ok("instances_set_pinned", {{"instanceId", "c"}, {"pinned", true}});
  const auto pinned = f.config("c").pinned_at;
  ASSERT_TRUE(pinned);
  f.ok("instances_set_pinned", {{"instanceId", "c"}, {"pinned", true}});
  EXPECT_EQ(f.config("c").pinned_at, pinned);
  f.ok("instances_set_pinned", {{"instanceId", "c"}, {"pinned", false}});
  EXPECT_FALSE(f.config("c").pinned_at);

  // "b" had its group cleared above, so the count is one, for "c". The new name is trimmed before
  // it is stored.
  EXPECT_EQ(f.ok("instances_rename_group", {{"from", "old"}, {"to", " new "}}), 1);
  EXPECT_EQ(f.config("c").group, "new");
  // The old name is compared as given: "new " with its space matches no instance, and the count is
  // zero.
  EXPECT_EQ(f.ok("instances_rename_group", {{"from", "new "}}), 0);
  // A blank new name dissolves the group instead of storing an empty one.
  EXPECT_EQ(f.ok("instances_rename_group", {{"from", "new"}, {"to", "   "}}), 1);
  EXPECT_FALSE(f.config("c").group);

  f.ok("instances_cover_set_preset", {{"instanceId", "c"}, {"preset", " creeper:mint "}});
  EXPECT_EQ(f.config("c").cover_preset, "creeper:mint");
  // A capital letter, a space, an empty text and an overlong one are each no preset. The command
  // still succeeds and clears the field; the first bad value removes "creeper:mint".
  for (const char* bad : {"Creeper:mint", "a b", "", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
    f.ok("instances_cover_set_preset", {{"instanceId", "c"}, {"preset", bad}});
    EXPECT_FALSE(f.config("c").cover_preset) << bad;
  }
  write_file(f.game / "instances/c/Orvi/covers/custom/instance-1.png", "png");
  write_file(f.game / "instances/c/Orvi/covers/custom.json", R"({"instance":{"file":"instance-1.png","fit":"cover"}})");
  // Clearing deletes the image and drops the `instance` entry from the index. The index file
  // itself stays, with empty `worlds` and `locked_auto` filled in, and its exact layout is
  // compared.
  f.ok("instances_cover_clear", id_arg("c"));
  EXPECT_FALSE(stdfs::exists(f.game / "instances/c/Orvi/covers/custom/instance-1.png"));
  EXPECT_EQ(read_file(f.game / "instances/c/Orvi/covers/custom.json"), "{\n  \"worlds\": {},\n  \"locked_auto\": {}\n}\n");
  // ".." would name a folder outside the instance's own, so it is refused as a bad id and not
  // looked up as a missing one.
  EXPECT_EQ(f.refused("instances_cover_clear", id_arg(".."))["code"], "instance.failed");
}

// Reading shows the record as it is; limits and clean-up are applied on saving. So 100 MB is shown
// on reading though a save would raise it.
TEST(InstanceCommands, SettingsAreNormalisedBeforeTheyAreStored) {
  Fixture f;
  f.record("a", R"(,"overrides":{"memory":{"auto":false,"maxMemoryMb":100}})");
  auto view = f.ok("instances_settings_get", id_arg("a"));
  EXPECT_EQ(view["overrides"]["memory"]["maxMemoryMb"], 100);  // shown as stored
  EXPECT_TRUE(view.contains("requiredJava") && view.contains("autoJavaId"));

  // Each group holds a value that has to change on saving: memory 0 rises to 512, the blank Java
  // id becomes null, and a window 100 wide becomes 320.
  json overrides = {{"memory", {{"auto", true}, {"maxMemoryMb", 0}}},
                    {"javaId", "   "},
                    {"launch", {{"gcPreset", "zgc"}, {"jvmArgs", "-Xa\r\n-Xb"}, {"gameArgs", ""}}},
                    {"window", {{"mode", "custom"}, {"width", 100}, {"height", 100}}},
                    {"envVars", {{{"name", "k"}, {"value", "1"}}, {{"name", "K"}, {"value", "2"}}, {{"name", "a=b"}, {"value", "3"}}}},
                    {"customWindowTitle", ""}};
  auto saved = f.ok("instances_settings_set", {{"instanceId", "a"}, {"name", "  " + std::string(70, 'n') + " "}, {"overrides", overrides}});
  // Trimmed and then cut: 70 letters become 64.
  EXPECT_EQ(saved["name"], std::string(64, 'n'));
  const auto& o = saved["overrides"];
  EXPECT_EQ(o["memory"]["maxMemoryMb"], 512);
  EXPECT_TRUE(o["javaId"].is_null());
  // The \r and the \n each become a space, which gives the two spaces between the arguments.
  EXPECT_EQ(o["launch"]["jvmArgs"], "-Xa  -Xb");
  EXPECT_EQ(o["window"]["width"], 320);
  // Names are compared without case, and the later one wins, so "k" gives way to "K" with value 2.
  // "a=b" is dropped because a variable's name cannot hold an equals sign.
  EXPECT_EQ(o["envVars"], json::parse(R"([{"name":"K","value":"2"}])"));
  // Unlike the Java id, an empty window title is a value of its own and is not turned into null.
  EXPECT_EQ(o["customWindowTitle"], "");
  // This group was not sent, yet the answer has it with its default, so the page gets a complete
  // set.
  EXPECT_EQ(o["syncExclusions"]["hotbar"], false);
  EXPECT_EQ(f.config("a").overrides.memory->max_memory_mb, 512u);

  // A group missing one of its keys is refused before anything is written; a blank name keeps
  // the stored one.
  auto bad = f.call("instances_settings_set", {{"instanceId", "a"}, {"name", "x"}, {"overrides", {{"memory", {{"auto", true}}}}}});
  // Arguments that do not decode are answered with a bare string and no error code, which is why
  // this goes through `call` and not `refused`.
  EXPECT_EQ(bad.kind, Kind::RejectedString);
  EXPECT_EQ(f.config("a").name, std::string(64, 'n'));
  f.ok("instances_settings_set", {{"instanceId", "a"}, {"name", "   "}, {"overrides", json::object()}});
  EXPECT_EQ(f.config("a").name, std::string(64, 'n'));
  // The overrides are replaced as a whole and not merged, so an empty object removes the memory
  // group saved before.
  EXPECT_FALSE(f.config("a").overrides.memory);
  EXPECT_EQ(f.refused("instances_settings_set", {{"instanceId", "gone"}, {"name", "x"}, {"overrides", json::object()}})["code"],
            "instance.not_found");
}

// Goes through what makes an instance busy: a job's claim, its folder's turn and its running game.
// "ab" is the beginning of "abc", so it shows that ids are matched whole.
TEST(InstanceCommands, TheBusyGuardRefusesASecondOperation) {
  namespace jobs = launcher_core::jobs;
  Fixture f;
  f.record("abc");
  f.record("ab");
  // Builds a claim on "abc". `blocks` says which actions the job shuts out, and `activity` is the
  // wording the refusal repeats.
  auto claim = [](std::string activity, jobs::BusyActions blocks) {
    jobs::JobStartOptions o;
    o.claim = jobs::JobClaim{"abc", std::nullopt, blocks, std::move(activity)};
    return o;
  };
  // The copy command's job claims its source until its body has run.
  std::vector<std::function<void()>> bodies;
  // Keeping the body back leaves the copy job unfinished, so its claim still stands when the
  // delete comes.
  f.state.spawn = [&bodies](std::function<void()> work) { bodies.push_back(std::move(work)); };
  f.ok("instances_copy", {{"instanceId", "abc"}, {"name", "x"}, {"includeWorlds", false}});
  auto refused = f.refused("instances_delete", id_arg("abc"));
  EXPECT_EQ(refused["code"], "instance.busy");
  EXPECT_EQ(refused["args"]["context"], "job");
  EXPECT_EQ(refused["message"], "「abc」正在复制，等它做完再删除");
  EXPECT_TRUE(refused["detail"].is_null());
  // The English interface names the blocking job by its title, with no Chinese in it.
  const std::string english = orvi_test::english_text(launcher_core::LocalText{
      "error.backend.instance.busy", refused["args"].get<std::map<std::string, std::string>>()});
  EXPECT_NE(english.find("\"Copy instance "), std::string::npos) << english;
  // A leftover "{{" would mean that a placeholder of the English text had no matching entry in
  // `args`.
  EXPECT_EQ(english.find("{{"), std::string::npos) << english;
  EXPECT_FALSE(orvi_test::has_chinese(english)) << english;
  EXPECT_TRUE(services::ensure_instance_idle(f.state, "ab", "ab", jobs::BusyAction::Delete, "删除").ok());
  // Running the body ends the job and with it the claim, and the same instance is idle again.
  for (auto& body : bodies) body();
  f.state.spawn = nullptr;
  EXPECT_TRUE(services::ensure_instance_idle(f.state, "abc", "abc", jobs::BusyAction::Delete, "删除").ok());

  auto content = f.state.jobs->start_job("content:abc:sodium", orvi_test::text("t"), jobs::ProgressUnit::Bytes,
                                         claim("安装内容", jobs::kWholeInstanceActions | jobs::kGameFilesActions));
  // The refusal joins two wordings: the activity from the claim and the verb passed by the caller,
  // here "复制".
  EXPECT_EQ(services::ensure_instance_idle(f.state, "abc", "abc", jobs::BusyAction::Copy, "复制").error().message,
            "「abc」正在安装内容，等它做完再复制");
  EXPECT_TRUE(services::ensure_instance_idle(f.state, "ab", "ab", jobs::BusyAction::Copy, "复制").ok());
  content.value().finish(jobs::JobState::Succeeded);

  // A job blocking only the game's files leaves the instance's whole-instance changes free.
  auto backup = f.state.jobs->start_job("b", orvi_test::text("t"), jobs::ProgressUnit::Bytes, claim("备份", jobs::kGameFilesActions));
  EXPECT_TRUE(services::ensure_instance_idle(f.state, "abc", "abc", jobs::BusyAction::Delete, "删除").ok());
  backup.value().finish(jobs::JobState::Succeeded);

  auto launch = f.state.jobs->start_job("launch:abc", orvi_test::text("t"), jobs::ProgressUnit::Bytes, claim("准备启动", jobs::kWholeInstanceActions));
  EXPECT_EQ(services::ensure_instance_idle(f.state, "abc", "abc", jobs::BusyAction::Delete, "删除").error().message,
            "「abc」正在准备启动，等它做完再删除");
  // A paused job does not block, although it has not finished and its claim was for the whole
  // instance.
  f.state.jobs->pause(launch.value().id());
  EXPECT_TRUE(services::ensure_instance_idle(f.state, "abc", "abc", jobs::BusyAction::Delete, "删除").ok());
  launch.value().finish(jobs::JobState::Cancelled);
  // Claims that word their activity as "正在…" (content installs, version switches, backups) read once.
  auto install = f.state.jobs->start_job("c", orvi_test::text("t"), jobs::ProgressUnit::Bytes, claim("正在安装内容", jobs::kWholeInstanceActions));
  EXPECT_EQ(services::ensure_instance_idle(f.state, "abc", "abc", jobs::BusyAction::Delete, "删除").error().message,
            "「abc」正在安装内容，等它做完再删除");
  install.value().finish(jobs::JobState::Succeeded);

  {
    // A taken turn without any job has no activity to name, so the message falls back to a general
    // wording. The block releases the turn before the next check.
    auto turn = f.state.turns->get(f.game / "instances/abc")->try_lock();
    ASSERT_TRUE(turn);
    EXPECT_EQ(services::ensure_instance_idle(f.state, "abc", "abc", jobs::BusyAction::Delete, "删除").error().message,
              "「abc」正在装东西，等它做完再删除");
  }
  // A running game has a wording of its own, which asks the player to leave the game and not to
  // wait.
  f.state.running_game_dirs.set({f.game / "instances/abc"});
  EXPECT_EQ(f.refused("instances_copy", {{"instanceId", "abc"}, {"name", "x"}, {"includeWorlds", false}})["message"],
            "「abc」正在运行，先退出游戏再复制");
  f.state.running_game_dirs.set({});
  // The record is still in place after the refused delete and the refused copy.
  EXPECT_TRUE(stdfs::exists(f.game / "instances/abc/Orvi/instance.json"));
}

// Every content job, whatever it brings in, is named alike in the refusals of whole-instance
// actions while it runs; one whose task is dropped unrun ends as interrupted and leaves the
// instance and its game folder's turn free.
TEST(InstanceCommands, ContentJobsOfEveryKindAreRefusedAsAContentInstall) {
  Fixture f;
  f.record("abc");
  std::vector<std::function<void()>> bodies;
  f.state.spawn = [&bodies](std::function<void()> work) { bodies.push_back(std::move(work)); };
  // The job bodies are dropped and not run, so these values need just be enough for the starts to
  // accept them.
  launcher_core::content::UpdateInfo update;
  update.file_name = "sodium.jar";
  update.title = "Sodium";
  update.version_id = "v2";
  launcher_core::modrinth::PlanItem item;
  item.project_id = "AAAA0001";
  item.version_id = "VVVV0001";
  item.title = "Sodium";
  item.file_name = "sodium.jar";
  // The starts are kept as callables because each has to wait until the one before it has let the
  // instance go.
  const std::function<launcher_core::Result<std::string, AppError>()> starts[] = {
      [&] { return services::start_map_install(f.state, "abc", "17001", "T"); },
      [&] { return services::start_content_update(f.state, "abc", {update}); },
      [&] { return services::start_content_install(f.state, "abc", {item}); },
  };
  for (size_t i = 0; i < std::size(starts); ++i) {
    auto started = starts[i]();
    ASSERT_TRUE(started.ok()) << i << ": " << started.error().message;
    EXPECT_EQ(f.refused("instances_delete", id_arg("abc"))["message"], "「abc」正在安装内容，等它做完再删除") << i;
    // Destroying the body is what ends the job: its entry turns to failed with the interrupted
    // text, and the claim and the turn are given back.
    bodies.clear();  // the job ends with its body unrun
    auto entry = f.state.jobs->find_job_entry(started.value());
    ASSERT_TRUE(entry) << i;
    EXPECT_EQ(entry->job.state, launcher_core::jobs::JobState::Failed) << i;
    EXPECT_EQ(entry->job.error, std::string(launcher_core::jobs::kInterruptedByDrop)) << i;
    EXPECT_TRUE(services::ensure_instance_idle(f.state, "abc", "abc", launcher_core::jobs::BusyAction::Delete, "删除").ok())
        << i;
    // The guard is a temporary and lets go at the end of the statement, so the next start finds
    // the turn free.
    EXPECT_TRUE(f.state.turns->get(f.game / "instances/abc")->try_lock()) << i;
  }
  // `bodies` is declared after `f` and dies first, so the callback that refers to it is taken out
  // of the state before that.
  f.state.spawn = nullptr;
}

// A pack update whose start is refused keeps its preview: every refusal leaves the token good
// for the next try, and only a start that runs spends it.
TEST(InstanceCommands, ARefusedPackUpdateStartKeepsItsPreview) {
  namespace jobs = launcher_core::jobs;
  Fixture f;
  f.record("abc");
  // The store for previews is not part of the fixture, so this test adds it before anything is
  // stored.
  f.state.module_services.put(std::make_shared<services::PendingPackUpdates>());
  services::PendingPackUpdate pending;
  // The preview carries just the instance, the pack's name and the target version; the update's
  // body is never run, so the rest of the plan can stay empty.
  pending.plan.preview.instance_id = "abc";
  pending.plan.preview.pack_name = "Pack";
  pending.plan.preview.target_pack_version = "2.0";
  auto choice = services::store_pending_pack_update(f.state, std::move(pending));
  ASSERT_TRUE(choice.ok());
  const json start = {{"token", choice.value().token}, {"options", json::object()}};
  const stdfs::path dir = f.game / "instances/abc";

  struct Refusal {
    const char* name;
    std::function<std::function<void()>()> make_busy;  // gives back what frees the instance again
    const char* code;
  };
  // Starts a job and gives back what finishes it. The handle sits in a shared pointer because
  // `std::function` needs a callable that can be copied, and it keeps the job open until it is
  // called.
  auto job_on_abc = [&f](std::string key, std::optional<jobs::JobClaim> claim) {
    jobs::JobStartOptions o;
    o.claim = std::move(claim);
    auto h = std::make_shared<jobs::JobHandle>(
        f.state.jobs->start_job(std::move(key), orvi_test::text("t"), jobs::ProgressUnit::Items, std::move(o)).value());
    return std::function<void()>([h] { h->finish(jobs::JobState::Succeeded); });
  };
  const Refusal refusals[] = {
      {"its game runs", [&] {
         f.state.running_game_dirs.set({dir});
         return std::function<void()>([&] { f.state.running_game_dirs.set({}); });
       }, "instance.busy"},
      {"a job holds the whole instance", [&] {
         return job_on_abc("holder", jobs::JobClaim{"abc", std::nullopt, jobs::kWholeInstanceActions, "复制"});
       }, "instance.busy"},
      {"its folder's turn is taken", [&] {
         // The guard is shared for the same reason, and resetting the optional releases the turn.
         auto turn = std::make_shared<std::optional<jobs::TurnGuard>>(f.state.turns->get(dir)->try_lock());
         EXPECT_TRUE(turn->has_value());
         return std::function<void()>([turn] { turn->reset(); });
       }, "instance.busy"},
      {"an update of it is already a job", [&] { return job_on_abc("modpack-update:abc", std::nullopt); },
       "job.already_running"},
  };
  // The same token is used each time. Had one refusal spent it, the next try would answer
  // "modpack.update_expired" instead of its own code, and the start after the loop would fail.
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    auto free_again = r.make_busy();
    EXPECT_EQ(f.refused("modpack_update_start", start)["code"], r.code);
    free_again();
  }

  // The start that runs takes the preview: the job is there, and the token is spent.
  std::vector<std::function<void()>> bodies;
  f.state.spawn = [&bodies](std::function<void()> work) { bodies.push_back(std::move(work)); };
  // With each obstacle gone the start goes through. Its body is collected, so the job is still
  // open for the second try.
  const json job_id = f.ok("modpack_update_start", start);
  ASSERT_TRUE(job_id.is_string()) << job_id;
  ASSERT_EQ(bodies.size(), 1u);
  // The first update is still a job at this point, yet the answer is the expired token and not
  // "job.already_running": a spent token is reported ahead of the running job.
  EXPECT_EQ(f.refused("modpack_update_start", start)["code"], "modpack.update_expired");
  bodies.clear();
  f.state.spawn = nullptr;
}

// Covers both ends of an instance's life: a copy made by a job, and a delete that can be undone
// from the desktop's trash.
TEST(InstanceCommands, CopyRunsAsAJobAndDeleteMovesToTheTrash) {
  const stdfs::path& trash = orvi_test::trash_data_home();
  Fixture f;
  f.record("src");
  write_file(f.game / "instances/src/mods/a.jar", "a");
  // A bare folder with no record is enough to take the id, so the copy goes to "My Copy (2)". The
  // shown name and the job's title keep "My Copy".
  stdfs::create_directories(f.game / "instances/My Copy");
  EXPECT_EQ(f.refused("instances_copy", {{"instanceId", "src"}, {"name", "  "}, {"includeWorlds", false}})["code"],
            "instance.name_empty");
  auto started = f.ok("instances_copy", {{"instanceId", "src"}, {"name", " My Copy "}, {"includeWorlds", false}});
  EXPECT_EQ(started["instanceId"], "My Copy (2)");
  auto job = f.state.jobs->find_job_entry(started["jobId"]);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->job.state, launcher_core::jobs::JobState::Succeeded);
  EXPECT_EQ(job->job.title, "复制实例 My Copy");
  EXPECT_EQ(job->job.key, "instance-copy:src");
  // One file is counted, the mod. The record is not part of the total.
  EXPECT_EQ(job->job.progress.message, "复制文件 1/1");
  EXPECT_EQ(f.config("My Copy (2)").name, "My Copy");

  f.record("doomed-instance");
  f.ok("instances_delete", id_arg("doomed-instance"));
  EXPECT_FALSE(stdfs::exists(f.game / "instances/doomed-instance"));
  // The desktop trash keeps a .trashinfo entry for what it holds, so its presence shows that the
  // folder was moved there and not erased.
  EXPECT_TRUE(stdfs::exists(trash / "Trash/info/doomed-instance.trashinfo"));
  EXPECT_EQ(f.refused("instances_delete", id_arg("doomed-instance"))["code"], "instance.not_found");
}

// A linked instance with a loader copies into an ordinary one whose version folder is derived
// again (the loader is installed at its first play); a loader the launcher cannot install for the
// version is refused (CreateAndRepairRefusals).
TEST(InstanceCommands, ALinkedInstanceWithALoaderCopies) {
  Fixture f;
  const stdfs::path other = f.dir / "other";
  // The linked game lives outside the launcher's own folder: a version folder and a mod, both
  // under `other`.
  write_file(other / "versions/fabric-1.19.2/fabric-1.19.2.json", "{}");
  write_file(other / "mods/a.jar", "a");
  const std::string link = R"(,"link":{"root":")" + other.string() + R"(","version":"fabric-1.19.2","gameDir":")" +
                           other.string() + R"(","launcher":"official"})";
  // Written directly and not through `record`, because that one fixes the game version at 1.20.1.
  write_file(f.game / "instances/ext/Orvi/instance.json",
             R"({"format":2,"name":"Ext","gameVersion":"1.19.2","loader":{"kind":"fabric","version":"0.15.0"},"createdAt":1)" +
                 link + "}");
  auto started = f.ok("instances_copy", {{"instanceId", "ext"}, {"name", "Ext copy"}, {"includeWorlds", false}});
  auto job = f.state.jobs->find_job_entry(started["jobId"]);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->job.state, launcher_core::jobs::JobState::Succeeded) << job->job.error.value_or("");
  const auto copy = f.config("Ext copy");
  // The copy stands on its own: the link is gone, while the loader and its version are carried
  // over.
  EXPECT_FALSE(copy.link);
  ASSERT_TRUE(copy.loader);
  EXPECT_EQ(copy.loader->version, "0.15.0");
  // The mod is read from the linked game folder, not from the instance's own, which holds no mods
  // here.
  EXPECT_EQ(read_file(f.game / "instances/Ext copy/mods/a.jar"), "a");

}

// The files belong to another launcher, so the delete removes the instance's record and leaves the
// linked version and the notes where they are.
TEST(InstanceCommands, DeletingALinkedInstanceOnlyUnmountsIt) {
  Fixture f;
  const stdfs::path other = f.dir / "other";
  write_file(other / "versions/v/v.json", "{}");
  // The link's root ends in a slash and the path in linked-roots.json does not; both name the same
  // folder.
  f.record("linked", R"(,"link":{"root":")" + other.string() + R"(/","version":"v","gameDir":")" + other.string() +
                         R"(","launcher":"official"})");
  write_file(f.game / "instances/linked/Orvi/notes.md", "keep");
  write_file(f.dir / "data/linked-roots.json",
             R"({"roots":[{"path":")" + other.string() + R"(","addedAt":1,"hidden":["v"]},{"path":"/else","addedAt":2,"hidden":[]}]})");
  f.ok("instances_delete", id_arg("linked"));
  EXPECT_FALSE(stdfs::exists(f.game / "instances/linked/Orvi/instance.json"));
  EXPECT_TRUE(stdfs::exists(f.game / "instances/linked/Orvi/notes.md"));
  EXPECT_TRUE(stdfs::exists(other / "versions/v/v.json"));
  const std::string text = read_file(f.dir / "data/linked-roots.json");
  auto roots = json::parse(text);
  // "v" was already hidden before the delete, and it is still listed once and not twice.
  EXPECT_EQ(roots["roots"][0]["hidden"], json::array({"v"}));
  // An empty `hidden` list is left out when the file is written again.
  EXPECT_FALSE(roots["roots"][1].contains("hidden"));
  EXPECT_LT(text.find("\"path\""), text.find("\"addedAt\""));  // the other fields keep their order
}

TEST(InstanceCommands, GameDirectoryAndStorage) {
  Fixture f;
  auto info = f.ok("game_dir_info");
  EXPECT_EQ(info["path"], f.game.string());
  EXPECT_EQ(info["locked"], false);
  // Any running game under the directory blocks the choice, even one whose instance folder does
  // not exist.
  f.state.running_game_dirs.set({f.game / "instances/x"});
  EXPECT_EQ(f.refused("game_dir_choose")["code"], "game_dir.busy");
  f.state.running_game_dirs.set({});
  // A directory given by the environment is fixed for the run, and the refusal has its own code.
  f.state.game_dir_from_env = true;
  EXPECT_EQ(f.refused("game_dir_choose")["code"], "game_dir.locked");

  // The sizes are chosen to be told apart: 10 bytes in the instance, and 2 for the "{}" of a
  // version no instance uses.
  write_file(f.game / "instances/a/mods/m.jar", std::string(10, 'm'));
  write_file(f.game / "versions/old/old.json", "{}");
  auto report = f.ok("storage_scan");
  EXPECT_EQ(report["instancesBytes"], 10.0);
  EXPECT_EQ(report.size(), 8u);
  EXPECT_EQ(f.ok("storage_unused_versions"), json::parse(R"([{"id":"old","bytes":2.0}])"));
  {
    // A held folder is neither offered nor removed. The clean-up checks the ids it is given again,
    // so a list the page fetched earlier cannot remove a version taken since.
    auto held = f.state.holds->hold(f.game / "versions/old");
    EXPECT_EQ(f.ok("storage_unused_versions"), json::array());
    EXPECT_EQ(f.ok("storage_clean_unused_versions", {{"ids", {"old"}}})["removedCount"], 0);
  }
  f.state.running_game_dirs.set({f.game / "instances/a"});
  // Refused even with no ids: the running game is checked before the list matters.
  EXPECT_EQ(f.refused("storage_clean_unused_versions", {{"ids", json::array()}})["code"], "storage.game_running");
  f.state.running_game_dirs.set({});
  // The hold and the game are gone, so the version goes and its 2 bytes are reported as freed.
  EXPECT_EQ(f.ok("storage_clean_unused_versions", {{"ids", {"old"}}}), json::parse(R"({"freedBytes":2.0,"removedCount":1})"));
  // A game directory that another launcher keeps (its folder beside it) offers nothing to clean.
  write_file(f.game / "versions/plain/plain.json", "{}");
  stdfs::create_directories(f.dir / "PCL");
  EXPECT_EQ(f.ok("storage_unused_versions"), json::array());
  // Naming the version outright does not get round the rule: nothing is removed, and the file is
  // still there.
  EXPECT_EQ(f.ok("storage_clean_unused_versions", {{"ids", {"plain"}}})["removedCount"], 0);
  EXPECT_TRUE(stdfs::exists(f.game / "versions/plain/plain.json"));
  EXPECT_EQ(f.ok("storage_clean_cache"), json::parse(R"({"freedBytes":0.0,"removedFiles":0})"));
}

// Storage work that a stopping blocking pool drops (or that throws) answers each command's own
// failure, not an internal error.
TEST(InstanceCommands, StorageWorkThatNeverRunsAnswersItsOwnFailure) {
  Fixture f;
  auto surface = registry::build_command_surface();
  ASSERT_TRUE(surface.ok());
  // A second dispatcher over the same state whose runner destroys the work it gets. `get` must
  // still return, or the page would wait for ever.
  Dispatcher dropping(surface->commands, f.state, {}, [](std::function<void()>) {});
  struct Case {
    const char* command;
    json args;
    const char* code;
    const char* message;
  };
  // The two scans share a code, as do the two clean-ups, so the message is what tells each pair
  // apart.
  const Case cases[] = {
      {"storage_scan", json::object(), "storage.scan_failed", "统计存储占用失败"},
      {"storage_clean_cache", json::object(), "storage.clean_failed", "清理缓存失败"},
      {"storage_unused_versions", json::object(), "storage.scan_failed", "扫描闲置游戏版本失败"},
      {"storage_clean_unused_versions", {{"ids", {"old"}}}, "storage.clean_failed", "清理闲置版本失败"},
  };
  for (const auto& c : cases) {
    auto out = dropping.invoke(c.command, c.args.dump(), kPage).get();
    ASSERT_EQ(out.kind, Kind::RejectedAppError) << c.command << ": " << out.json;
    const json error = json::parse(out.json);
    EXPECT_EQ(error["code"], c.code) << c.command;
    EXPECT_EQ(error["message"], c.message) << c.command;
    // The detail is the same for the four commands: it says that the work was cancelled before it
    // ended.
    EXPECT_EQ(error["detail"], "后台任务在结束前被取消") << c.command;
  }
}

// Follows the refusals of create, copy and repair, each met before the command has a job to give
// back.
TEST(InstanceCommands, CreateAndRepairRefusals) {
  Fixture f;
  EXPECT_EQ(f.refused("instances_create", {{"name", "  "}, {"gameVersion", "1.20.1"}})["code"], "instance.name_empty");
  // The loader is checked against the game version at once, so an unsupported pair does not leave
  // a half-made instance to a job.
  auto loader = f.refused("instances_create", {{"name", "A"}, {"gameVersion", "1.12.2"},
                                               {"loader", {{"kind", "fabric"}, {"version", "0.15.0"}}}});
  EXPECT_EQ(loader["code"], "install.failed");
  EXPECT_EQ(loader["message"], "暂不支持 Minecraft 1.12.2 的 Fabric 0.15.0");
  // Loader kinds are matched by case: "Fabric" does not decode, so the answer is a bare string and
  // not an error with a code.
  EXPECT_EQ(f.call("instances_create", {{"name", "A"}, {"gameVersion", "1"}, {"loader", {{"kind", "Fabric"}, {"version", "1"}}}}).kind,
            Kind::RejectedString);
  f.record("linked-fabric", R"(,"loader":{"kind":"legacyfabric","version":"0.15"},"link":{"root":"/r","version":"v","gameDir":"/r/v","launcher":"pcl"})");
  // The record says 1.20.1, for which this loader cannot be installed. The linked game may have
  // it, but an ordinary copy would need the launcher to install it.
  EXPECT_EQ(f.refused("instances_copy", {{"instanceId", "linked-fabric"}, {"name", "x"}, {"includeWorlds", false}})["message"],
            "暂时无法复制 Minecraft 1.20.1 的 Legacy Fabric 为 Orvi 实例");
  auto running = f.state.jobs->start_job("instance-create:My Pack", orvi_test::text("新建实例 My Pack"), launcher_core::jobs::ProgressUnit::Bytes, {});
  // The name is trimmed before it goes into the job's key, so the padded name meets the job
  // already open for "My Pack".
  auto again = f.refused("instances_create", {{"name", "  My Pack  "}, {"gameVersion", "1.20.1"}});
  EXPECT_EQ(again["code"], "job.already_running");
  EXPECT_EQ(again["detail"], "同一个任务正在进行中（instance-create:My Pack）");
  running.value().finish(launcher_core::jobs::JobState::Cancelled);

  f.record("linked", R"(,"link":{"root":"/r","version":"v","gameDir":"/r/v","launcher":"pcl"})");
  // A linked instance's files are kept by another launcher, so a repair is refused outright.
  EXPECT_EQ(f.refused("instances_repair_files", id_arg("linked"))["code"], "install.repair_linked");
  f.record("a");
  {
    // This turn belongs to the game directory's shared files and not to one instance. `lock` has
    // to stay alive for the block, or the repair would find the turn free.
    auto lock = f.state.turns->get(services::game_files_marker_path(f.game))->try_lock();
    EXPECT_EQ(f.refused("instances_repair_files", id_arg("a"))["code"], "install.repair_busy");
  }
  // A game running in an unrelated folder is enough to stop a repair; it need not be this
  // instance's.
  f.state.running_game_dirs.set({f.dir / "elsewhere"});
  EXPECT_EQ(f.refused("instances_repair_files", id_arg("a"))["code"], "install.repair_game_running");
  f.state.running_game_dirs.set({});
  {
    // Here the instance's own turn is taken, and the message points the player to the task centre.
    auto turn = f.state.turns->get(f.game / "instances/a")->try_lock();
    EXPECT_EQ(f.refused("instances_repair_files", id_arg("a"))["message"], "这个实例正在装东西，等装完再改（任务中心里能看到进度）");
  }
}
