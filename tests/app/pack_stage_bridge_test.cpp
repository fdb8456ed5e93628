// A pack import and a pack update hold their stage folder (the game folder's `.qorn-tmp`) for the
// whole job, through the real program: the folder swapped for a link to a player's folder while
// the job works puts nothing there (the job goes on in the folder it opened), and a full disk
// with no stage folder yet answers the flow's own full-disk text in both languages, not the
// stage-taken one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/http_server.h"
#include "support/bind_mounts.h"
#include "support/desktop_stand_ins.h"
#include "support/english_text.h"
#include "support/pack_files.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

// The test build's gate the pack jobs wait at once their stage is held (ORVI_TEST_HOLD_PACK_STAGE):
// a FIFO the job opens for reading, so it waits until the test opens it for writing.
class Gate {
 public:
  explicit Gate(stdfs::path fifo) : fifo_(std::move(fifo)) { ::mkfifo(fifo_.c_str(), 0600); }
  ~Gate() { close(); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  const stdfs::path& path() const { return fifo_; }
  // Lets the job waiting there (and any later one, until `close`) go.
  void open() {
    if (fd_ < 0) fd_ = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  stdfs::path fifo_;
  int fd_ = -1;
};

// The job's failure in its own words and read in English.
std::pair<std::string, std::string> failure_words(const json& job) {
  const std::string words = job.value("error", "");
  if (!job.contains("errorText")) return {words, ""};
  const launcher_core::LocalText text{job["errorText"]["key"].get<std::string>(),
                                      job["errorText"].value("args", std::map<std::string, std::string>{})};
  return {words, orvi_test::english_text(text, words)};
}

enum class Flow { Import, Update };

// Starts the import of the pack the picker answers; its job id, or empty.
std::string start_import(orvi_test::RunningLauncher& launcher) {
  const json choice = call(launcher, "modpack_pick", json::object());
  if (!choice.is_object()) {
    ADD_FAILURE() << choice.dump();
    return {};
  }
  const json id = call(launcher, "modpack_import", {{"token", choice["token"]}, {"name", nullptr}});
  if (!id.is_string()) {
    ADD_FAILURE() << id.dump();
    return {};
  }
  return id.get<std::string>();
}

// Starts the update of "Pack" to the pack the picker answers now; its job id, or empty.
std::string start_update(orvi_test::RunningLauncher& launcher) {
  const json preview = call(launcher, "modpack_update_preview_file", {{"instanceId", "Pack"}});
  if (!preview.is_object()) {
    ADD_FAILURE() << preview.dump();
    return {};
  }
  const json id = call(launcher, "modpack_update_start", {{"token", preview["token"]}, {"options", json::object()}});
  if (!id.is_string()) {
    ADD_FAILURE() << id.dump();
    return {};
  }
  return id.get<std::string>();
}

// The two versions of a pack with a few files to stage; the picker answers v1 first.
struct Packs {
  stdfs::path v1, v2, choice;
};
Packs write_packs(const orvi_test::TempDir& tmp) {
  Packs p{tmp / "pack-1.0.mrpack", tmp / "pack-2.0.mrpack", tmp / "choice"};
  orvi_test::write_pack(p.v1, {{"modrinth.index.json", orvi_test::modern_mrpack_index("1.0").dump()},
                               {"overrides/config/a.toml", "a=1"},
                               {"overrides/config/deep/b.toml", "b=1"}});
  orvi_test::write_pack(p.v2, {{"modrinth.index.json", orvi_test::modern_mrpack_index("2.0").dump()},
                               {"overrides/config/a.toml", "a=2"},
                               {"overrides/config/deep/b.toml", "b=2"},
                               {"overrides/config/c.toml", "c=2"}});
  orvi_test::write_file(p.choice, p.v1.string());
  return p;
}

}  // namespace

TEST(PackStageBridge, AStageSwappedForALinkDuringTheWorkReceivesNothing) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  for (const Flow flow : {Flow::Import, Flow::Update}) {
    SCOPED_TRACE(flow == Flow::Import ? "a pack import" : "a pack update");
    orvi_test::TempDir tmp;
    const Packs packs = write_packs(tmp);
    const stdfs::path player = tmp / "PlayerStuff";
    orvi_test::write_file(player / "mine.txt", "mine");
    Gate gate(tmp / "gate");
    auto server = orvi_test::version_fixtures().serve();
    auto env = orvi_test::picker_env(tmp.path(), packs.choice, server->port());
    env.emplace_back("ORVI_TEST_HOLD_PACK_STAGE", gate.path().string());
    orvi_test::RunningLauncher launcher(env);
    const stdfs::path game = launcher.data_dir() / "minecraft";
    const stdfs::path stage = game / ".qorn-tmp";

    if (flow == Flow::Update) {  // v1 first, with the gate open
      gate.open();
      const std::string first = start_import(launcher);
      ASSERT_FALSE(first.empty());
      ASSERT_EQ(orvi_test::wait_for_job(launcher, first, std::chrono::seconds(120))["state"], "succeeded");
      gate.close();
      orvi_test::write_file(packs.choice, packs.v2.string());
    }
    const std::string id = flow == Flow::Import ? start_import(launcher) : start_update(launcher);
    ASSERT_FALSE(id.empty());
    // The job holds its stage and waits at the gate: the folder is swapped for a link to the
    // player's folder, then the job goes on.
    ASSERT_TRUE(orvi_test::wait_folder_held(launcher.pid(), stage, std::chrono::minutes(1)));
    stdfs::rename(stage, game / "moved-away");
    stdfs::create_directory_symlink(player, stage);
    gate.open();
    const json job = orvi_test::wait_for_job(launcher, id, std::chrono::seconds(120));
    EXPECT_EQ(job["state"], "succeeded") << job.dump();
    EXPECT_EQ(orvi_test::read_file(game / "instances/Pack/config/a.toml"), flow == Flow::Import ? "a=1" : "a=2");
    EXPECT_EQ(orvi_test::tree_of(player), std::set<std::string>{"mine.txt"}) << "nothing in the player's folder";
    EXPECT_EQ(job.dump().find("/proc/self/fd"), std::string::npos) << job.dump();
    gate.close();
  }
}

