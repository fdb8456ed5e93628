// Updating a pack-installed instance from its platform in the real program, against the loopback
// fakes of Modrinth, CurseForge, the game and loader hosts and the sign-in chain: the pack's other
// versions are listed, a version is fetched into its own download folder and previewed (a file
// that is no pack fails and leaves no folder), and the update that moves the pack to a newer
// Fabric loader is started; the stand-in game then launches on the new loader. Instances that do
// not come from a platform, ids that are no ids and versions of another project are refused
// before anything is fetched.
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>

#include "fakes/curseforge_api.h"
#include "fakes/http_server.h"
#include "fakes/modrinth_api.h"
#include "fakes/signin_services.h"
#include "fakes/test_ca.h"
#include "support/fake_game.h"
#include "support/fake_game_version.h"
#include "support/loader_fakes.h"
#include "support/pack_files.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"
#include "support/zip_files.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using orvi_test::EventStream;
using orvi_test::FakeResponse;
using namespace std::chrono_literals;

// The download folders of remote previews in the game directory's temporary folder.
std::vector<std::string> remote_download_folders(const stdfs::path& game) {
  // Names only, not paths: callers join each one back onto `.qorn-tmp`, and can match the bare
  // name against a pattern.
  std::vector<std::string> out;
  // With the error code passed in, a `.qorn-tmp` that does not exist yet gives an empty loop
  // instead of an exception, so checks made before the first download read as "no folders".
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(game / ".qorn-tmp", ec))
    if (e.path().filename().string().starts_with("pack-update-dl-")) out.push_back(e.path().filename().string());
  return out;
}

// A Fabric loader of the stand-in game: its profile starts the stand-in, its jar is a real one.
void serve_remote_fabric(orvi_test::FakeHttpServer& server, const std::string& version) {
  // The profile id built here, such as `fabric-loader-0.16.0-` followed by the game id, is what
  // the instance record's `versionId` is later compared with; change the two together.
  const std::string game = orvi_test::kFakeGameId;
  server.route("meta.fabricmc.net", "/v2/versions/loader/" + game + "/" + version + "/profile/json",
               FakeResponse::text(json({{"id", "fabric-loader-" + version + "-" + game},
                                        {"inheritsFrom", game},
                                        {"mainClass", "net.minecraft.client.main.Main"},
                                        {"libraries", {{{"name", "net.fabricmc:fabric-loader:" + version},
                                                        {"url", "https://maven.fabricmc.net/"}}}}})
                                      .dump()));
  const std::string jar = orvi_test::zip_bytes({{"fabric.mod.json", "{\"version\":\"" + version + "\"}"}});
  const std::string path = "/net/fabricmc/fabric-loader/" + version + "/fabric-loader-" + version + ".jar";
  server.route("maven.fabricmc.net", path, FakeResponse::text(jar));
  // The checksum is taken from the same bytes that are served as the jar, so the pair stays
  // consistent whatever goes into the zip.
  server.route("maven.fabricmc.net", path + ".sha1", FakeResponse::text(orvi_test::sha1_hex(jar)));
}

// Writes a pack to `at` and returns its bytes, ready to be served as a version's file. `files` is
// empty, so the pack's one file comes from its overrides and no mod has to be routed; two packs
// differ only in version, loader and the text of `config/pack.toml`.
std::string remote_mrpack(const stdfs::path& at, const std::string& version, const std::string& fabric,
                          const std::string& config) {
  const json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", version}, {"name", "Remote Pack"},
                      {"files", json::array()},
                      {"dependencies", {{"minecraft", orvi_test::kFakeGameId}, {"fabric-loader", fabric}}}};
  orvi_test::write_pack(at, {{"modrinth.index.json", index.dump()}, {"overrides/config/pack.toml", config}});
  return orvi_test::read_file(at);
}

// True once a session event at index `from` or later reports an end. A crash counts as well as a
// normal exit, so a failed launch ends the wait early and the caller judges it by the game's
// output rather than by running into the timeout.
bool remote_play_ended(const std::vector<EventStream::Event>& events, size_t from) {
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i].name != "session-updated") continue;
    const std::string kind = json::parse(events[i].data)["state"]["kind"];
    if (kind == "exited" || kind == "crashed") return true;
  }
  return false;
}

}  // namespace

