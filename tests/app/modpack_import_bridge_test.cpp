// Importing a pack file in the real program: a MultiMC/Prism zip chosen in the file picker (a
// stand-in zenity on PATH) is read and shown with its readiness under a one-time token; the
// confirmation runs the import job against the TLS fake of the official hosts, and the new
// instance carries its pack source, its files and its pack baseline. A token works once. An
// imported pack of the stand-in game then launches it, signed in through the sign-in fakes.
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "fakes/http_server.h"
#include "fakes/modrinth_api.h"
#include "fakes/signin_services.h"
#include "support/held_kill.h"
#include "support/desktop_stand_ins.h"
#include "support/fake_game.h"
#include "support/fake_game_version.h"
#include "support/held_route.h"
#include "support/loader_fakes.h"
#include "support/pack_files.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

TEST(ModpackImportBridge, PickImportAndTheTokenWorksOnce) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  // Looks only for the folder, not for a particular Java inside it. The linked-folder test further
  // down has no such check, as its import is refused before it installs anything.
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  orvi_test::TempDir tmp;
  const auto pack = tmp / "Prism Pack.zip";
  // The extra pair of braces around uid and version matters: nlohmann's json turns a list of
  // string-led pairs into an object, so the outer pair is what makes `components` an array holding
  // one object.
  const json components = {{"formatVersion", 1},
                           {"components", {{{"uid", "net.minecraft"}, {"version", orvi_test::kModernId}}}}};
  // The pack has one top folder, and the contents of its `.minecraft` land at the root of the
  // instance: `Pack/.minecraft/config/a.toml` becomes `instances/Prism Pack/config/a.toml`. The
  // `notes` value of `instance.cfg` ends up in `Orvi/notes.md`.
  orvi_test::write_pack(pack, {{"Pack/mmc-pack.json", components.dump()},
                               {"Pack/instance.cfg", "name=Prism Pack\nnotes=hello\n"},
                               {"Pack/.minecraft/config/a.toml", "a=1"},
                               {"Pack/.minecraft/options.txt", "lang:en_us"}});
  stdfs::create_directories(tmp / "tools");
  orvi_test::write_file(tmp / "pick", pack.string() + "\n");
  orvi_test::write_dialog_stand_in(tmp / "tools", tmp / "pick");

  const auto& fixtures = orvi_test::version_fixtures();
  auto server = fixtures.serve();
  auto env = orvi_test::seams_to_fake(orvi_test::fixture_hosts(), server->port());
  env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
  orvi_test::RunningLauncher launcher(env);
  const stdfs::path game = launcher.data_dir() / "minecraft";

  json choice = call(launcher, "modpack_pick", json::object());
  // Checked before any field is read: indexing a null json with a key quietly turns it into an
  // object, and the failure would then show up later as a conversion error on the token.
  ASSERT_TRUE(choice.is_object()) << choice.dump();
  const std::string token = choice["token"];
  // The token is 32 lowercase hex digits, which is 16 bytes written as text.
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(choice["preview"]["format"], "multiMc");
  EXPECT_EQ(choice["preview"]["name"], "Prism Pack");
  EXPECT_EQ(choice["preview"]["gameVersion"], orvi_test::kModernId);
  EXPECT_EQ(choice["readiness"]["gameInstalled"], false);
  // The pack lists `net.minecraft` and no loader, so no loader is missing and this is true even
  // though the game itself is not installed yet.
  EXPECT_EQ(choice["readiness"]["loaderInstalled"], true);
  EXPECT_EQ(choice["readiness"]["javaRequired"], 17);

  // A second choice of the same file is its own token; dismissing it leaves the first usable.
  json other = call(launcher, "modpack_pick", json::object());
  EXPECT_NE(other["token"], choice["token"]);
  EXPECT_TRUE(call(launcher, "modpack_discard", {{"token", other["token"]}}).is_null());
  // Discarding a token that was never issued answers null just like discarding a live one, so a
  // caller need not know whether its token still exists.
  EXPECT_TRUE(call(launcher, "modpack_discard", {{"token", "never-issued"}}).is_null());

  // A name of only spaces counts as no name: the job's title and the instance both take "Prism
  // Pack" from the pack.
  json job_id = call(launcher, "modpack_import", {{"token", token}, {"name", "  "}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  // Sent without waiting for the first job, so the refusal shows that the token is spent when the
  // import is accepted, not when it ends.
  json again = call(launcher, "modpack_import", {{"token", token}, {"name", nullptr}}, 400);
  EXPECT_EQ(again["code"], "modpack.expired") << again.dump();
  EXPECT_EQ(again["message"], "请重新选择整合包");

  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(job["title"], "导入整合包 Prism Pack");
  EXPECT_EQ(job["instanceId"], "Prism Pack");

  auto rows = call(launcher, "instances_list", json::object());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["name"], "Prism Pack");
  EXPECT_EQ(rows[0]["pack"], "Prism Pack") << rows[0].dump();
  const auto dir = game / "instances/Prism Pack";
  const json record = json::parse(orvi_test::read_file(dir / "Orvi/instance.json"));
  // The saved kind is all lower case, while the preview above spells it "multiMc". The two
  // spellings belong to different places and cannot be swapped.
  EXPECT_EQ(record["source"]["kind"], "multimc");
  EXPECT_EQ(record["versionId"], orvi_test::kModernId);
  EXPECT_EQ(orvi_test::read_file(dir / "config/a.toml"), "a=1");
  EXPECT_EQ(orvi_test::read_file(dir / "Orvi/notes.md"), "hello");
  const json origin = json::parse(orvi_test::read_file(dir / "Orvi/pack-origin.json"));
  EXPECT_EQ(origin["kind"], "multimc");
  // The two files are `config/a.toml` and `options.txt`. The pack's own `mmc-pack.json` and
  // `instance.cfg` describe the instance and are not counted.
  EXPECT_EQ(origin["files"].size(), 2u);
  // The pack came from a local file, so there is no project to record.
  EXPECT_FALSE(origin.contains("projectId"));
  // The version's files are shared, so they are looked for under the game folder and not inside
  // the instance.
  for (const auto& [relative, content] : fixtures.expected.at(orvi_test::kModernId)) {
    ASSERT_TRUE(stdfs::exists(game / relative)) << relative;
  }
  // The work folder goes once the job's end is saved (until then its note tells a start the
  // import was done).
  const auto leftovers = [&] {
    // With an error code, a missing `.qorn-tmp` gives an empty listing instead of an exception, so
    // a stage folder that is gone altogether counts as no leftovers. Other entries in it are
    // ignored; only names starting with `import-` matter.
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(game / ".qorn-tmp", ec))
      if (e.path().filename().string().starts_with("import-")) return true;
    return false;
  };
  EXPECT_TRUE(orvi_test::comes_within([&] { return !leftovers(); }, std::chrono::seconds(10)));
}