TEST(PackStageBridge, AFullDiskWithNoStageFolderAnswersTheFlowsOwnText) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  struct Case {
    Flow flow;
    const char* words;  // before the folder's name, then after it
    const char* after;
    const char* english;
    const char* english_after;
  };
  const Case cases[] = {
      {Flow::Import, "导入失败：磁盘空间不够，没能建好暂存文件夹「", "」，请释放磁盘空间后重试",
       "Importing failed: the disk is full, so the staging folder ", " could not be made. Free some disk space and try again."},
      {Flow::Update, "更新失败：磁盘空间不够，没能建好暂存文件夹「", "」，请释放磁盘空间后重试",
       "Updating failed: the disk is full, so the staging folder ", " could not be made. Free some disk space and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flow == Flow::Import ? "a pack import" : "a pack update");
    orvi_test::TempDir tmp;
    const Packs packs = write_packs(tmp);
    auto server = orvi_test::version_fixtures().serve();
    auto env = orvi_test::picker_env(tmp.path(), packs.choice, server->port());
    orvi_test::BindMounts mounts;  // undone before the launcher's folders go
    // The game folder a small file system of its own, whose every inode is taken before the job.
    bool mounted = false;
    orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
      mounted = mounts.tmpfs(data / "minecraft", "256m,nr_inodes=4000");
    });
    ASSERT_TRUE(mounted);
    const stdfs::path game = launcher.data_dir() / "minecraft";
    if (c.flow == Flow::Update) {
      const std::string first = start_import(launcher);
      ASSERT_FALSE(first.empty());
      ASSERT_EQ(orvi_test::wait_for_job(launcher, first, std::chrono::seconds(120))["state"], "succeeded");
      orvi_test::write_file(packs.choice, packs.v2.string());
    }
    stdfs::remove_all(game / ".qorn-tmp");
    stdfs::create_directories(game / "filler");
    for (int i = 0; i < 10000; ++i) {
      const int fd = ::open((game / "filler" / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      if (fd < 0) break;
      ::close(fd);
    }
    ASSERT_NE(::mkdir((game / "probe").c_str(), 0755), 0) << "the disk is full";

    const std::string id = c.flow == Flow::Import ? start_import(launcher) : start_update(launcher);
    ASSERT_FALSE(id.empty());
    const json job = orvi_test::wait_for_job(launcher, id, std::chrono::seconds(120));
    EXPECT_EQ(job["state"], "failed") << job.dump();
    const std::string folder = (game / ".qorn-tmp").string();
    const auto [words, english] = failure_words(job);
    EXPECT_EQ(words, c.words + folder + c.after) << job.dump();
    EXPECT_EQ(english, c.english + folder + c.english_after) << job.dump();
    EXPECT_EQ(job.dump().find("暂存文件夹被换成了"), std::string::npos) << "not the stage-taken text";
    EXPECT_FALSE(stdfs::exists(game / ".qorn-tmp"));
    stdfs::remove_all(game / "filler");
  }
}

// A link or a mount found at the stage folder before a pack update: the update refuses it in both
// languages and puts nothing there (the import's rows are in the stage folder table).
TEST(PackStageBridge, AnUpdateFindingALinkOrAMountAtTheStageFolderRefusesIt) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  for (const bool mount : {false, true}) {
    SCOPED_TRACE(mount ? "a bind mount" : "a link");
    if (mount && !orvi_test::bind_mounts_allowed()) continue;
    orvi_test::TempDir tmp;
    const Packs packs = write_packs(tmp);
    const stdfs::path player = tmp / "PlayerStuff";
    orvi_test::write_file(player / "mine.txt", "mine");
    auto server = orvi_test::version_fixtures().serve();
    orvi_test::RunningLauncher launcher(orvi_test::picker_env(tmp.path(), packs.choice, server->port()));
    const stdfs::path game = launcher.data_dir() / "minecraft";
    const stdfs::path stage = game / ".qorn-tmp";
    const std::string first = start_import(launcher);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(orvi_test::wait_for_job(launcher, first, std::chrono::seconds(120))["state"], "succeeded");
    orvi_test::write_file(packs.choice, packs.v2.string());
    stdfs::remove_all(stage);
    orvi_test::BindMounts mounts;  // undone before the launcher's folders go
    if (mount) ASSERT_TRUE(mounts.mount(player, stage));
    else stdfs::create_directory_symlink(player, stage);

    const std::string id = start_update(launcher);
    ASSERT_FALSE(id.empty());
    const json job = orvi_test::wait_for_job(launcher, id, std::chrono::seconds(120));
    EXPECT_EQ(job["state"], "failed") << job.dump();
    const auto [words, english] = failure_words(job);
    EXPECT_EQ(words, "启动器的暂存文件夹被换成了链接或挂载点，没有往里面放任何东西。把它删掉再试") << job.dump();
    EXPECT_EQ(english, "The launcher's staging folder has been replaced by a link or a mount, and nothing was put into it. "
                       "Remove it and try again.") << job.dump();
    EXPECT_EQ(orvi_test::read_file(game / "instances/Pack/config/a.toml"), "a=1");
    EXPECT_EQ(orvi_test::tree_of(player), std::set<std::string>{"mine.txt"}) << "nothing in the player's folder";
  }
}
