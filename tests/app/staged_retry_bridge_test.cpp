// A flow that downloads into the game folder's held work folder keeps a failed file by the
// folder's real path: the task center's retry of only the failed files holds the folder again and
// finishes the work, and no job record, log line or row of the local reuse index names the
// descriptor the folder was reached through while the first job ran. Through the real program:
// a map install and the online install of a Modrinth and of a CurseForge pack; the pack's install
// reads done only once its work folder, holding the refetched pack, is gone. A link put in the
// work folder's place before the retry receives nothing: the retry refuses it; nor does a folder
// of it swapped for a link over and over while the retry works, nor a mount put on one of them.
// The map's own download that meets such a link says so as its retry does, and so does its
// unpacking when the link comes once the download is whole.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/bind_mounts.h"
#include "support/fifo_gate.h"
#include "support/instance_record.h"
#include "support/loader_fakes.h"
#include "support/pack_files.h"
#include "support/running_launcher.h"
#include "support/stage_flows.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"
#include "support/zip_files.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

constexpr std::string_view kDescriptor = "/proc/self/fd/";
constexpr const char* kTaken = "启动器的暂存文件夹被换成了链接或挂载点，没有往里面放任何东西。把它删掉再试";
constexpr const char* kPackTaken = "导入失败：启动器的暂存文件夹被换成了链接或挂载点，没有在里面导入。把它删掉再试";

// Every path the reuse index keeps.
std::vector<std::string> index_paths(const stdfs::path& data) {
  std::vector<std::string> out;
  const stdfs::path db = data / "hydrator-index.sqlite";
  if (!stdfs::exists(db)) return out;
  sqlite3* h = nullptr;
  if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) {
    sqlite3_close(h);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, "SELECT path FROM files", -1, &st, nullptr) == SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

// The files below `dir` that hold `bytes`.
size_t copies_below(const stdfs::path& dir, const std::string& bytes) {
  size_t n = 0;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && it->file_size(ec) == bytes.size() && orvi_test::read_file(it->path()) == bytes) ++n;
  return n;
}

