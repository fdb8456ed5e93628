#include "support/stage_flows.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"
#include "support/zip_files.h"

namespace orvi_test {

using nlohmann::json;

namespace {

// The CurseForge file record of the map "Sky Island" (project 17001) whose zip is `bytes`.
json sky_island_file(const std::string& bytes) {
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
      if (!listed.is_array() || listed.size() != 1) {
        ADD_FAILURE() << listed.dump();
        return {};
      }
      started = call(launcher, "foreign_import", {{"id", listed[0]["id"]}});
      break;
    }
    case StageFlow::MapInstall:
      started = call(launcher, "maps_install", {{"instanceId", "one"}, {"projectId", "17001"}, {"title", "Sky Island"}});
      break;
  }
  if (!started.is_string()) {
    ADD_FAILURE() << started.dump();
    return {};
  }
  return started.get<std::string>();
}

}  // namespace orvi_test