// The game folder's `.qorn-tmp` a link to a player's folder: the import refuses it in both
// languages before anything of the pack is put there, and nothing is left in the player's folder.
TEST(ModpackImportBridge, AnImportIsNeverStagedInALinkedStageFolder) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::TempDir tmp;
  const auto pack = tmp / "Prism Pack.zip";
  const json components = {{"formatVersion", 1},
                           {"components", {{{"uid", "net.minecraft"}, {"version", orvi_test::kModernId}}}}};
  orvi_test::write_pack(pack, {{"Pack/mmc-pack.json", components.dump()},
                               {"Pack/instance.cfg", "name=Prism Pack\n"},
                               {"Pack/.minecraft/config/a.toml", "a=1"}});
  stdfs::create_directories(tmp / "tools");
  orvi_test::write_file(tmp / "pick", pack.string() + "\n");
  orvi_test::write_dialog_stand_in(tmp / "tools", tmp / "pick");
  const stdfs::path player = tmp / "PlayerStuff";
  // This one file is the known content of the player's folder, against which the entries are
  // counted at the end.
  orvi_test::write_file(player / "mine.txt", "mine");

  const auto& fixtures = orvi_test::version_fixtures();
  auto server = fixtures.serve();
  auto env = orvi_test::seams_to_fake(orvi_test::fixture_hosts(), server->port());
  env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
  orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
    // The callback prepares the data folder for the launcher. The parent has to be made first,
    // because creating a symlink does not create missing folders, and the link has to be there
    // before an import needs its stage folder.
    stdfs::create_directories(data / "minecraft");
    stdfs::create_directory_symlink(player, data / "minecraft/.qorn-tmp");
  });
  json choice = call(launcher, "modpack_pick", json::object());
  ASSERT_TRUE(choice.is_object()) << choice.dump();
  json job_id = call(launcher, "modpack_import", {{"token", choice["token"]}, {"name", nullptr}});
  // The import call itself still succeeds and gives a job id; the refusal is the job's result, so
  // the test has to wait for the job to see it.
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  EXPECT_EQ(job["state"], "failed") << job.dump();
  EXPECT_NE(job.dump().find("启动器的暂存文件夹被换成了链接或挂载点"), std::string::npos) << job.dump();
  EXPECT_EQ(call(launcher, "instances_list", json::object()).size(), 0u);
  size_t entries = 0;
  // Counts the top level only. It starts with `mine.txt` alone, so a stage folder made through the
  // link would raise the count to 2.
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(player)) ++entries;
  EXPECT_EQ(entries, 1u) << "nothing of the pack in the player's folder";
}