// The row of the job under `key` other than `first` once it has ended; null when none `within`.
json later_job(orvi_test::RunningLauncher& launcher, const std::string& key, const json& first,
               std::chrono::milliseconds within = std::chrono::seconds(120)) {
  for (auto i = within / std::chrono::milliseconds(50); i > 0; --i) {
    for (const auto& row : call(launcher, "jobs_history", json::object()))
      if (row["key"] == key && row["id"] != first && row["state"] != "running") return row;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

// The one instance listed, when it is `name` and holds each of `files` with its bytes.
bool only_instance_is(orvi_test::RunningLauncher& launcher, const stdfs::path& game, const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& files) {
  const json rows = call(launcher, "instances_list", json::object());
  EXPECT_EQ(rows.size(), 1u) << rows.dump();
  if (rows.size() != 1 || rows[0]["name"] != name) return false;
  for (const auto& [rel, bytes] : files)
    if (orvi_test::read_file(game / "instances" / name / rel) != bytes) return false;
  return stdfs::exists(game / "versions" / orvi_test::kModernId / (std::string(orvi_test::kModernId) + ".jar"));
}

// One flow that downloads through the held work folder: how it starts, where its download is
// served and what it serves once it answers, the name it is kept under, its job's key and what is in place
// once it is done.
struct Flow {
  const char* what;
  orvi_test::FakeHttpServer* server;
  std::string host;
  std::string path;
  std::string bytes;
  std::string file;
  std::string key;
  bool pack;  // a pack install: it sets up its Java first, and its instance is the only one
  std::function<json(orvi_test::RunningLauncher&)> start;
  std::function<bool(orvi_test::RunningLauncher&, const stdfs::path& game)> done;
};

json pack_install(orvi_test::RunningLauncher& l, const char* project, const char* version, const char* title,
                  const char* source) {
  return call(l, "modpack_install", {{"projectId", project}, {"versionId", version}, {"title", title},
                                     {"name", nullptr}, {"source", source}, {"joinServer", nullptr}});
}

}  // namespace

// The fakes every flow downloads from: a map and a CurseForge pack on CurseForge, a Fabric pack on
// Modrinth, the game's and the loader's files.
class StagedRetryBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVI_SKIP_WITHOUT_TEST_SEAMS();
    orvi_test::route_fabric_loader(*game_files);
    cf.add_mod({{"id", 17001}, {"name", "Sky Island"}, {"classId", 17}});
    cf.add_file({{"id", 170010}, {"modId", 17001}, {"fileName", "map.zip"}, {"releaseType", 1},
                 {"fileLength", map.size()}, {"gameVersions", {orvi_test::kModernId}},
                 {"hashes", json::array({{{"value", orvi_test::sha1_hex_of(map)}, {"algo", 1}}})}},
                map);

    // A Fabric pack from Modrinth of one mod and one override.
    mr.add_project({.id = "PACK0001", .slug = "retrypack", .title = "Retry Pack", .project_type = "modpack"});
    mr.server().route("cdn.modrinth.com", "/data/MOD00001/versions/M1/a.jar", orvi_test::FakeResponse::text(mod));
    const json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"}, {"name", "Retry Pack"},
                        {"files", {{{"path", "mods/a.jar"},
                                    {"hashes", {{"sha1", orvi_test::sha1_hex_of(mod)}, {"sha512", std::string(128, '0')}}},
                                    {"downloads", {"https://cdn.modrinth.com/data/MOD00001/versions/M1/a.jar"}},
                                    {"fileSize", mod.size()}}}},
                        {"dependencies", {{"minecraft", orvi_test::kModernId}, {"fabric-loader", "0.15.0"}}}};
    orvi_test::write_pack(tmp / "pack.mrpack", {{"modrinth.index.json", index.dump()}, {"overrides/config/x.txt", "x=1"}});
    mrpack = orvi_test::read_file(tmp / "pack.mrpack");
    auto version = orvi_test::FakeModrinthApi::version("PACK0001", "PVER0001", {"fabric"}, {orvi_test::kModernId});
    version.files[0].filename = "retry.mrpack";
    mr.add_version(version, mrpack);

    // A CurseForge pack of one override.
    const std::string manifest = json{{"minecraft", {{"version", orvi_test::kModernId}, {"modLoaders", json::array()}}},
                                      {"manifestType", "minecraftModpack"}, {"manifestVersion", 1}, {"name", "CF Retry"},
                                      {"version", "1.0"}, {"author", "someone"}, {"files", json::array()},
                                      {"overrides", "overrides"}}.dump();
    orvi_test::write_pack(tmp / "pack.zip", {{"manifest.json", manifest}, {"overrides/config/cf.toml", "cf=1"}});
    cfpack = orvi_test::read_file(tmp / "pack.zip");
    cf.add_mod({{"id", 700}, {"name", "CF Retry"}, {"classId", 4471}});
    cf.add_file({{"id", 7001}, {"modId", 700}, {"displayName", "cf-retry-1.0.zip"}, {"fileName", "cf-retry-1.0.zip"},
                 {"releaseType", 1}, {"fileLength", cfpack.size()}, {"gameVersions", {orvi_test::kModernId}},
                 {"hashes", json::array({{{"value", orvi_test::sha1_hex_of(cfpack)}, {"algo", 1}}})},
                 {"dependencies", json::array()}},
                cfpack);
  }

  std::vector<Flow> flows() {
    return {
        {"a map install", &cf.server(), "edge.forgecdn.net", "/files/170010/map.zip", map, "map.zip",
         "map-install:one:17001", false,
         [](orvi_test::RunningLauncher& l) {
           return call(l, "maps_install", {{"instanceId", "one"}, {"projectId", "17001"}, {"title", "Sky Island"}});
         },
         [](orvi_test::RunningLauncher&, const stdfs::path& game) {
           return stdfs::exists(game / "instances/one/saves/Sky Island/level.dat");
         }},
        {"a Modrinth pack install", &mr.server(), "cdn.modrinth.com", "/data/PACK0001/versions/PVER0001/retry.mrpack",
         mrpack, "pack.mrpack", "modpack-import:modrinth:PACK0001", true,
         [](orvi_test::RunningLauncher& l) { return pack_install(l, "PACK0001", "PVER0001", "Retry Pack", "modrinth"); },
         [this](orvi_test::RunningLauncher& l, const stdfs::path& game) {
           return only_instance_is(l, game, "Retry Pack", {{"mods/a.jar", mod}, {"config/x.txt", "x=1"}});
         }},
        {"a CurseForge pack install", &cf.server(), "edge.forgecdn.net", "/files/7001/cf-retry-1.0.zip", cfpack,
         "pack.zip", "modpack-import:curseforge:700", true,
         [](orvi_test::RunningLauncher& l) { return pack_install(l, "700", "7001", "CF Retry", "curseForge"); },
         [](orvi_test::RunningLauncher& l, const stdfs::path& game) {
           return only_instance_is(l, game, "CF Retry", {{"config/cf.toml", "cf=1"}});
         }},
    };
  }

  // Whether `f` can run here; a pack's import needs a Java.
  static bool runs_here(const Flow& f) {
    if (!f.pack || stdfs::exists("/usr/lib/jvm")) return true;
    std::cout << "[  SKIPPED ] " << f.what << ": no Java installed on this computer\n";
    return false;
  }

  // A launcher that reaches every fake; the map's instance is there for the map install only.
  std::unique_ptr<orvi_test::RunningLauncher> launcher_for(const Flow& f, std::optional<std::string> refuse_openat2 = {},
                                                           const orvi_test::RunningLauncher::Env& more = {}) {
    auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), game_files->port());
    if (refuse_openat2) env.emplace_back(orvi_test::RunningLauncher::kRefuseOpenat2, *refuse_openat2);
    env.insert(env.end(), more.begin(), more.end());
    orvi_test::add_connect_to(env, mr.connect_to_env());
    for (const auto& to : cf.connect_to())
      orvi_test::add_connect_to(env, to.host + ":443:127.0.0.1:" + std::to_string(to.to_port));
    env.emplace_back("QORN_CURSEFORGE_KEY", "k-retry");
    return std::make_unique<orvi_test::RunningLauncher>(env, [&](const stdfs::path& data) {
      if (!f.pack) orvi_test::write_instance_record(data / "minecraft/instances/one", orvi_test::kModernId, {}, "one");
    });
  }

  // Starts `f` with its file answering 404: the job fails with that one file.
  static json cut_job(orvi_test::RunningLauncher& launcher, const Flow& f) {
    f.server->route(f.host, f.path, orvi_test::FakeResponse::status_only(404));
    const json cut = f.start(launcher);
    EXPECT_TRUE(cut.is_string()) << cut.dump();
    if (!cut.is_string()) return nullptr;
    const json job = orvi_test::wait_for_job(launcher, cut.get<std::string>(), std::chrono::seconds(120));
    EXPECT_EQ(job["state"], "failed") << job.dump();
    EXPECT_EQ(job["failedCount"], 1) << job.dump();
    EXPECT_EQ(job.dump().find(kDescriptor), std::string::npos) << job.dump();
    f.server->route(f.host, f.path, orvi_test::FakeResponse::text(f.bytes));
    return job["state"] == "failed" ? cut : json();
  }

  orvi_test::TempDir tmp;
  orvi_test::FakeCurseForgeApi cf;
  orvi_test::FakeModrinthApi mr;
  std::unique_ptr<orvi_test::FakeHttpServer> game_files = orvi_test::serve_with_loaders();
  const std::string map = orvi_test::zip_bytes({{"Sky Island/level.dat", "nbt"}});
  const std::string mod = "mod bytes";
  std::string mrpack;
  std::string cfpack;
};