// One launcher runs the whole chain, and each stage needs the one before: the refusals come first,
// then the online install of 1.0 that gives the instance its project and file baseline, then the
// list, the previews, the update to 2.0 and the launch. The later counts and versions hold only in
// this order.
TEST(ModpackUpdateRemoteBridge, ModrinthVersionsPreviewAndALoaderUpdateThatLaunches) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  orvi_test::TempDir tmp;
  orvi_test::FakeModrinthApi api;
  api.add_project({.id = "RPCK0001", .slug = "remote", .title = "Remote Pack", .project_type = "modpack",
                   .icon_url = std::nullopt});
  auto v1 = orvi_test::FakeModrinthApi::version("RPCK0001", "RVER0001", {"fabric"}, {orvi_test::kFakeGameId});
  v1.version_number = "1.0";
  v1.files[0].filename = "remote-1.0.mrpack";
  api.add_version(v1, remote_mrpack(tmp / "v1.mrpack", "1.0", "0.15.0", "speed=1"));
  auto v2 = orvi_test::FakeModrinthApi::version("RPCK0001", "RVER0002", {"fabric"}, {orvi_test::kFakeGameId});
  v2.version_number = "2.0";
  // The blanks and line break around the text are deliberate: the version list and the preview are
  // both expected to show it trimmed.
  v2.changelog = "  Faster chunks.\n ";
  v2.files[0].filename = "remote-2.0.mrpack";
  api.add_version(v2, remote_mrpack(tmp / "v2.mrpack", "2.0", "0.16.0", "speed=2"));
  // The newest version is a beta, so "first in the list" and "recommended" fall on different rows:
  // RVER0003 leads, RVER0002 is the one recommended.
  auto broken = orvi_test::FakeModrinthApi::version("RPCK0001", "RVER0003", {"fabric"}, {orvi_test::kFakeGameId}, "beta");
  broken.version_number = "3.0-beta";
  broken.files[0].filename = "remote-3.0.mrpack";
  // The listing is valid and the download succeeds; only reading the bytes as a pack can fail.
  // That leads to the failure that has to clean up a download folder already made.
  api.add_version(broken, "not a zip at all");
  api.add_project({.id = "OTHR0001", .slug = "other", .title = "Other", .project_type = "modpack", .icon_url = std::nullopt});
  // This version really exists on the fake, so its refusal below comes from comparing its project
  // with the instance's, not from a failed lookup.
  auto foreign = orvi_test::FakeModrinthApi::version("OTHR0001", "OVER0001", {"fabric"}, {orvi_test::kFakeGameId});
  foreign.files[0].filename = "other.mrpack";
  api.add_version(foreign, remote_mrpack(tmp / "o.mrpack", "9.0", "0.16.0", "other"));

  auto server = orvi_test::serve_with_loaders();
  ASSERT_TRUE(orvi_test::serve_fake_game(*server));
  // Both loaders are needed: the install of 1.0 asks for 0.15.0 and the update to 2.0 asks for
  // 0.16.0.
  serve_remote_fabric(*server, "0.15.0");
  serve_remote_fabric(*server, "0.16.0");
  orvi_test::FakeSignInServices signin(ORVI_TEST_MSA_CLIENT_ID);
  auto env = orvi_test::play_env(orvi_test::loader_hosts(), *server, signin, tmp / "bin");
  // The pack's platform runs on a fake server of its own, so its hosts are added to the redirects
  // `play_env` made for the game, loader and sign-in hosts.
  orvi_test::add_connect_to(env, api.connect_to_env());
  // Instances the remote side refuses: no pack, a pack from a file, a pack of no platform.
  orvi_test::RunningLauncher launcher(env, [](const stdfs::path& data) {
    const stdfs::path instances = data / "minecraft/instances";
    // A record with no `source` at all stands for an instance made by hand; the two records after
    // it are copies that differ only in the `source` they add.
    const json plain = {{"format", 2}, {"name", "Plain"}, {"gameVersion", orvi_test::kFakeGameId}, {"createdAt", 1}};
    orvi_test::write_file(instances / "plain/Orvi/instance.json", plain.dump());
    json local = plain;
    // The kind is one the platform update can handle, but both ids are null, as for a pack
    // imported from a file. That is the `no_project_id` case.
    local["source"] = {{"kind", "mrpack"}, {"name", "P"}, {"version", "1"}, {"projectId", nullptr}, {"versionId", nullptr}};
    orvi_test::write_file(instances / "local/Orvi/instance.json", local.dump());
    json other = plain;
    // It carries a project id on purpose: the refusal must come from the kind, so a check that
    // looked only for a missing id would let this one through.
    other["source"] = {{"kind", "multimc"}, {"name", "P"}, {"version", "1"}, {"projectId", "x"}, {"versionId", nullptr}};
    orvi_test::write_file(instances / "multimc/Orvi/instance.json", other.dump());
  });
  EventStream stream(launcher);
  const stdfs::path game = launcher.data_dir() / "minecraft";
  // The install below passes a null `name`, and the instance folder then takes the pack's title,
  // space included.
  const stdfs::path dir = game / "instances/Remote Pack";

  struct Refusal {
    std::string instance;
    std::string versions_code, preview_code, preview_message;
  };
  // Each row goes through both commands, the version list and the remote preview. "nobody" has no
  // record on disk; its empty message means that only the codes are compared.
  for (const auto& r : std::vector<Refusal>{
           {"plain", "modpack.not_managed", "modpack.not_managed", "这个实例不是从整合包安装的"},
           {"local", "modpack.no_project_id", "modpack.no_project_id", "该整合包未绑定平台项目"},
           {"multimc", "modpack.unsupported_source", "modpack.unsupported_source",
            "这个整合包不是来自在线平台，请选择本地整合包文件进行更新"},
           {"nobody", "instance.not_found", "instance.not_found", ""}}) {
    EXPECT_EQ(call(launcher, "modpack_update_versions", {{"instanceId", r.instance}}, 400)["code"], r.versions_code)
        << r.instance;
    // The version id is a real one, so the instance is the only reason left for a refusal.
    json refused = call(launcher, "modpack_update_preview_remote", {{"instanceId", r.instance}, {"versionId", "RVER0002"}}, 400);
    EXPECT_EQ(refused["code"], r.preview_code) << refused.dump();
    if (!r.preview_message.empty()) { EXPECT_EQ(refused["message"], r.preview_message) << refused.dump(); }
  }
  // Same code as the preview's refusal but a different text: here the message points the player to
  // updating from a local file.
  EXPECT_EQ(call(launcher, "modpack_update_versions", {{"instanceId", "local"}}, 400)["message"],
            "这个整合包是从本地文件导入的，没有绑定平台项目，请使用「从本地文件更新」");
  call(launcher, "modpack_update_preview_remote", {{"instanceId", "plain"}}, 400);  // no versionId

  // v1 installed online.
  json install = call(launcher, "modpack_install",
                      {{"projectId", "RPCK0001"}, {"versionId", "RVER0001"}, {"title", "Remote Pack"}, {"name", nullptr},
                       {"source", "modrinth"}, {"joinServer", nullptr}});
  // The call answers with a job id as soon as the install is queued; the instance can be relied on
  // only after the wait on the next line.
  ASSERT_TRUE(install.is_string()) << install.dump();
  ASSERT_EQ(orvi_test::wait_for_job(launcher, install.get<std::string>(), 120s)["state"], "succeeded");
  // A file the pack does not know. It is the preview's one player-added file, and it must survive
  // the update unchanged.
  orvi_test::write_file(dir / "mods/mine.jar", "mine");
  const json id = {{"instanceId", "Remote Pack"}};

  // The rows come newest first: 3.0-beta, 2.0, 1.0.
  json versions = call(launcher, "modpack_update_versions", id);
  ASSERT_EQ(versions.size(), 3u) << versions.dump();
  EXPECT_EQ(versions[0]["id"], "RVER0003");
  EXPECT_EQ(versions[0]["recommended"], false);  // a beta: the newest release is the default
  EXPECT_EQ(versions[1]["id"], "RVER0002");
  EXPECT_EQ(versions[1]["recommended"], true);
  EXPECT_EQ(versions[1]["changelog"], "Faster chunks.");
  EXPECT_EQ(versions[2]["id"], "RVER0001");
  EXPECT_EQ(versions[2]["recommended"], false);

  // Ids that are no ids and a version of another project fetch nothing.
  auto preview = [&](const std::string& version, int want = 200) {
    return call(launcher, "modpack_update_preview_remote", {{"instanceId", "Remote Pack"}, {"versionId", version}}, want);
  };
  // An id shaped like a path is turned down by its form, with a code of its own, before it can
  // become part of a request or a folder name.
  EXPECT_EQ(preview("../x", 400)["code"], "modrinth.bad_id");
  json foreign_refusal = preview("OVER0001", 400);
  EXPECT_EQ(foreign_refusal["code"], "modpack.update_failed") << foreign_refusal.dump();
  EXPECT_EQ(foreign_refusal["message"], "整合包有问题：这个版本不属于这个整合包：OVER0001");
  // Neither refusal may leave a folder behind; the next case differs in that a folder is made
  // first and then removed.
  EXPECT_TRUE(remote_download_folders(game).empty());
  // A fetched file that is no pack fails the read, and its download folder is removed.
  json unreadable = preview("RVER0003", 400);
  EXPECT_EQ(unreadable["code"], "modpack.update_failed") << unreadable.dump();
  EXPECT_TRUE(remote_download_folders(game).empty());

  // Two previews of one version: two tokens, two folders.
  json first = preview("RVER0002");
  json choice = preview("RVER0002");
  ASSERT_TRUE(first.is_object() && choice.is_object()) << first.dump() << choice.dump();
  EXPECT_NE(first["token"], choice["token"]);
  auto folders = remote_download_folders(game);
  // Asserted rather than expected, because the folder checks and the discard that follow make
  // sense only if each preview has a download of its own.
  ASSERT_EQ(folders.size(), 2u);
  for (const auto& f : folders) {
    // The 32 hex digits keep two previews of the same version apart, so discarding the first
    // cannot take away the archive the second still needs.
    EXPECT_TRUE(std::regex_match(f, std::regex("pack-update-dl-[0-9a-f]{32}"))) << f;
    EXPECT_TRUE(stdfs::is_regular_file(game / ".qorn-tmp" / f / "pack.mrpack")) << f;
  }
  // The discarded one's folder is removed in the background, the started one's by the job.
  EXPECT_TRUE(call(launcher, "modpack_update_discard", {{"token", first["token"]}}).is_null());

  const json& pv = choice["preview"];
  EXPECT_EQ(pv["currentPackVersion"], "1.0") << pv.dump();
  EXPECT_EQ(pv["targetPackVersion"], "2.0");
  // The current loader is the one version 1.0 installed; the target comes from the dependencies in
  // the new pack's index. The difference is what makes this update install a loader.
  EXPECT_EQ(pv["currentLoader"], json({{"kind", "fabric"}, {"version", "0.15.0"}}));
  EXPECT_EQ(pv["targetLoader"], json({{"kind", "fabric"}, {"version", "0.16.0"}}));
  EXPECT_EQ(pv["changelog"], "Faster chunks.");
  EXPECT_EQ(pv["changelogFormat"], "markdown");
  // `config/pack.toml` is the one file the pack changes, from `speed=1` to `speed=2`;
  // `mods/mine.jar` is counted separately as the player's.
  EXPECT_EQ(pv["updatedCount"], 1);
  EXPECT_EQ(pv["playerAddedCount"], 1);
  // The online install stored the pack's original files, which lets the preview tell the pack's
  // files from the player's. The hand-written instance in the CurseForge test has no such baseline
  // and expects false.
  EXPECT_EQ(pv["hasOriginBaseline"], true);

  json job_id = call(launcher, "modpack_update_start", {{"token", choice["token"]}, {"options", json::object()}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>(), 120s);
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  // Covers both folders: the discarded preview's and the one the job used.
  EXPECT_TRUE(remote_download_folders(game).empty());
  EXPECT_EQ(orvi_test::read_file(dir / "config/pack.toml"), "speed=2");
  EXPECT_EQ(orvi_test::read_file(dir / "mods/mine.jar"), "mine");
  // Loader, version id and source must all have moved together. A record with the new loader but
  // the old `versionId` in its source would offer the same update again.
  const json record = json::parse(orvi_test::read_file(dir / "Orvi/instance.json"));
  EXPECT_EQ(record["loader"]["version"], "0.16.0") << record.dump();
  EXPECT_EQ(record["versionId"], std::string("fabric-loader-0.16.0-") + orvi_test::kFakeGameId);
  EXPECT_EQ(record["source"]["projectId"], "RPCK0001");
  EXPECT_EQ(record["source"]["versionId"], "RVER0002");
  // The stored baseline has to name the same pack version as the record, since the next update
  // compares against it.
  EXPECT_EQ(json::parse(orvi_test::read_file(dir / "Orvi/pack-origin.json"))["versionId"], "RVER0002");

  // The stand-in game starts on the new loader's class path.
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
  // Taken before the launch, so events already in the stream cannot be mistaken for the end of
  // this session.
  const size_t from = stream.events().size();
  EXPECT_TRUE(call(launcher, "launch_start", id).is_null());
  ASSERT_TRUE(stream.wait_until([&](const auto& e) { return remote_play_ended(e, from); }, 120s));
  const std::string out = orvi_test::read_file(dir / "fake-game-out.txt");
  // Both directions matter: the new loader's jar must be present and the old one absent, as a
  // class path holding both would pass the first check alone.
  EXPECT_NE(out.find("fabric-loader-0.16.0.jar"), std::string::npos) << out;
  EXPECT_EQ(out.find("fabric-loader-0.15.0.jar"), std::string::npos) << out;
}