// Published Modrinth indexes may write "fileSize": 0 for every file. The zero is no size: a file
// whose bytes match its hash is taken, and a file whose bytes do not is still refused by its hash.
TEST(ModpackImportBridge, ZeroDeclaredSizesLeaveTheHashesToDecide) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  orvi_test::TempDir tmp;
  orvi_test::FakeModrinthApi api;
  // The bodies are 17 and 12732 bytes long, so a declared size of 0 taken literally would refuse
  // both files.
  const std::string a = "first mod's bytes", b = std::string(12732, 'b');
  api.server().route("cdn.modrinth.com", "/data/MOD00001/a.jar", orvi_test::FakeResponse::text(a));
  api.server().route("cdn.modrinth.com", "/data/MOD00002/b.jar", orvi_test::FakeResponse::text(b));
  auto file = [](const std::string& path, const std::string& sha1, const std::string& url) {
    // Every entry gets the same filler sha512, so the sha1 passed in is what tells a matching file
    // from a wrong one.
    return json{{"path", path}, {"hashes", {{"sha1", sha1}, {"sha512", std::string(128, '0')}}},
                {"downloads", {url}}, {"fileSize", 0}};
  };
  // The name serves both as the file name and as the name in the index, from which the instance
  // folder follows. Only the sha1 given for `b.jar` differs in kind between the two packs; `a.jar`
  // is always described correctly.
  auto pack_with = [&](const std::string& name, const std::string& b_sha1) {
    const json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"}, {"name", name},
                        {"files", {file("mods/a.jar", orvi_test::sha1_hex(a), "https://cdn.modrinth.com/data/MOD00001/a.jar"),
                                   file("mods/b.jar", b_sha1, "https://cdn.modrinth.com/data/MOD00002/b.jar")}},
                        {"dependencies", {{"minecraft", orvi_test::kModernId}}}};
    const auto path = tmp / (name + ".mrpack");
    orvi_test::write_pack(path, {{"modrinth.index.json", index.dump()}});
    return path;
  };
  const auto good = pack_with("Zero Sizes", orvi_test::sha1_hex(b));
  const auto bad = pack_with("Wrong Hash", orvi_test::sha1_hex(std::string("other bytes")));
  stdfs::create_directories(tmp / "tools");
  orvi_test::write_dialog_stand_in(tmp / "tools", tmp / "pick");

  const auto& fixtures = orvi_test::version_fixtures();
  auto server = fixtures.serve();
  auto env = orvi_test::seams_to_fake(orvi_test::fixture_hosts(), server->port());
  // Two fakes are at work here: `server` has the game version's files and `api` has the pack's
  // mods. The launcher needs the way to both in the same environment.
  orvi_test::add_connect_to(env, api.connect_to_env());
  env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
  orvi_test::RunningLauncher launcher(env);
  const stdfs::path game = launcher.data_dir() / "minecraft";

  // Uses EXPECT because gtest's ASSERT macros return without a value, which a lambda returning
  // json cannot do. On a bad reply it returns a null json instead, whose missing state then fails
  // the caller's ASSERT.
  auto import = [&](const stdfs::path& pack) {
    orvi_test::write_file(tmp / "pick", pack.string() + "\n");
    json choice = call(launcher, "modpack_pick", json::object());
    EXPECT_TRUE(choice.is_object()) << choice.dump();
    if (!choice.is_object()) return json();
    EXPECT_EQ(choice["preview"]["fileCount"], 2) << choice.dump();
    json id = call(launcher, "modpack_import", {{"token", choice["token"]}, {"name", nullptr}});
    EXPECT_TRUE(id.is_string()) << id.dump();
    return id.is_string() ? orvi_test::wait_for_job(launcher, id.get<std::string>(), std::chrono::seconds(120)) : json();
  };
  json refused = import(bad);
  ASSERT_EQ(refused["state"], "failed") << refused.dump();
  // a.jar passed with its zero size; b.jar's bytes failed its hash.
  EXPECT_EQ(refused["errorText"]["key"], "error.backend.download.integrity") << refused.dump();
  EXPECT_NE(refused["error"].get<std::string>().find("b.jar"), std::string::npos) << refused.dump();
  // A refused import leaves no instance folder behind, not even one holding the file that did
  // pass.
  EXPECT_FALSE(stdfs::exists(game / "instances/Wrong Hash"));

  // Runs in the same launcher after the refused import, with the same URLs, so it also shows that
  // the failure does not stand in the way of a later import.
  json done = import(good);
  ASSERT_EQ(done["state"], "succeeded") << done.dump();
  EXPECT_EQ(orvi_test::read_file(game / "instances/Zero Sizes/mods/a.jar"), a);
  EXPECT_EQ(orvi_test::read_file(game / "instances/Zero Sizes/mods/b.jar"), b);
}