TEST_F(StagedRetryBridge, ARetryOfTheFailedFilesOfAStagedDownloadFinishesTheWork) {
  for (const auto& f : flows()) {
    SCOPED_TRACE(f.what);
    if (!runs_here(f)) continue;
    // A pack's import holds here once its end is saved, before its work folder goes.
    orvi_test::FifoGate cleanup(tmp / ("cleanup-gate-" + f.file));
    const auto running = launcher_for(f, {}, {{"ORVI_TEST_HOLD_PACK_CLEANUP", cleanup.path().string()}});
    auto& launcher = *running;
    const stdfs::path game = launcher.data_dir() / "minecraft";

    const json cut = cut_job(launcher, f);
    ASSERT_TRUE(cut.is_string());
    const json refetch = call(launcher, "jobs_retry_failed", {{"id", cut}});
    ASSERT_TRUE(refetch.is_string()) << refetch.dump();
    const json refetched = orvi_test::wait_for_job(launcher, refetch.get<std::string>(), std::chrono::seconds(120));
    EXPECT_EQ(refetched["state"], "succeeded") << refetched.dump();
    if (f.pack) {
      ASSERT_TRUE(cleanup.open_when_waited(std::chrono::seconds(120))) << "the import never got to removing its work";
      // Its work folder still holds the refetched file: the job does not read done yet.
      size_t held = 0;
      for (const auto& row : call(launcher, "jobs_history", json::object()))
        if (row["key"] == f.key && row["id"] != cut) {
          ++held;
          EXPECT_EQ(row["state"], "running") << row.dump();
        }
      EXPECT_EQ(held, 1u);
      cleanup.let_go();
    }
    const json finished = later_job(launcher, f.key, cut);
    ASSERT_FALSE(finished.is_null());
    EXPECT_EQ(finished["state"], "succeeded") << finished.dump();
    EXPECT_TRUE(f.done(launcher, game));
    // The refetched file went into the work the finished job took it from: no copy stays behind.
    EXPECT_EQ(copies_below(game / ".qorn-tmp", f.bytes), 0u);

    const std::string history = call(launcher, "jobs_history", json::object()).dump();
    EXPECT_EQ(history.find(kDescriptor), std::string::npos) << history;
    launcher.send_term();
    ASSERT_TRUE(launcher.wait_stopped());
    const std::string log = orvi_test::launcher_log_text(launcher);
    EXPECT_NE(log.find("补齐失败文件"), std::string::npos) << "the log is read";
    const auto at = log.find(kDescriptor);
    EXPECT_EQ(at, std::string::npos) << log.substr(at == std::string::npos ? 0 : (at > 300 ? at - 300 : 0), 600);
    const auto kept = index_paths(launcher.data_dir());
    EXPECT_FALSE(kept.empty()) << "the index keeps what was downloaded";
    for (const auto& p : kept) EXPECT_FALSE(p.starts_with(kDescriptor)) << p;
  }
}

