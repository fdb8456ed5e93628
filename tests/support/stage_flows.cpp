/*
 * Starts the jobs that work in a launcher's stage folder and disturbs that folder while they run.
 * A flow's material comes first: add_sky_island fills the map fakes, and add_pack_pick writes a
 * pack and the environment in which the dialog picks it. start_stage_flow then sends the flow's
 * commands and returns the job id without waiting for the job. Meanwhile a SwapLoop swaps folders
 * from its own thread, and its count tells a test whether any swap happened.
 */
#include "support/stage_flows.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>

#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "support/desktop_stand_ins.h"
#include "support/pack_files.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"
#include "support/zip_files.h"

namespace orvi_test {

using nlohmann::json;

namespace {

// The CurseForge file record of the map "Sky Island" (project 17001) whose zip is `bytes`.
json sky_island_file(const std::string& bytes) {
  // Length and SHA-1 are computed from the bytes, so the record always agrees with the zip served
  // beside it.
  return {{"id", 170010}, {"modId", 17001}, {"fileName", "map.zip"}, {"releaseType", 1}, {"fileLength", bytes.size()},
          {"gameVersions", {kModernId}},
          {"hashes", json::array({{{"value", sha1_hex_of(bytes)}, {"algo", 1}}})}};
}

}  // namespace

void add_sky_island(FakeCurseForgeApi& cf) {
  cf.add_mod({{"id", 17001}, {"name", "Sky Island"}, {"classId", 17}});
  const std::string map = zip_bytes({{"Sky Island/level.dat", "nbt"}});
  cf.add_file(sky_island_file(map), map);
}

std::string start_stage_flow(RunningLauncher& launcher, StageFlow flow) {
  // The start's own passes over the planted instance (its worlds' tidy, the recovery of cut-off
  // changes) hold its folder's turn for a moment, and a flow that meets it is refused as busy (on
  // a loaded machine the moment grows): they have all run once the recovery answers.
  (void)call(launcher, "content_recovered", json::object());
  // Copy, switch and pack import answer an object holding "jobId"; the foreign import and the map
  // install answer the id itself. An answer of another shape is kept as it is, for the check after
  // the switch to report.
  json started;
  switch (flow) {
    case StageFlow::Copy:
      started = call(launcher, "instances_copy", {{"instanceId", "one"}, {"name", "Two"}, {"includeWorlds", true}});
      if (started.is_object()) started = started["jobId"];
      break;
    case StageFlow::SwitchAsCopy: {
      const json choice = call(launcher, "instances_upgrade_preview",
                               {{"instanceId", "one"}, {"gameVersion", kModernId},
                                {"loader", {{"kind", "fabric"}, {"version", "0.15.0"}}}, {"requestId", "r1"}});
      if (!choice.contains("token")) {
        ADD_FAILURE() << choice.dump();
        return {};
      }
      const json options = {{"mode", "clone"}, {"cloneName", nullptr}, {"includeWorlds", false},
                            {"updateMods", true}, {"disableIncompatible", true}};
      started = call(launcher, "instances_upgrade_start", {{"token", choice["token"]}, {"options", options}});
      if (started.is_object()) started = started["jobId"];
      break;
    }
    case StageFlow::ForeignImport: {
      const std::filesystem::path theirs = launcher.home() / "data/PrismLauncher/instances/Theirs";
      const json components = {{"formatVersion", 1}, {"components", {{{"uid", "net.minecraft"}, {"version", kModernId}}}}};
      write_file(theirs / "instance.cfg", "[General]\nname=Their Pack\n");
      write_file(theirs / "mmc-pack.json", components.dump());
      write_file(theirs / ".minecraft/saves/World/level.dat", "their level");
      const json listed = call(launcher, "foreign_list", json::object());
      // The import takes listed[0], so exactly one instance must be listed for it to be the one
      // planted above.
      if (!listed.is_array() || listed.size() != 1) {
        ADD_FAILURE() << listed.dump();
        return {};
      }
      started = call(launcher, "foreign_import", {{"id", listed[0]["id"]}});
      break;
    }
    case StageFlow::PackImport: {
      const json choice = call(launcher, "modpack_pick", json::object());
      if (!choice.contains("token")) {
        ADD_FAILURE() << choice.dump();
        return {};
      }
      started = call(launcher, "modpack_import", {{"token", choice["token"]}, {"name", nullptr}});
      if (started.is_object()) started = started["jobId"];
      break;
    }
    case StageFlow::MapInstall:
      started = call(launcher, "maps_install", {{"instanceId", "one"}, {"projectId", "17001"}, {"title", "Sky Island"}});
      break;
  }
  // An object without "jobId" has become null by now, so it fails here too.
  if (!started.is_string()) {
    ADD_FAILURE() << started.dump();
    return {};
  }
  return started.get<std::string>();
}

void add_pack_pick(RunningLauncher::Env& env, const std::filesystem::path& tmp, int files) {
  const auto pack = tmp / "Prism Pack.zip";
  const json components = {{"formatVersion", 1}, {"components", {{{"uid", "net.minecraft"}, {"version", kModernId}}}}};
  std::vector<PackEntry> entries{{"Pack/mmc-pack.json", components.dump()}, {"Pack/instance.cfg", "name=Prism Pack\n"}};
  for (int i = 0; i < files; ++i) {
    char name[16];
    // With i = 7 the name is "c0007", which is also the file's content, so a test can tell from
    // the content which file it holds.
    std::snprintf(name, sizeof name, "c%04d", i);
    entries.push_back({std::string("Pack/.minecraft/config/sub/") + name + ".txt", name});
  }
  write_pack(pack, entries);
  std::filesystem::create_directories(tmp / "tools");
  write_file(tmp / "pick", pack.string() + "\n");
  write_dialog_stand_in(tmp / "tools", tmp / "pick");
  env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
}

// The thread runs as soon as it is made. thread_ is the last member declared, so the paths, the
// time limit and the counter are ready before run reads them.
SwapLoop::SwapLoop(std::filesystem::path stage, std::filesystem::path to, std::chrono::milliseconds within)
    : stage_(std::move(stage)), to_(std::move(to)), within_(within), thread_([this](const std::stop_token& s) { run(s); }) {}

SwapLoop::~SwapLoop() { stop(); }

// A second call finds nothing to join and returns the same count, so a test may stop early and
// leave the destructor to call it again.
size_t SwapLoop::stop() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  return swaps_.load();
}