// The version an import installs belongs to no instance until the import ends: cleaning unused
// versions meanwhile neither offers nor removes it.
TEST(ModpackImportBridge, CleaningUnusedVersionsLeavesARunningImportsVersion) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  orvi_test::TempDir tmp;
  const auto pack = tmp / "Held Pack.zip";
  const json components = {{"formatVersion", 1},
                           {"components", {{{"uid", "net.minecraft"}, {"version", orvi_test::kModernId}}}}};
  orvi_test::write_pack(pack, {{"Held Pack/mmc-pack.json", components.dump()},
                               {"Held Pack/instance.cfg", "name=Held Pack\n"}});
  stdfs::create_directories(tmp / "tools");
  orvi_test::write_file(tmp / "pick", pack.string() + "\n");
  orvi_test::write_dialog_stand_in(tmp / "tools", tmp / "pick");

  // The asset index waits until the test lets it go, by when the version's JSON is in place.
  const auto& fixtures = orvi_test::version_fixtures();
  auto server = fixtures.serve();
  orvi_test::HeldRoute gate(std::chrono::seconds(60));
  // The held route answers with the fixture's own body, so once it is released the install carries
  // on as usual and can still succeed.
  for (const auto& f : fixtures.files)
    if (f.path.ends_with("/5.json")) server->route(f.host, f.path, gate.handler(orvi_test::FakeResponse::text(f.body)));
  auto env = orvi_test::seams_to_fake(orvi_test::fixture_hosts(), server->port());
  env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
  orvi_test::RunningLauncher launcher(env);
  const stdfs::path version = launcher.data_dir() / "minecraft/versions" / orvi_test::kModernId;

  json choice = call(launcher, "modpack_pick", json::object());
  ASSERT_TRUE(choice.is_object()) << choice.dump();
  json job_id = call(launcher, "modpack_import", {{"token", choice["token"]}, {"name", nullptr}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  ASSERT_TRUE(gate.wait_reached());
  // Without the version's JSON on disk there would be nothing for the cleaning to remove, and the
  // checks below would prove nothing.
  ASSERT_TRUE(stdfs::exists(version / (std::string(orvi_test::kModernId) + ".json")));
  // Listing and cleaning behave differently during an import: the listing is refused with a code,
  // while the cleaning answers normally and removes 0 versions, even though this version's id is
  // named outright.
  EXPECT_EQ(call(launcher, "storage_unused_versions", json::object(), 400)["code"], "storage.versions_busy");
  json cleaned = call(launcher, "storage_clean_unused_versions", {{"ids", {orvi_test::kModernId}}});
  EXPECT_EQ(cleaned["removedCount"], 0) << cleaned.dump();
  // Has to come before the wait, since the job cannot finish while its asset index is held.
  gate.release();

  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_TRUE(stdfs::exists(version / (std::string(orvi_test::kModernId) + ".jar")));
}

// A pack file that fails ends the import's loader install as well: the import reports the failure
// while the loader's profile is still held, not once the hold lets go.
TEST(ModpackImportBridge, AFailedPackFileEndsTheHeldLoaderInstall) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  using namespace std::chrono_literals;
  orvi_test::TempDir tmp;
  // Declared before the Modrinth fake, whose handler refers to it; locals are destroyed in reverse
  // order, so the gate outlives that handler.
  orvi_test::HeldRoute gate(std::chrono::seconds(60));
  orvi_test::FakeModrinthApi api;
  // The pack's file is refused once the loader install waits for its profile.
  api.server().route("cdn.modrinth.com", "/data/MOD00001/versions/M1/a.jar", [&](const orvi_test::RecordedRequest&) {
    // Fixes the order of the two downloads. If the 404 came first, the import could fail before
    // its loader install had begun, and the test would pass without a held install to end.
    gate.wait_reached();
    return orvi_test::FakeResponse::status_only(404);
  });
  // The hashes and the size of 9 are never compared with anything, as the file's only answer is a
  // 404.
  const json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"}, {"name", "Stop Pack"},
                      {"files", {{{"path", "mods/a.jar"},
                                  {"hashes", {{"sha1", std::string(40, '1')}, {"sha512", std::string(128, '0')}}},
                                  {"downloads", {"https://cdn.modrinth.com/data/MOD00001/versions/M1/a.jar"}},
                                  {"fileSize", 9}}}},
                      {"dependencies", {{"minecraft", orvi_test::kModernId}, {"fabric-loader", "0.15.0"}}}};
  const auto pack = tmp / "Stop Pack.mrpack";
  orvi_test::write_pack(pack, {{"modrinth.index.json", index.dump()}});
  stdfs::create_directories(tmp / "tools");
  orvi_test::write_file(tmp / "pick", pack.string() + "\n");
  orvi_test::write_dialog_stand_in(tmp / "tools", tmp / "pick");

  auto server = orvi_test::serve_with_loaders();
  orvi_test::route_fabric_loader(*server);
  // Set after `route_fabric_loader` so that the held answer takes the place of the ordinary
  // profile. The path spells out 1.20.1 and 0.15.0, which must agree with the index's
  // dependencies: if they drift apart, the gate is never reached and both the pack's file and the
  // test wait in vain.
  server->route("meta.fabricmc.net", "/v2/versions/loader/1.20.1/0.15.0/profile/json",
                gate.handler(orvi_test::FakeResponse::status_only(503)));
  auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
  orvi_test::add_connect_to(env, api.connect_to_env());
  env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
  orvi_test::RunningLauncher launcher(env);

  json choice = call(launcher, "modpack_pick", json::object());
  ASSERT_TRUE(choice.is_object()) << choice.dump();
  json job_id = call(launcher, "modpack_import", {{"token", choice["token"]}, {"name", nullptr}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  ASSERT_TRUE(gate.wait_reached());
  // Well inside the hold's minute (the sanitizer build is slow to start a job's steps).
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>(), 15s);
  EXPECT_EQ(job["state"], "failed") << job.dump();
  EXPECT_TRUE(call(launcher, "instances_list", json::object()).empty());
  // Released only after the checks. Earlier, the loader's request would end by itself with the
  // 503, and the job's failure would no longer show that the pack file had ended it.
  gate.release();
}