// The instance record is written by hand instead of installed, so no game or loader host is needed
// and nothing is launched. The same record serves two launchers, first without a key and then with
// one.
TEST(ModpackUpdateRemoteBridge, CurseForgeVersionsPreviewAndTheKeyOnlyToTheApi) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::TempDir tmp;
  orvi_test::FakeCurseForgeApi cf;
  cf.add_mod({{"id", 500}, {"name", "CF Remote"}, {"classId", 4471}});
  // No loader and no files to fetch: the overrides are the whole content, so the requests the
  // fakes see concern the pack itself and not its mods.
  const json manifest = {{"minecraft", {{"version", orvi_test::kModernId}, {"modLoaders", json::array()}}},
                         {"manifestType", "minecraftModpack"}, {"manifestVersion", 1}, {"name", "CF Remote"},
                         {"version", "2.0"}, {"author", "someone"}, {"files", json::array()}, {"overrides", "overrides"}};
  orvi_test::write_pack(tmp / "cf.zip", {{"manifest.json", manifest.dump()}, {"overrides/config/cf.toml", "cf=2"}});
  const std::string pack = orvi_test::read_file(tmp / "cf.zip");
  // The last digit of the id becomes the day of the file's date, so 5002 is one day newer than
  // 5001 and 5003 newer still. An id ending in 0 would give day 00, which is no date.
  auto file = [&](uint32_t id, uint32_t mod, const std::string& name, int release, json game_versions) {
    return json{{"id", id}, {"modId", mod}, {"displayName", name}, {"fileName", "pack-" + std::to_string(id) + ".zip"}, {"releaseType", release},
                {"fileLength", pack.size()}, {"fileDate", "2026-01-0" + std::to_string(id % 10) + "T00:00:00Z"},
                {"gameVersions", std::move(game_versions)},
                {"hashes", json::array({{{"value", orvi_test::sha1_hex_of(pack)}, {"algo", 1}}})}};
  };
  // The newest ordinary file is not a full release, so 5001 gets the recommendation. Its
  // `gameVersions` mixes a game version, a loader and "Client"; the list is expected to split the
  // first two into separate fields and drop the third.
  cf.add_file(file(5002, 500, "CF Remote 2.0", 2, {orvi_test::kModernId, "Fabric", "Client"}), pack);
  // By date and release type this file would lead the list and be recommended, so failing to
  // filter it out would show at once.
  json server_pack = file(5003, 500, "CF Remote Server", 1, {orvi_test::kModernId});
  server_pack["isServerPack"] = true;
  cf.add_file(server_pack, pack);
  cf.add_file(file(5001, 500, "CF Remote 1.0", 1, {orvi_test::kModernId}), pack);
  // Belongs to mod 600 while the instance's project is 500; the file exists, so only the ownership
  // check can refuse it.
  cf.add_file(file(6001, 600, "Elsewhere", 1, {orvi_test::kModernId}), pack);
  // The text is wrapped in `data` and padded with blanks and a line break; the preview is expected
  // to unwrap and trim it but keep the HTML tags.
  FakeResponse changelog = FakeResponse::text(json{{"data", "  <p>Fixes</p>\n"}}.dump());
  changelog.headers.push_back({"Content-Type", "application/json"});
  cf.server().route("api.curseforge.com", "/v1/mods/500/files/5002/changelog", changelog);

  // One entry per host, separated by commas, each sending the host's port 443 to the local port
  // its fake listens on.
  std::string connect;
  for (const auto& c : cf.connect_to())
    connect += (connect.empty() ? "" : ",") + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  const auto write_instance = [](const stdfs::path& data) {
    // The platform's numeric ids are stored as strings here, the same form the version list
    // answers with.
    const json record = {{"format", 2}, {"name", "CF"}, {"gameVersion", orvi_test::kModernId}, {"createdAt", 1},
                         {"source", {{"kind", "curseforge"}, {"name", "CF Remote"}, {"version", "1.0"},
                                     {"projectId", "500"}, {"versionId", "5001"}}}};
    orvi_test::write_file(data / "minecraft/instances/cf/Orvi/instance.json", record.dump());
  };
  // Shared by both launchers and deliberately without the key, which is added to a copy further
  // down.
  const orvi_test::RunningLauncher::Env base = {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
                                   {"ORVI_TEST_CONNECT_TO", connect}};
  const json id = {{"instanceId", "cf"}};
  {
    // Without a key nothing goes to CurseForge at all.
    orvi_test::RunningLauncher keyless(base, write_instance);
    EXPECT_EQ(call(keyless, "modpack_update_versions", id, 400)["code"], "curseforge.no_key");
    EXPECT_EQ(call(keyless, "modpack_update_preview_remote", {{"instanceId", "cf"}, {"versionId", "5002"}}, 400)["code"],
              "curseforge.no_key");
    // Checked on the fake's own request list, so a request sent and then ignored would still fail
    // the test.
    EXPECT_TRUE(cf.server().requests().empty());
  }
  auto env = base;
  env.emplace_back("QORN_CURSEFORGE_KEY", "k-test");
  orvi_test::RunningLauncher launcher(env, write_instance);
  const stdfs::path game = launcher.data_dir() / "minecraft";

  json versions = call(launcher, "modpack_update_versions", id);
  ASSERT_EQ(versions.size(), 2u) << versions.dump();  // the server pack is left out
  EXPECT_EQ(versions[0]["id"], "5002");
  EXPECT_EQ(versions[0]["release"], false);
  // Newest but not a release. Compare 5001 below, which is older and recommended.
  EXPECT_EQ(versions[0]["recommended"], false);
  EXPECT_EQ(versions[0]["gameVersions"], json::array({orvi_test::kModernId}));
  EXPECT_EQ(versions[0]["loaders"], json::array({"Fabric"}));
  EXPECT_EQ(versions[0]["changelogFormat"], "html");
  EXPECT_EQ(versions[1]["id"], "5001");
  EXPECT_EQ(versions[1]["recommended"], true);

  // Each fails the parse in its own way: letters, a negative number, 4294967296, which is one more
  // than 32 unsigned bits can hold, and nothing at all.
  for (const char* bad : {"abc", "-1", "4294967296", ""})
    EXPECT_EQ(call(launcher, "modpack_update_preview_remote", {{"instanceId", "cf"}, {"versionId", bad}}, 400)["code"],
              "curseforge.bad_id")
        << bad;
  json foreign = call(launcher, "modpack_update_preview_remote", {{"instanceId", "cf"}, {"versionId", "6001"}}, 400);
  EXPECT_EQ(foreign["message"], "整合包有问题：这个版本不属于这个整合包：6001") << foreign.dump();
  EXPECT_TRUE(remote_download_folders(game).empty());

  // The leading plus is intended: the parse accepts it and the request is for file 5002.
  json choice = call(launcher, "modpack_update_preview_remote", {{"instanceId", "cf"}, {"versionId", "+5002"}});
  ASSERT_TRUE(choice.is_object()) << choice.dump();
  const json& pv = choice["preview"];
  // Read from the manifest inside the archive, not from the platform's display name, which is "CF
  // Remote 2.0".
  EXPECT_EQ(pv["targetPackVersion"], "2.0") << pv.dump();
  EXPECT_EQ(pv["format"], "curseForge");
  EXPECT_EQ(pv["changelog"], "<p>Fixes</p>");
  EXPECT_EQ(pv["changelogFormat"], "html");
  EXPECT_EQ(pv["hasOriginBaseline"], false);
  // Kept in a variable because the discard below gives the folder up, while the log check at the
  // end still needs its name.
  const auto folders = remote_download_folders(game);
  ASSERT_EQ(folders.size(), 1u);
  // The archive keeps the ending of its format: `pack.zip` here, `pack.mrpack` for a Modrinth
  // version.
  EXPECT_TRUE(stdfs::is_regular_file(game / ".qorn-tmp" / folders[0] / "pack.zip"));
  EXPECT_TRUE(call(launcher, "modpack_update_discard", {{"token", choice["token"]}}).is_null());

  // The key went to the API host on every request, never to the file host.
  const auto api_requests = cf.requests_to("api.curseforge.com");
  // Without this the loop below would pass on an empty list and prove nothing about the key; the
  // file host's list is guarded the same way.
  ASSERT_FALSE(api_requests.empty());
  for (const auto& r : api_requests) EXPECT_EQ(r.header("x-api-key").value_or(""), "k-test") << r.target;
  const auto file_requests = cf.requests_to("edge.forgecdn.net");
  ASSERT_FALSE(file_requests.empty());
  // The header must be absent altogether; an empty one would fail too.
  for (const auto& r : file_requests) EXPECT_FALSE(r.header("x-api-key")) << r.target;

  // The log names the downloaded archive by its real path, never the hold's descriptor.
  launcher.send_term();
  // The log is read only once the launcher has stopped, so the text covers the whole run.
  ASSERT_TRUE(launcher.wait_stopped());
  const std::string log = orvi_test::launcher_log_text(launcher);
  EXPECT_EQ(log.find("/proc/self/fd/"), std::string::npos) << log;
  // The companion of the check above: without it, a log that did not mention the archive at all
  // would pass.
  EXPECT_NE(log.find((game / ".qorn-tmp" / folders[0] / "pack.zip").string()), std::string::npos) << log;
}