TEST_F(StagedRetryBridge, ARetryOfTheFailedFilesWritesNothingThroughALinkPutInTheWorkFolder) {
  for (const auto& f : flows()) {
    SCOPED_TRACE(f.what);
    if (!runs_here(f)) continue;
    const auto running = launcher_for(f);
    auto& launcher = *running;
    const stdfs::path game = launcher.data_dir() / "minecraft";
    const json cut = cut_job(launcher, f);
    ASSERT_TRUE(cut.is_string());

    // The work folder, with all the failed job left in it, moved out of the game folder and a link
    // to it put in its place.
    const stdfs::path elsewhere = launcher.data_dir() / "elsewhere";
    stdfs::rename(game / ".qorn-tmp", elsewhere);
    stdfs::create_directory_symlink(elsewhere, game / ".qorn-tmp");
    const auto landed = [&] {
      for (const auto& e : stdfs::recursive_directory_iterator(elsewhere))
        if (e.path().filename().string().starts_with(f.file)) return e.path().string();
      return std::string();
    };
    ASSERT_EQ(landed(), "");
    const size_t asked = f.server->count(f.path);

    const json refetch = call(launcher, "jobs_retry_failed", {{"id", cut}});
    ASSERT_TRUE(refetch.is_string()) << refetch.dump();
    const json refetched = orvi_test::wait_for_job(launcher, refetch.get<std::string>(), std::chrono::seconds(120));
    EXPECT_EQ(refetched["state"], "failed") << refetched.dump();
    EXPECT_EQ(refetched["failedCount"], 1) << refetched.dump();
    EXPECT_EQ(landed(), "");
    EXPECT_TRUE(stdfs::is_symlink(game / ".qorn-tmp"));
    EXPECT_EQ(f.server->count(f.path), asked) << "nothing is fetched for a folder it cannot write";
    EXPECT_TRUE(later_job(launcher, f.key, cut, std::chrono::seconds(2)).is_null());
  }
}