void SwapLoop::run(const std::stop_token& stop) {
  namespace stdfs = std::filesystem;
  const auto until = std::chrono::steady_clock::now() + within_;
  // The stop request is looked at only between turns, so a stop never falls between a swap and its
  // swap back.
  for (size_t turn = 0; !stop.stop_requested() && std::chrono::steady_clock::now() < until; ++turn) {
    std::vector<stdfs::path> folders;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(stage_, ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
      // An error code apart from the walk's: an entry that the job removes meanwhile is passed
      // over without ending the walk. The link test comes first because is_directory follows
      // links.
      std::error_code kind;
      if (!it->is_symlink(kind) && it->is_directory(kind)) folders.push_back(it->path());
    }
    if (folders.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // The list is made anew each turn, as the job adds and removes folders. With three folders,
    // turn 7 takes index 1.
    const stdfs::path dir = folders[turn % folders.size()];
    // Beside the stage, not in it: the link's name while the folder is away, the folder's after.
    const stdfs::path link = stage_.parent_path() / (".swap-" + std::to_string(turn));
    stdfs::create_directory_symlink(to_, link, ec);
    if (ec) continue;
    // The exchange needs both names to exist and leaves no moment without an entry at the folder's
    // path. If the job has already removed the folder, it fails and only the unused link is
    // cleared.
    if (::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) != 0) {
      stdfs::remove(link, ec);
      continue;
    }
    ++swaps_;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    // If the swap back fails, the link's name still holds the real folder, so it is removed only
    // after a success.
    if (::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) == 0) stdfs::remove(link, ec);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace orvi_test