TEST(ModpackImportBridge, AnImportedPackLaunchesTheStandInGame) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  using namespace std::chrono_literals;
  orvi_test::TempDir tmp;
  const auto pack = tmp / "Stand In.zip";
  const json components = {{"formatVersion", 1},
                           {"components", {{{"uid", "net.minecraft"}, {"version", orvi_test::kFakeGameId}}}}};
  orvi_test::write_pack(pack, {{"Stand In/mmc-pack.json", components.dump()},
                               {"Stand In/instance.cfg", "name=Stand In\n"},
                               {"Stand In/.minecraft/config/pack.toml", "speed=1"}});
  stdfs::create_directories(tmp / "bin");
  orvi_test::write_file(tmp / "pick", pack.string() + "\n");
  orvi_test::write_dialog_stand_in(tmp / "bin", tmp / "pick");

  auto server = orvi_test::serve_with_loaders();
  ASSERT_TRUE(orvi_test::serve_fake_game(*server));
  orvi_test::FakeSignInServices signin(ORVI_TEST_MSA_CLIENT_ID);
  orvi_test::RunningLauncher launcher(orvi_test::play_env(orvi_test::loader_hosts(), *server, signin, tmp / "bin"));
  // Opened before the launch, so that the session's events are not missed however quickly the game
  // ends.
  orvi_test::EventStream stream(launcher);
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/Stand In";

  json choice = call(launcher, "modpack_pick", json::object());
  ASSERT_TRUE(choice.is_object()) << choice.dump();
  json job_id = call(launcher, "modpack_import", {{"token", choice["token"]}, {"name", nullptr}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>(), 120s);
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  ASSERT_EQ(job["instanceId"], "Stand In");

  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
  // Marks where the launch's own events begin. It is read before `launch_start`; read afterwards,
  // it could already count the end of a very short session, and the wait below would skip that
  // event and run out its 120 seconds.
  const size_t from = stream.events().size();
  // The null reply says only that the launch was accepted. How the session went comes through the
  // events.
  EXPECT_TRUE(call(launcher, "launch_start", {{"instanceId", "Stand In"}}).is_null());
  ASSERT_TRUE(stream.wait_until([&](const auto& events) {
    for (size_t i = from; i < events.size(); ++i) {
      if (events[i].name != "session-updated") continue;
      const std::string kind = json::parse(events[i].data)["state"]["kind"];
      // A crash ends the wait as well, so a broken launch goes straight to the output check
      // instead of using up the time limit.
      if (kind == "exited" || kind == "crashed") return true;
    }
    return false;
  }, 120s));
  // The stand-in ran in the new instance's folder, on the game version the pack named.
  const std::string out = orvi_test::read_file(dir / "fake-game-out.txt");
  EXPECT_NE(out.find(orvi_test::kFakeGameId), std::string::npos) << out;
  EXPECT_EQ(orvi_test::read_file(dir / "config/pack.toml"), "speed=1");
}

