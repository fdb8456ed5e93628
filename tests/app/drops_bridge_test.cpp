// Drops through the real launcher: drag events delivered through the test build's bridge seam,
// the rows of a drop (files, a bundle, a FIFO), the fit check against the Modrinth fake, the
// install job (mods as one change that rollback undoes, the world beside an existing one, the
// data pack into the chosen world), used-up tokens, and unpack folders gone after install and
// discard; then packs, worlds, nested and lying bundles, the first 64 of 70 paths, the offline fit
// check with duplicates, dropped modpacks opened in the import's preview, and what a kill leaves of a
// dropped world or file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/fs/sha1.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/drag_drop.h"
#include "support/held_kill.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using orvi_test::drag;
using orvi_test::last_drop;

namespace {

orvi_test::ZipEntries bridge_fabric_jar(const std::string& id) {
  return {{"fabric.mod.json", R"({"id":")" + id + R"(","name":")" + id + R"(","version":"1.0","icon":"i.png"})"},
          {"i.png", std::string("\x89PNG\r\n\x1a\n", 8) + id}};
}

std::vector<std::string> names_of(const std::vector<orvi_test::EventStream::Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.name + " " + e.data.substr(0, 5));
  return out;
}

// Real time: the launcher is another process and deletes unpack folders on a thread of its own.
bool gone_soon(const stdfs::path& p) {
  for (int i = 0; i < 200 && stdfs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return !stdfs::exists(p);
}

size_t unpack_folders(const stdfs::path& game) {
  const stdfs::path drops = game / ".qorn-store/tmp/drops";
  if (!stdfs::exists(drops)) return 0;
  return static_cast<size_t>(std::distance(stdfs::directory_iterator(drops), stdfs::directory_iterator()));
}

// The environment of a launcher whose Modrinth address leads nowhere (the jar's own loader
// decides), and the record of an instance "pack" of 1.20.1 with `loader` at `version`.
orvi_test::RunningLauncher::Env offline_modrinth_env() {
  return {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
          {"ORVI_TEST_CONNECT_TO", std::string(orvi_test::kModrinthApiHost) + ":443:127.0.0.1:9"}};
}
void write_pack_record(const stdfs::path& data, const std::string& loader, const std::string& version) {
  orvi_test::write_file(data / "minecraft/instances/pack/Orvi/instance.json",
                        json{{"format", 2}, {"name", "Pack"}, {"gameVersion", "1.20.1"},
                             {"loader", {{"kind", loader}, {"version", version}}}, {"createdAt", 1}}
                            .dump());
}

// The names of the files of one folder opened from now on (counted by the kernel: inotify),
// whoever opened them.
class OpenedFiles {
 public:
  explicit OpenedFiles(const stdfs::path& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
  }
  ~OpenedFiles() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenedFiles(const OpenedFiles&) = delete;
  OpenedFiles& operator=(const OpenedFiles&) = delete;
  bool ok() const { return fd_ >= 0; }
  // The files opened since the last call.
  std::set<std::string> take() {
    std::set<std::string> out;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        if (!(ev->mask & IN_ISDIR) && ev->len > 0) out.insert(ev->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    return out;
  }

 private:
  int fd_ = -1;
};

}  // namespace

// What the content refresh read of the installed jars serves the drop check: a drop right after a
// refresh opens none of them, and a jar changed since is opened (and read anew) again.
TEST(DropsBridge, ADropAfterARefreshOpensNoInstalledJarButOneChangedSince) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  auto jar = [](const std::string& id, const std::string& version) {
    return orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":")" + id + R"(","version":")" + version + R"("})"}});
  };
  orvi_test::TempDir in;
  stdfs::path mods;
  orvi_test::RunningLauncher launcher(offline_modrinth_env(), [&](const stdfs::path& data) {
    write_pack_record(data, "fabric", "0.15.0");
    mods = data / "minecraft/instances/pack/mods";
    orvi_test::write_file(mods / "alpha-1.0.jar", jar("alpha", "1.0"));
    orvi_test::write_file(mods / "beta-1.0.jar.disabled", jar("beta", "1.0"));
    orvi_test::write_file(mods / "gamma.jar", jar("gamma", "3"));
  });
  orvi_test::EventStream es(launcher);
  ASSERT_EQ(call(launcher, "content_refresh", {{"instanceId", "pack"}, {"kind", "mod"}}).size(), 3u);

  OpenedFiles opened(mods);
  ASSERT_TRUE(opened.ok());
  orvi_test::write_file(in / "alpha-2.0.jar", jar("alpha", "2.0"));
  orvi_test::write_file(in / "beta-2.0.jar", jar("beta", "2.0"));
  ASSERT_EQ(drag(launcher, "drop", {in / "alpha-2.0.jar", in / "beta-2.0.jar"}), 200);
  const json dropped = last_drop(es, 0);
  ASSERT_EQ(dropped["items"].size(), 2u) << dropped.dump();
  const json tokens = {dropped["items"][0]["token"], dropped["items"][1]["token"]};
  json checks = call(launcher, "drops_check", {{"tokens", tokens}, {"instanceId", "pack"}});
  ASSERT_EQ(checks.size(), 2u) << checks.dump();
  EXPECT_EQ(checks[0]["duplicate"], json::parse(R"({"kind":"otherVersion","file":"alpha-1.0.jar","version":"1.0"})"));
  EXPECT_EQ(checks[1]["duplicate"], json::parse(R"({"kind":"otherVersion","file":"beta-1.0.jar","version":"1.0"})"));
  EXPECT_EQ(opened.take(), std::set<std::string>{});

  orvi_test::write_file(mods / "beta-1.0.jar.disabled", jar("beta", "1.1"));
  opened.take();
  checks = call(launcher, "drops_check", {{"tokens", tokens}, {"instanceId", "pack"}});
  ASSERT_EQ(checks.size(), 2u) << checks.dump();
  EXPECT_EQ(checks[1]["duplicate"], json::parse(R"({"kind":"otherVersion","file":"beta-1.0.jar","version":"1.1"})"));
  EXPECT_EQ(opened.take(), std::set<std::string>{"beta-1.0.jar.disabled"});
  call(launcher, "drops_discard", {{"tokens", tokens}});
}