// A fetched version whose read fails itself answers the read's own failure, and its download
// folder goes with it.
TEST(ModpackUpdateRemoteBridge, AReadThatFailsItselfAnswersItsOwnRowAndLeavesNoDownload) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::TempDir tmp;
  orvi_test::FakeModrinthApi api;
  api.add_project({.id = "RPCK0001", .slug = "remote", .title = "Remote Pack", .project_type = "modpack",
                   .icon_url = std::nullopt});
  auto v2 = orvi_test::FakeModrinthApi::version("RPCK0001", "RVER0002", {"fabric"}, {orvi_test::kFakeGameId});
  v2.files[0].filename = "remote-2.0.mrpack";
  // The pack is a good one, so the failure can only come from the `pack-read` fault set in the
  // launcher's environment.
  api.add_version(v2, remote_mrpack(tmp / "v2.mrpack", "2.0", "0.16.0", "speed=2"));
  orvi_test::RunningLauncher launcher(
      {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
       {"ORVI_TEST_CONNECT_TO", api.connect_to_env()},
       {"ORVI_TEST_STEP_FAULTS", "pack-read"}},
      [](const stdfs::path& data) {
        // Both platform ids are filled in, so the instance passes the checks that refuse unbound
        // packs and the preview gets as far as the download.
        const json record = {{"format", 2}, {"name", "Remote"}, {"gameVersion", orvi_test::kFakeGameId}, {"createdAt", 1},
                             {"source", {{"kind", "mrpack"}, {"name", "Remote Pack"}, {"version", "1.0"},
                                         {"projectId", "RPCK0001"}, {"versionId", "RVER0001"}}}};
        orvi_test::write_file(data / "minecraft/instances/remote/Orvi/instance.json", record.dump());
      });
  const json failed =
      call(launcher, "modpack_update_preview_remote", {{"instanceId", "remote"}, {"versionId", "RVER0002"}}, 400);
  // Not the `modpack.update_failed` that a file which is no pack gets: a read that breaks down by
  // itself has its own code and message, and the two must stay distinct.
  EXPECT_EQ(failed["code"], "modpack.failed") << failed.dump();
  EXPECT_EQ(failed["message"], "读取整合包失败") << failed.dump();
  // Exactly one: zero would mean the fault struck before the download, and more would mean that
  // the failed read made the launcher fetch again.
  EXPECT_EQ(api.cdn_requests(), 1u);  // the file was fetched before the read
  EXPECT_TRUE(remote_download_folders(launcher.data_dir() / "minecraft").empty());
}