// The map's own download, its job folder moved away and a link to it put in its place while the
// file is on its way (another program at work in the stage), writes nothing through the link and
// ends with the stage's taken text, as its retry does.
TEST_F(StagedRetryBridge, AMapsOwnDownloadThatMeetsALinkInItsWorkFolderEndsWithTheStageTakenText) {
  const Flow f = flows().front();
  const auto running = launcher_for(f);
  auto& launcher = *running;
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path elsewhere = launcher.data_dir() / "elsewhere";
  std::atomic<int> swapped{0};
  // Once the request comes, the job's folder is there, made for the file: it is swapped then.
  f.server->route(f.host, f.path, [&](const orvi_test::RecordedRequest&) {
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(game / ".qorn-tmp/maps", ec)) {
      if (e.is_symlink(ec) || !e.is_directory(ec)) continue;
      stdfs::rename(e.path(), elsewhere, ec);
      if (!ec) stdfs::create_directory_symlink(elsewhere, e.path(), ec);
      if (!ec) ++swapped;
    }
    return orvi_test::FakeResponse::text(f.bytes);
  });

  const json started = f.start(launcher);
  ASSERT_TRUE(started.is_string()) << started.dump();
  const json job = orvi_test::wait_for_job(launcher, started.get<std::string>(), std::chrono::seconds(120));
  EXPECT_EQ(swapped.load(), 1);
  EXPECT_EQ(job["state"], "failed") << job.dump();
  EXPECT_EQ(job.value("error", ""), kTaken) << job.dump();
  EXPECT_EQ(orvi_test::tree_of(elsewhere), std::set<std::string>{}) << "nothing through the link";
  EXPECT_FALSE(stdfs::exists(game / "instances/one/saves/Sky Island"));
}