// A kill once the imported instance is in place and before the job's end is written: the next
// start finds the import done (its job reads so), and a retry is refused instead of importing the
// pack a second time into "(2)".
TEST(ModpackImportBridge, AnImportKilledAfterItsInstanceMovedInReadsDone) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  orvi_test::TempDir tmp;
  const auto pack = tmp / "Kill Pack.zip";
  const json components = {{"formatVersion", 1},
                           {"components", {{{"uid", "net.minecraft"}, {"version", orvi_test::kModernId}}}}};
  orvi_test::write_pack(pack, {{"Pack/mmc-pack.json", components.dump()},
                               {"Pack/instance.cfg", "name=Kill Pack\n"},
                               {"Pack/.minecraft/config/a.toml", "a=1"}});
  orvi_test::write_file(tmp / "pick", pack.string() + "\n");
  auto server = orvi_test::version_fixtures().serve();
  auto env = orvi_test::picker_env(tmp.path(), tmp / "pick", server->port());
  orvi_test::HeldKill kill(tmp.path(), "import-moved-in");
  for (auto& variable : kill.env()) env.push_back(std::move(variable));
  orvi_test::RunningLauncher launcher(env);
  const stdfs::path game = launcher.data_dir() / "minecraft";

  json choice = call(launcher, "modpack_pick", json::object());
  ASSERT_TRUE(choice.is_object()) << choice.dump();
  json job_id = call(launcher, "modpack_import", {{"token", choice["token"]}, {"name", nullptr}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  ASSERT_TRUE(kill.kill_once_saved(launcher, job_id.get<std::string>(), std::chrono::seconds(120)));
  // Confirms that the kill fell after the instance was in place, which is the moment this test is
  // about.
  ASSERT_TRUE(stdfs::exists(game / "instances/Kill Pack/Orvi/instance.json"));

  // The variable is overridden for the second start, which has to run on past the point where the
  // first one was killed.
  launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
  // Asks for the id given out before the kill, so the job has to be known again after the restart.
  const json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(job["instanceId"], "Kill Pack") << job.dump();
  // Uses `invoke` to get at the raw status: the retry must not answer 200, but the test leaves
  // open which error it gives.
  const auto [status, body] = launcher.invoke("jobs_retry", json{{"id", job_id}}.dump());
  EXPECT_NE(status, 200) << body;
  EXPECT_FALSE(stdfs::exists(game / "instances/Kill Pack (2)"));
  EXPECT_EQ(call(launcher, "instances_list", json::object()).size(), 1u);
}