TEST(DropsBridge, DropCheckInstallAndDiscardEndToEnd) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  orvi_test::TempDir in;
  const std::string known_jar = orvi_test::zip_bytes(bridge_fabric_jar("known"));
  orvi_test::FakeModrinthApi api;
  api.add_project({.id = "KKKK0001", .slug = "known", .title = "Known"});
  api.add_version(orvi_test::FakeModrinthApi::version("KKKK0001", "VVVV0001", {"fabric"}, {"1.19.2", "1.19.4"}), known_jar);
  orvi_test::RunningLauncher launcher(
      {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()}, {"ORVI_TEST_CONNECT_TO", api.connect_to_env()}},
      [](const stdfs::path& data) {
        orvi_test::write_file(data / "minecraft/instances/pack/Orvi/instance.json",
                              json{{"format", 2}, {"name", "Pack"}, {"gameVersion", "1.20.1"},
                                   {"loader", {{"kind", "fabric"}, {"version", "0.15.0"}}}, {"createdAt", 1}}
                                  .dump());
        orvi_test::write_file(data / "minecraft/instances/pack/saves/Home/level.dat", "old level");
        orvi_test::write_file(data / "minecraft/instances/pack/saves/Camp/level.dat", "camp level");
      });
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path instance = game / "instances/pack";
  orvi_test::EventStream es(launcher);

  // Dragging over and away: hover on, hover off, nothing else.
  ASSERT_EQ(drag(launcher, "enter", {in / "x"}), 200);
  ASSERT_EQ(drag(launcher, "over"), 200);
  ASSERT_EQ(drag(launcher, "leave"), 200);
  ASSERT_TRUE(es.wait_until([](const auto& e) { return e.size() >= 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(names_of(es.events()), (std::vector<std::string>{"file-drag-hover true", "file-drag-hover false"}));
  EXPECT_EQ(drag(launcher, "fling"), 400);

  orvi_test::write_file(in / "known.jar", known_jar);
  orvi_test::write_zip(in / "forgy.jar", {{"META-INF/mods.toml", "modLoader=\"javafml\"\n[[mods]]\nmodId=\"forgy\"\n"}});
  orvi_test::write_zip(in / "pack.zip", {{"pack.mcmeta", "{}"}, {"assets/x/a.png", "p"}});
  orvi_test::write_zip(in / "dp.zip", {{"pack.mcmeta", "{}"}, {"data/x/functions/f.mcfunction", "say hi"}});
  orvi_test::write_zip(in / "bundle.zip", {{"a.jar", orvi_test::zip_bytes(bridge_fabric_jar("a"))},
                                           {"b.jar", orvi_test::zip_bytes(bridge_fabric_jar("b"))},
                                           {"c.jar", orvi_test::zip_bytes(bridge_fabric_jar("c"))},
                                           {"Home/level.dat", "new level"},
                                           {"readme.txt", "read me"}});
  ASSERT_EQ(::mkfifo((in / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(drag(launcher, "drop",
                 {in / "known.jar", in / "forgy.jar", in / "pack.zip", in / "dp.zip", in / "bundle.zip", in / "pipe"}),
            200);
  json dropped = last_drop(es, 0);
  const auto events = names_of(es.events());
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(events.begin() + 2, events.begin() + 5),
            (std::vector<std::string>{"file-drag-hover false", "files-reading true", "files-dropped {\"ite"}));
  std::vector<std::string> rows;
  for (const auto& item : dropped["items"]) rows.push_back(item["name"].get<std::string>() + " " + item["kind"].get<std::string>());
  EXPECT_EQ(rows, (std::vector<std::string>{"known.jar mod", "forgy.jar mod", "pack.zip resourcePack", "dp.zip dataPack",
                                            "a.jar mod", "b.jar mod", "c.jar mod", "Home world", "pipe unknown"}))
      << dropped.dump();
  EXPECT_EQ(dropped["rests"], json::parse(R"([{"name":"bundle.zip","count":1}])"));
  EXPECT_TRUE(dropped["items"][0]["icon"].get<std::string>().starts_with("data:image/png;base64,"));
  EXPECT_EQ(dropped["items"][4]["from"], "bundle.zip");
  EXPECT_EQ(unpack_folders(game), 1u);
  std::vector<std::string> tokens;
  for (const auto& item : dropped["items"]) tokens.push_back(item["token"]);

  json checks = call(launcher, "drops_check", {{"tokens", tokens}, {"instanceId", "pack"}});
  ASSERT_EQ(checks.size(), tokens.size()) << checks.dump();
  EXPECT_EQ(checks[0]["fit"], json::parse(R"({"kind":"wrongGame","supports":["1.19.4","1.19.2"]})"));
  EXPECT_EQ(checks[1]["fit"], json::parse(R"({"kind":"wrongLoader","needs":["forge"]})"));
  EXPECT_EQ(checks[4]["fit"], json::parse(R"({"kind":"fits"})"));

  // Install the mods, the pack, the data pack (into Camp) and the world; the pipe is refused.
  json choices = json::array();
  for (size_t i : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) choices.push_back({{"token", tokens[i]}, {"replace", nullptr}});
  json no_world = call(launcher, "drops_install", {{"instanceId", "pack"}, {"choices", choices}, {"world", nullptr}}, 400);
  EXPECT_EQ(no_world["code"], "drop.no_world");
  json job_id = call(launcher, "drops_install", {{"instanceId", "pack"}, {"choices", choices}, {"world", "Camp"}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  EXPECT_EQ(job["state"], "failed") << job.dump();  // the pipe cannot go into an instance
  EXPECT_EQ(job["title"], "装进 Pack：8 个文件");
  EXPECT_EQ(job["errorText"]["key"], "jobText.error.dropPlace") << job.dump();
  for (const char* mod : {"known.jar", "a.jar", "b.jar", "c.jar"}) EXPECT_TRUE(stdfs::exists(instance / "mods" / mod)) << mod;
  EXPECT_TRUE(stdfs::exists(instance / "resourcepacks/pack.zip"));
  EXPECT_TRUE(stdfs::exists(instance / "saves/Camp/datapacks/dp.zip"));
  EXPECT_EQ(orvi_test::read_file(instance / "saves/Home/level.dat"), "old level");
  EXPECT_EQ(orvi_test::read_file(instance / "saves/Home (2)/level.dat"), "new level");
  EXPECT_TRUE(gone_soon(game / ".qorn-store/tmp/drops")  || unpack_folders(game) == 0);

  // The tokens are used up; the one not installed is still there until discarded.
  json expired = call(launcher, "drops_check", {{"tokens", {tokens[0]}}, {"instanceId", "pack"}}, 400);
  EXPECT_EQ(expired["code"], "drop.expired");
  EXPECT_EQ(call(launcher, "drops_check", {{"tokens", {tokens[1]}}, {"instanceId", "pack"}}).size(), 1u);
  call(launcher, "drops_discard", {{"tokens", {tokens[1], "not-a-token"}}});
  EXPECT_EQ(call(launcher, "drops_check", {{"tokens", {tokens[1]}}, {"instanceId", "pack"}}, 400)["code"], "drop.expired");

  // One rollback takes every installed mod and pack out again.
  json history = call(launcher, "content_history", {{"instanceId", "pack"}});
  ASSERT_EQ(history.size(), 1u) << history.dump();
  call(launcher, "content_rollback", {{"instanceId", "pack"}, {"id", history[0]["id"]}});
  EXPECT_FALSE(stdfs::exists(instance / "mods/a.jar"));
  EXPECT_FALSE(stdfs::exists(instance / "resourcepacks/pack.zip"));

  // A bundle dropped and then discarded leaves no unpack folder.
  ASSERT_EQ(drag(launcher, "drop", {in / "bundle.zip"}), 200);
  json again = last_drop(es, 1);
  ASSERT_EQ(unpack_folders(game), 1u);
  std::vector<std::string> again_tokens;
  for (const auto& item : again["items"]) again_tokens.push_back(item["token"]);
  call(launcher, "drops_discard", {{"tokens", again_tokens}});
  for (int i = 0; i < 200 && unpack_folders(game) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(unpack_folders(game), 0u);

  // Another launcher's folder: its game folder, ready to mount; the launcher's own game folder is
  // not offered; a folder inside a game folder is not looked at from above, as a picked one is.
  stdfs::create_directories(in / "Other/.minecraft/versions/1.20.1");
  ASSERT_EQ(drag(launcher, "drop", {in / "Other", game, in / "Other/.minecraft/versions"}), 200);
  json folders = last_drop(es, 2);
  ASSERT_EQ(folders["items"].size(), 3u) << folders.dump();
  EXPECT_EQ(folders["items"][0]["problem"], "gameDir") << folders.dump();
  EXPECT_EQ(folders["items"][0]["folder"]["kind"], "gameRoot") << folders.dump();
  EXPECT_EQ(folders["items"][0]["folder"]["root"]["path"], (in / "Other/.minecraft").string()) << folders.dump();
  EXPECT_TRUE(folders["items"][1]["folder"].is_null()) << folders.dump();
  EXPECT_TRUE(folders["items"][2]["folder"].is_null()) << folders.dump();
  EXPECT_EQ(folders["items"][2]["problem"], "folder") << folders.dump();
}

TEST(DropsBridge, PacksWorldsNestedBundlesAndDroppedModpacks) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  orvi_test::TempDir in;
  const std::string shine = orvi_test::zip_bytes({{"shaders/final.fsh", "void main(){}"}});
  const std::string mrpack = orvi_test::zip_bytes(
      {{"modrinth.index.json",
        R"({"formatVersion":1,"game":"minecraft","versionId":"1","name":"Dropped Pack","files":[],"dependencies":{"minecraft":"1.20.1"}})"}});
  // Offline: Modrinth's address leads nowhere, so the jar's own loader decides.
  orvi_test::RunningLauncher launcher(
      offline_modrinth_env(),
      [&](const stdfs::path& data) {
        write_pack_record(data, "fabric", "0.15.0");
        orvi_test::write_file(data / "minecraft/instances/pack/mods/deep-1.0.jar",
                              orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"deep","version":"1.0"})"}}));
        orvi_test::write_file(data / "minecraft/instances/pack/shaderpacks/shine.zip", shine);
      });
  const stdfs::path game = launcher.data_dir() / "minecraft";
  orvi_test::EventStream es(launcher);

  orvi_test::write_file(in / "shine.zip", shine);
  orvi_test::write_file(in / "World/level.dat", "level");
  orvi_test::write_file(in / "pack.mrpack", mrpack);
  const std::string inner = orvi_test::zip_bytes({{"deep.jar", orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"deep","version":"2.0"})"}})}});
  orvi_test::write_zip(in / "nest.zip", {{"inner.zip", inner}, {"bundled.mrpack", mrpack}, {"notes.txt", "n"}});
  std::vector<orvi_test::RawZipEntry> lying{{"a.jar", orvi_test::zip_bytes(bridge_fabric_jar("a"))},
                                            {"b.jar", orvi_test::zip_bytes(bridge_fabric_jar("b"))}};
  lying[1].declared_size = 10;
  orvi_test::write_raw_zip(in / "liar.zip", lying);
  ASSERT_EQ(drag(launcher, "drop", {in / "shine.zip", in / "World", in / "pack.mrpack", in / "nest.zip", in / "liar.zip"}), 200);
  json dropped = last_drop(es, 0);
  std::vector<std::string> rows;
  for (const auto& item : dropped["items"])
    rows.push_back(item["name"].get<std::string>() + " " + item["kind"].get<std::string>() + " " +
                   (item["problem"].is_null() ? "-" : item["problem"].get<std::string>()) + " " +
                   (item["from"].is_null() ? "-" : item["from"].get<std::string>()));
  EXPECT_EQ(rows, (std::vector<std::string>{"shine.zip shader - -", "World world - -", "pack.mrpack modpack - -",
                                            "bundled.mrpack modpack - nest.zip", "deep.jar mod - inner.zip",
                                            "liar.zip unknown tooLarge -"}))
      << dropped.dump();
  EXPECT_EQ(dropped["rests"], json::parse(R"([{"name":"nest.zip","count":1}])"));
  ASSERT_EQ(dropped["items"].size(), 6u);
  std::vector<std::string> tokens;
  for (const auto& item : dropped["items"]) tokens.push_back(item["token"]);

  // Offline the jar's loader decides; the shader pack is the same file, the mod another version.
  json checks = call(launcher, "drops_check", {{"tokens", {tokens[0], tokens[4]}}, {"instanceId", "pack"}});
  ASSERT_EQ(checks.size(), 2u) << checks.dump();
  EXPECT_EQ(checks[0]["duplicate"], json::parse(R"({"kind":"same"})"));
  EXPECT_EQ(checks[1]["fit"], json::parse(R"({"kind":"fits"})"));
  EXPECT_EQ(checks[1]["duplicate"], json::parse(R"({"kind":"otherVersion","file":"deep-1.0.jar","version":"1.0"})"));

  // A pack dropped directly is read where it lies; its token is used up.
  json choice = call(launcher, "drops_modpack", {{"token", tokens[2]}});
  ASSERT_TRUE(choice.is_object()) << choice.dump();
  EXPECT_EQ(choice["preview"]["name"], "Dropped Pack");
  EXPECT_EQ(choice["preview"]["format"], "modrinth");
  EXPECT_EQ(choice["token"].get<std::string>().size(), 32u);
  EXPECT_TRUE(stdfs::exists(in / "pack.mrpack"));
  json used = call(launcher, "drops_modpack", {{"token", tokens[2]}}, 400);
  EXPECT_EQ(used["code"], "drop.expired");
  EXPECT_EQ(used["message"], "请重新把整合包拖进来");
  EXPECT_EQ(call(launcher, "drops_check", {{"tokens", {tokens[2]}}, {"instanceId", "pack"}}, 400)["code"], "drop.expired");
  EXPECT_TRUE(call(launcher, "modpack_discard", {{"token", choice["token"]}}).is_null());

  // A pack out of a bundle moves to a staging folder of its own before the bundle's folder goes.
  json bundled = call(launcher, "drops_modpack", {{"token", tokens[3]}});
  ASSERT_TRUE(bundled.is_object()) << bundled.dump();
  EXPECT_EQ(bundled["preview"]["name"], "Dropped Pack");
  std::vector<stdfs::path> staged;
  for (const auto& dir : stdfs::directory_iterator(game / ".qorn-store/tmp/packs")) staged.push_back(dir.path());
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(staged[0].filename().string().size(), 32u);
  EXPECT_TRUE(stdfs::exists(staged[0] / "bundled.mrpack"));
  // Folders of expired drops go in the background: the bundle's mod still holds its own.
  for (int i = 0; i < 200 && unpack_folders(game) > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(unpack_folders(game), 1u);
  call(launcher, "drops_discard", {{"tokens", tokens}});
  for (int i = 0; i < 200 && unpack_folders(game) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(unpack_folders(game), 0u);
  EXPECT_TRUE(stdfs::exists(staged[0] / "bundled.mrpack"));  // the import's now, until the next start

  // Of 70 dropped paths the first 64 are looked at.
  std::vector<stdfs::path> many;
  for (int i = 0; i < 70; ++i) {
    many.push_back(in / "many" / ("f" + std::to_string(i) + ".txt"));
    orvi_test::write_file(many.back(), "x");
  }
  ASSERT_EQ(drag(launcher, "drop", many), 200);
  json listed = last_drop(es, 1);
  ASSERT_EQ(listed["items"].size(), 64u);
  EXPECT_EQ(listed["items"][63]["name"], "f63.txt");
}

// A quilt.mod.json with a line break typed into its description, as published mods have it, reads
// the same for every reader: the drop knows the mod by its id (the copy already installed is
// another version of it) and the mod check knows what it requires.
TEST(DropsBridge, AModFileWithALineBreakInAStringReadsForDropsAndDependencies) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  auto quilt_jar = [](const std::string& version) {
    return orvi_test::zip_bytes({{"quilt.mod.json", "{\"quilt_loader\":{\"id\":\"qlib\",\"version\":\"" + version +
                                                        "\",\"depends\":[\"needed\"],\"metadata\":{\"name\":\"Q Lib\","
                                                        "\"description\":\"one line\nand another\"}}}"}});
  };
  orvi_test::TempDir in;
  orvi_test::RunningLauncher launcher(offline_modrinth_env(), [&](const stdfs::path& data) {
    write_pack_record(data, "quilt", "0.26.0");
    orvi_test::write_file(data / "minecraft/instances/pack/mods/qlib-1.0.jar", quilt_jar("1.0"));
  });
  orvi_test::EventStream es(launcher);
  orvi_test::write_file(in / "qlib-2.0.jar", quilt_jar("2.0"));
  ASSERT_EQ(drag(launcher, "drop", {in / "qlib-2.0.jar"}), 200);
  json dropped = last_drop(es, 0);
  ASSERT_EQ(dropped["items"].size(), 1u) << dropped.dump();
  EXPECT_EQ(dropped["items"][0]["kind"], "mod");
  json checks = call(launcher, "drops_check", {{"tokens", {dropped["items"][0]["token"]}}, {"instanceId", "pack"}});
  ASSERT_EQ(checks.size(), 1u) << checks.dump();
  EXPECT_EQ(checks[0]["duplicate"], json::parse(R"({"kind":"otherVersion","file":"qlib-1.0.jar","version":"1.0"})"));
  call(launcher, "drops_discard", {{"tokens", {dropped["items"][0]["token"]}}});

  const json report = call(launcher, "launch_preflight", {{"instanceId", "pack"}});
  EXPECT_EQ(report["issues"], (json{{{"kind", "missingDependency"}, {"modName", "Q Lib"}, {"target", "needed"},
                                     {"detail", "qlib-1.0.jar"}}}))
      << report;
}

// A quit during the copy of a large dropped world ends the launcher at once: the copy stops
// between its entries, no half world shows in saves, and the sweep of a start an hour later takes
// the incoming folder it left.
TEST(DropsBridge, AQuitDuringALargeWorldsCopyLeavesNoHalfWorldAndTheNextStartTakesWhatItLeft) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  using namespace std::chrono_literals;
  orvi_test::TempDir in;
  constexpr size_t kFolders = 100, kPerFolder = 1000;
  orvi_test::write_file(in / "Big/level.dat", "level");
  orvi_test::write_file(in / "Big/level.dat_old", "level");
  orvi_test::write_empty_files(in / "Big/region", kFolders, kPerFolder);
  orvi_test::RunningLauncher launcher(offline_modrinth_env(), [](const stdfs::path& data) {
    write_pack_record(data, "fabric", "0.15.0");
    orvi_test::write_file(data / "minecraft/instances/pack/saves/Home/level.dat", "mine");
  });
  const stdfs::path saves = launcher.data_dir() / "minecraft/instances/pack/saves";
  orvi_test::EventStream es(launcher);
  ASSERT_EQ(drag(launcher, "drop", {in / "Big"}), 200);
  const json dropped = last_drop(es, 0);
  ASSERT_EQ(dropped["items"].size(), 1u) << dropped.dump();
  const json job_id = call(launcher, "drops_install",
                           {{"instanceId", "pack"},
                            {"choices", {{{"token", dropped["items"][0]["token"]}, {"replace", nullptr}}}},
                            {"world", nullptr}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  // In the middle of the copy: its folder holds a first region folder.
  bool copying = false;
  for (int i = 0; i < 100'000 && !copying; ++i) {
    const auto found = orvi_test::incoming_worlds(saves);
    copying = found.size() == 1 && stdfs::exists(saves / *found.begin() / "region");
    if (!copying) {
      ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
    }
  }
  ASSERT_TRUE(copying);
  const auto quit = launcher.quit_timed(30s);
  ASSERT_TRUE(quit.ended);
  EXPECT_LT(quit.took, 2s);
  EXPECT_EQ(quit.code, 0);
  // What the game would list is the whole world alone: the cut copy holds no level file.
  EXPECT_EQ(orvi_test::listed_worlds(saves), std::set<std::string>{"Home"});
  const auto cut = orvi_test::incoming_worlds(saves);
  ASSERT_EQ(cut.size(), 1u);

  // Another launcher's placement into the same saves, under way: it is not this launcher's to take.
  const std::string theirs = ".qorn-incoming-0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
  orvi_test::write_file(saves / theirs / "region/r.0.0.mca", "being copied");
  launcher.start_again();
  // The worlds' start-up settle runs in the background: each answer is a round trip, no timer.
  for (int i = 0; i < 20'000 && orvi_test::incoming_worlds(saves).count(*cut.begin()); ++i)
    ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
  EXPECT_EQ(orvi_test::incoming_worlds(saves), std::set<std::string>{theirs});
  EXPECT_EQ(orvi_test::read_file(saves / theirs / "region/r.0.0.mca"), "being copied");
  EXPECT_EQ(orvi_test::read_file(saves / "Home/level.dat"), "mine");
  EXPECT_EQ(orvi_test::listed_worlds(saves), std::set<std::string>{"Home"});
}

namespace {

// A chain of `levels` folders "a" below `root`, made one level at a time from the one above, so no
// path the test writes grows past the system's limit; a file at the bottom.
void make_deep_chain(const stdfs::path& root, int levels) {
  stdfs::create_directories(root);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    ASSERT_EQ(::mkdirat(fd, "a", 0755), 0);
    const int next = ::openat(fd, "a", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (file >= 0) ::close(file);
  ::close(fd);
}

// Takes such a chain away: its top is pulled up one level at a time, then removed.
void remove_deep_chain(const stdfs::path& root) {
  std::error_code ec;
  while (stdfs::exists(root / "a/a", ec)) {
    stdfs::rename(root / "a/a", root / "up", ec);
    if (ec) break;
    stdfs::remove_all(root / "a", ec);
    stdfs::rename(root / "up", root / "a", ec);
  }
  stdfs::remove_all(root, ec);
}

// The folders of saves that hold a level.dat: what the world list takes for worlds.
std::set<std::string> with_level_dat(const stdfs::path& saves) {
  std::set<std::string> out;
  std::error_code ec;
  for (stdfs::directory_iterator it(saves, ec), end; !ec && it != end; it.increment(ec))
    if (stdfs::exists(it->path() / "level.dat")) out.insert(it->path().filename().string());
  return out;
}

// Drops the folder `world` into the instance "pack"; the install job's id.
std::string drop_world(orvi_test::RunningLauncher& launcher, const stdfs::path& world) {
  orvi_test::EventStream es(launcher);
  EXPECT_EQ(drag(launcher, "drop", {world}), 200);
  const json dropped = last_drop(es, 0);
  EXPECT_EQ(dropped["items"].size(), 1u) << dropped.dump();
  if (dropped["items"].size() != 1) return {};
  const json job_id = call(launcher, "drops_install",
                           {{"instanceId", "pack"},
                            {"choices", {{{"token", dropped["items"][0]["token"]}, {"replace", nullptr}}}},
                            {"world", nullptr}});
  EXPECT_TRUE(job_id.is_string()) << job_id.dump();
  return job_id.is_string() ? job_id.get<std::string>() : std::string();
}

}  // namespace

// A dropped world folder far deeper than any world answers the copy's error, under the sanitizers
// too, never a crash: the launcher runs on, and nothing of the drop is left in saves.
TEST(DropsBridge, AWorldFolderTooDeepAnswersTheCopysErrorAndTheLauncherRunsOn) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::TempDir in;
  orvi_test::write_file(in / "Deep/level.dat", "level");
  struct Chain {
    stdfs::path root;
    ~Chain() { remove_deep_chain(root); }
  } chain{in / "Deep"};
  ASSERT_NO_FATAL_FAILURE(make_deep_chain(in / "Deep", 2040));
  orvi_test::RunningLauncher launcher(offline_modrinth_env(), [](const stdfs::path& data) {
    write_pack_record(data, "fabric", "0.15.0");
    orvi_test::write_file(data / "minecraft/instances/pack/saves/Home/level.dat", "mine");
  });
  const stdfs::path saves = launcher.data_dir() / "minecraft/instances/pack/saves";
  const std::string id = drop_world(launcher, in / "Deep");
  ASSERT_FALSE(id.empty());
  const json job = orvi_test::wait_for_job(launcher, id);
  EXPECT_EQ(job["state"], "failed") << job.dump();
  EXPECT_NE(job.value("error", "").find("读写存档文件夹失败"), std::string::npos) << job.dump();
  EXPECT_EQ(launcher.invoke("app_info", "{}").first, 200);
  EXPECT_EQ(orvi_test::listed_worlds(saves), std::set<std::string>{"Home"});
  EXPECT_TRUE(orvi_test::incoming_worlds(saves).empty());
}

// A drop killed at each moment of its world's last steps, then started again. Between the two
// level files the cut world holds level.dat_old alone (level.dat goes in last), so nothing shows
// as a world, and the next start takes it: the job reads interrupted. Once the world has its name
// the job reads done at the next start, offered for no retry, and there is one copy of the world.
// Either way no notes folder of the launcher's stays in the instance, not even an empty one.
TEST(DropsBridge, ADropKilledAtItsLastStepsLeavesAWholeWorldOrNoneAndReadsAsTheDiskSays) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  struct Case {
    const char* moment;
    bool placed;
  };
  for (const auto& [moment, placed] : {Case{"world-level-file-in", false}, Case{"world-named", true}}) {
    SCOPED_TRACE(moment);
    orvi_test::TempDir in;
    orvi_test::TempDir gates;
    orvi_test::write_file(in / "Small/level.dat", "level");
    orvi_test::write_file(in / "Small/level.dat_old", "old level");
    orvi_test::write_file(in / "Small/region/r.0.0.mca", "chunks");
    orvi_test::HeldKill kill(gates.path(), moment);
    auto env = offline_modrinth_env();
    for (auto& variable : kill.env()) env.push_back(std::move(variable));
    orvi_test::RunningLauncher launcher(env, [](const stdfs::path& data) {
      write_pack_record(data, "fabric", "0.15.0");
      orvi_test::write_file(data / "minecraft/instances/pack/saves/Home/level.dat", "mine");
    });
    const stdfs::path saves = launcher.data_dir() / "minecraft/instances/pack/saves";
    const std::string id = drop_world(launcher, in / "Small");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(kill.kill_once_saved(launcher, id, std::chrono::seconds(60)));
    const std::set<std::string> after = placed ? std::set<std::string>{"Home", "Small"} : std::set<std::string>{"Home"};
    EXPECT_EQ(with_level_dat(saves), after);
    if (!placed) {
      const auto cut = orvi_test::incoming_worlds(saves);
      ASSERT_EQ(cut.size(), 1u);
      EXPECT_EQ(orvi_test::read_file(saves / *cut.begin() / "level.dat_old"), "old level");
      // As a kill between the making of the notes folder and the writing of the job's note in it
      // leaves it: the folder, empty.
      stdfs::create_directories(launcher.data_dir() / "minecraft/instances/pack/Orvi/job-notes");
    }

    launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
    // The worlds' start-up settling runs before the content recovery this answer waits for.
    (void)call(launcher, "content_recovered", json::object());
    EXPECT_TRUE(orvi_test::incoming_worlds(saves).empty());
    EXPECT_EQ(orvi_test::listed_worlds(saves), after);
    if (placed) {
      EXPECT_EQ(orvi_test::read_file(saves / "Small/level.dat_old"), "old level");
      EXPECT_EQ(orvi_test::read_file(saves / "Small/region/r.0.0.mca"), "chunks");
    }
    const json row = orvi_test::wait_for_job(launcher, id);
    EXPECT_EQ(row["state"], placed ? "succeeded" : "interrupted") << row.dump();
    if (placed) {
      EXPECT_EQ(row["retryable"], false) << row.dump();
      EXPECT_EQ(launcher.invoke("jobs_retry", json{{"id", id}}.dump()).first, 400);
    }
    EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "minecraft/instances/pack/Orvi/job-notes"));
  }
}

// A data pack or a schematic drop killed while its copy stands under the incoming name: the next
// start removes that copy, by the launcher's record of it, and the job reads interrupted. A file of
// the same form that no record names (the player's, or another program's) stays.
TEST(DropsBridge, AFileDropKilledBeforeItsCopyHasItsNameLeavesNoIncomingCopy) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  struct Case {
    const char* label;
    const char* file;
    std::string bytes;
    const char* folder;  // below the instance
    std::optional<std::string> world;
  };
  const std::string nbt = std::string("\x0a\x00\x00\x00\x09", 5) + "Schematic";
  const Case cases[] = {
      {"data pack", "dp.zip", orvi_test::zip_bytes({{"pack.mcmeta", "{}"}, {"data/x/functions/f.mcfunction", "say"}}),
       "saves/Camp/datapacks", "Camp"},
      {"schematic", "house.litematic", orvi_test::gzip_bytes(nbt), "schematics", std::nullopt},
  };
  const std::string foreign = ".qorn-incoming-file-0f0f0f0f-0000-4000-8000-000000000000";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    orvi_test::TempDir in;
    orvi_test::TempDir gates;
    orvi_test::write_file(in / c.file, c.bytes);
    orvi_test::HeldKill kill(gates.path(), "drop-file-copied");
    auto env = offline_modrinth_env();
    for (auto& variable : kill.env()) env.push_back(std::move(variable));
    orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
      write_pack_record(data, "fabric", "0.15.0");
      orvi_test::write_file(data / "minecraft/instances/pack/saves/Camp/level.dat", "camp");
      orvi_test::write_file(data / "minecraft/instances/pack" / c.folder / foreign, "not the launcher's");
    });
    const stdfs::path folder = launcher.data_dir() / "minecraft/instances/pack" / c.folder;
    orvi_test::EventStream es(launcher);
    ASSERT_EQ(drag(launcher, "drop", {in / c.file}), 200);
    const json dropped = last_drop(es, 0);
    ASSERT_EQ(dropped["items"].size(), 1u) << dropped.dump();
    const json job_id = call(launcher, "drops_install",
                             {{"instanceId", "pack"},
                              {"choices", {{{"token", dropped["items"][0]["token"]}, {"replace", nullptr}}}},
                              {"world", c.world ? json(*c.world) : json(nullptr)}});
    ASSERT_TRUE(job_id.is_string()) << job_id.dump();
    ASSERT_TRUE(kill.kill_once_saved(launcher, job_id.get<std::string>(), std::chrono::seconds(60)));
    ASSERT_EQ(orvi_test::incoming_worlds(folder).size(), 2u) << "the cut copy stands beside the foreign file";

    launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
    (void)call(launcher, "content_recovered", json::object());
    EXPECT_EQ(orvi_test::incoming_worlds(folder), std::set<std::string>{foreign});
    EXPECT_FALSE(stdfs::exists(folder / c.file));
    EXPECT_EQ(orvi_test::wait_for_job(launcher, job_id.get<std::string>())["state"], "interrupted");
  }
}