// The map's archive, whole in its job's folder, is read and removed through the held work folder:
// that folder swapped for a link to another folder (or another folder mounted on it) before the
// unpacking ends the job with the stage's taken text, and the same-named archive in the folder it
// leads to is neither unpacked nor removed. The same where openat2 answers EPERM.
TEST_F(StagedRetryBridge, AMapWhoseWorkFolderIsSwappedOnceItsDownloadIsWholeTakesNothingFromThere) {
  struct Case {
    const char* what;
    bool mount;  // else a link
    const char* refused;
  };
  const Case cases[] = {{"a link", false, ""}, {"a link, openat2 answering EPERM", false, "EPERM"}, {"a bind mount", true, ""}};
  const Flow f = flows().front();
  const std::string theirs = orvi_test::zip_bytes({{"Their World/level.dat", "their nbt"}});
  const std::string name = "map-17001-170010.zip";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mount && !orvi_test::bind_mounts_allowed()) {
      std::cout << "[  SKIPPED ] " << c.what << ": needs bind mounts (root)\n";
      continue;
    }
    const stdfs::path elsewhere = tmp / ("Elsewhere" + std::to_string(++n));
    orvi_test::write_file(elsewhere / name, theirs);
    orvi_test::BindMounts mounts;
    orvi_test::FifoGate gate(tmp / ("unpack-gate-" + std::to_string(n)));
    const auto running = launcher_for(f, *c.refused ? std::optional<std::string>(c.refused) : std::nullopt,
                                      {{"ORVI_TEST_HOLD_MAP_UNPACK", gate.path().string()}});
    orvi_test::FifoGate::OpenOnExit opens{gate};
    auto& launcher = *running;
    const stdfs::path game = launcher.data_dir() / "minecraft";
    const json started = f.start(launcher);
    ASSERT_TRUE(started.is_string()) << started.dump();

    // The download whole under its name: the job waits at the gate, its unpacking not begun.
    stdfs::path job_folder;
    for (auto i = std::chrono::seconds(120) / std::chrono::milliseconds(20); i > 0 && job_folder.empty(); --i) {
      std::error_code ec;
      for (const auto& e : stdfs::directory_iterator(game / ".qorn-tmp/maps", ec))
        if (!e.is_symlink(ec) && stdfs::is_regular_file(e.path() / name, ec)) job_folder = e.path();
      if (job_folder.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(job_folder.empty()) << "the map's download never came whole";
    if (c.mount) {
      ASSERT_TRUE(mounts.mount(elsewhere, job_folder));
    } else {
      stdfs::rename(job_folder, tmp / ("moved-away-" + std::to_string(n)));
      stdfs::create_directory_symlink(elsewhere, job_folder);
    }
    gate.open();
    const json job = orvi_test::wait_for_job(launcher, started.get<std::string>(), std::chrono::seconds(120));

    EXPECT_EQ(job["state"], "failed") << job.dump();
    EXPECT_EQ(job["error"], kTaken) << job.dump();
    EXPECT_EQ(orvi_test::tree_of(elsewhere), std::set<std::string>{name}) << "nothing taken from there";
    if (stdfs::exists(elsewhere / name)) {
      EXPECT_EQ(orvi_test::read_file(elsewhere / name), theirs);
    }
    EXPECT_FALSE(stdfs::exists(game / "instances/one/saves/Their World"));
    EXPECT_FALSE(stdfs::exists(game / "instances/one/saves/Sky Island"));
  }
}

TEST_F(StagedRetryBridge, ARetryWritesNothingThroughAFolderOfTheWorkFolderSwappedForALinkInALoop) {
  for (const auto& f : flows()) {
    SCOPED_TRACE(f.what);
    if (!runs_here(f)) continue;
    const auto running = launcher_for(f);
    auto& launcher = *running;
    const stdfs::path game = launcher.data_dir() / "minecraft";
    const json cut = cut_job(launcher, f);
    ASSERT_TRUE(cut.is_string());
    const stdfs::path player = tmp / "PlayerStuff";
    orvi_test::write_file(player / "mine.txt", "mine");

    // The folders the failed job left in the work folder, each in turn swapped for a link to the
    // player's folder and back while the retry works.
    std::optional<json> refetched;
    size_t swaps = 0;
    {
      orvi_test::SwapLoop loop(game / ".qorn-tmp", player);
      const json refetch = call(launcher, "jobs_retry_failed", {{"id", cut}});
      ASSERT_TRUE(refetch.is_string()) << refetch.dump();
      refetched = orvi_test::wait_for_job(launcher, refetch.get<std::string>(), std::chrono::seconds(120));
      // What the retry starts next works in the same folders.
      const json next = later_job(launcher, f.key, cut, std::chrono::seconds(refetched->value("state", "") == "succeeded" ? 120 : 2));
      swaps = loop.stop();
      if (!next.is_null()) {
        if (next["state"] == "succeeded") {
          EXPECT_TRUE(f.done(launcher, game));
        } else {
          EXPECT_EQ(next.value("error", ""), f.pack ? kPackTaken : kTaken) << next.dump();
        }
      }
    }
    EXPECT_GT(swaps, 0u);
    EXPECT_EQ(orvi_test::tree_of(player), std::set<std::string>{"mine.txt"}) << "nothing in the player's folder";
    if ((*refetched)["state"] != "succeeded") {
      EXPECT_EQ((*refetched)["state"], "failed") << refetched->dump();
      EXPECT_EQ(refetched->value("error", ""), kTaken) << refetched->dump();
    }
    if (stdfs::exists(game / "instances")) {
      for (const auto& e : stdfs::recursive_directory_iterator(game / "instances"))
        EXPECT_FALSE(e.is_symlink()) << e.path() << ": a link another program put in the work folder";
    }
    std::cout << "[ SWAPPED  ] " << f.what << ": " << swaps << " swaps, the retry " << (*refetched)["state"].get<std::string>()
              << "\n";
  }
}

// The player's folder mounted on the work folder the failed job left, or on the deepest folder of
// it, before the retry of the failed files: the retry writes nothing into it, fails with the stage's
// taken text and publishes nothing that holds the mount. The same where openat2 answers ENOSYS.
TEST_F(StagedRetryBridge, ARetryWritesNothingThroughAMountPutInTheWorkFolder) {
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "needs bind mounts (root)";
  constexpr const char* kTaken = "启动器的暂存文件夹被换成了链接或挂载点，没有往里面放任何东西。把它删掉再试";
  struct Where {
    const char* what;
    bool deepest;  // else the job's own work folder
    const char* refused;
  };
  int players = 0;
  const Where wheres[] = {{"on the work folder", false, ""},
                          {"on its deepest folder", true, ""},
                          {"on the work folder, openat2 answering ENOSYS", false, "ENOSYS"},
                          {"on its deepest folder, openat2 answering ENOSYS", true, "ENOSYS"}};
  for (const auto& where : wheres) {
    for (const auto& f : flows()) {
      SCOPED_TRACE(std::string(f.what) + ", " + where.what);
      if (!runs_here(f)) continue;
      auto env_refused = *where.refused ? std::optional<std::string>(where.refused) : std::nullopt;
      const auto running = launcher_for(f, env_refused);
      auto& launcher = *running;
      const stdfs::path game = launcher.data_dir() / "minecraft";
      const json cut = cut_job(launcher, f);
      ASSERT_TRUE(cut.is_string());
      const stdfs::path player = tmp / ("Player" + std::to_string(++players));
      orvi_test::write_file(player / "mine.txt", "mine");
      // The job's own folder below the stage (below the shared `maps` for a map, or `maps` itself
      // when the failed download kept no folder of its own there), or the deepest one.
      stdfs::path on, deepest;
      int depth = -1;
      for (auto it = stdfs::recursive_directory_iterator(game / ".qorn-tmp"); it != stdfs::recursive_directory_iterator(); ++it) {
        if (!it->is_directory() || it->is_symlink()) continue;
        const bool shared = it.depth() == 0 && it->path().filename() == "maps";
        if (on.empty() && !shared && (it.depth() == 0 || it->path().parent_path().filename() == "maps")) on = it->path();
        if (it.depth() > depth) {
          deepest = it->path();
          depth = it.depth();
        }
      }
      if (on.empty() && stdfs::is_directory(game / ".qorn-tmp/maps")) on = game / ".qorn-tmp/maps";
      if (where.deepest) on = deepest;
      ASSERT_FALSE(on.empty());
      orvi_test::BindMounts mounts;
      ASSERT_TRUE(mounts.mount(player, on));

      const json refetch = call(launcher, "jobs_retry_failed", {{"id", cut}});
      ASSERT_TRUE(refetch.is_string()) << refetch.dump();
      const json refetched = orvi_test::wait_for_job(launcher, refetch.get<std::string>(), std::chrono::seconds(120));
      const json next = later_job(launcher, f.key, cut, std::chrono::seconds(2));
      EXPECT_EQ(orvi_test::tree_of(player), std::set<std::string>{"mine.txt"}) << "nothing in the player's folder";
      EXPECT_EQ(orvi_test::read_file(player / "mine.txt"), "mine");
      EXPECT_EQ(refetched["state"], "failed") << refetched.dump();
      EXPECT_EQ(refetched.value("error", ""), kTaken) << refetched.dump();
      EXPECT_TRUE(next.is_null() || next["state"] != "succeeded") << next.dump();
      if (f.pack) {
        EXPECT_EQ(call(launcher, "instances_list", json::object()).size(), 0u);
      }
    }
  }
}
