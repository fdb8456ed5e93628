// The version switch's commands through the real launcher: a pre-check of a vanilla target (no
// platform is asked) lists every mod as incompatible and keeps its plan under a token; an
// unchanged target is refused; a discarded or used token has expired; cancelling an unknown
// request id is no error.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

// The directory name is the instanceId the requests send, and the recorded 1.20.1 with fabric
// 0.15.0 is what the unchanged request has to repeat exactly.
void write_upgrade_instance(const stdfs::path& data) {
  const stdfs::path dir = data / "minecraft/instances/pack";
  orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.0"});
  orvi_test::write_file(dir / "mods/Alpha.jar", "alpha");
  // The suffix puts this mod under "disabled" instead of "incompatible", so two files in mods give
  // counts of 1 and 1 and a list of 2.
  orvi_test::write_file(dir / "mods/beta.jar.disabled", "beta");
  // One file inside a world folder is what hasWorlds rests on.
  orvi_test::write_file(dir / "saves/World/level.dat", "w");
}

}  // namespace

TEST(UpgradeBridge, PreviewTokensAndRefusals) {
  orvi_test::RunningLauncher launcher({}, write_upgrade_instance);
  json choice = call(launcher, "instances_upgrade_preview",
                     {{"instanceId", "pack"}, {"gameVersion", "1.20.4"}, {"loader", nullptr}, {"requestId", "r1"}});
  // Stops here on an error reply, because reading a missing token as a string would throw and hide
  // the dumped answer.
  ASSERT_TRUE(choice.contains("token")) << choice.dump();
  EXPECT_EQ(choice["token"].get<std::string>().size(), 32u);
  const json& preview = choice["preview"];
  EXPECT_EQ(preview["targetLoader"], nullptr);
  EXPECT_EQ(preview["hasWorlds"], true);
  EXPECT_EQ(preview["counts"]["incompatible"], 1);
  EXPECT_EQ(preview["counts"]["disabled"], 1);
  // Must be fatal: preview is const, and indexing a const array past its end is undefined.
  ASSERT_EQ(preview["mods"].size(), 2u) << preview.dump();
  EXPECT_EQ(preview["mods"][0]["fileName"], "Alpha.jar");
  EXPECT_EQ(preview["mods"][0]["status"], "incompatible");

  // Version and loader both match the record; the first request differed in both.
  json unchanged = call(launcher, "instances_upgrade_preview",
                        {{"instanceId", "pack"}, {"gameVersion", "1.20.1"},
                         {"loader", {{"kind", "fabric"}, {"version", "0.15.0"}}}},
                        400);
  EXPECT_NE(unchanged.dump().find("upgrade.unchanged"), std::string::npos) << unchanged.dump();
  json missing = call(launcher, "instances_upgrade_preview",
                      {{"instanceId", "nope"}, {"gameVersion", "1.20.4"}, {"loader", nullptr}}, 400);
  EXPECT_NE(missing.dump().find("instance.not_found"), std::string::npos) << missing.dump();

  call(launcher, "instances_upgrade_cancel_preview", {{"requestId", "never"}});
  const json options = {{"mode", "inPlace"}, {"includeWorlds", false}, {"updateMods", true}, {"disableIncompatible", true}};
  // The options sent next are well formed, so the refusal that follows comes from the discarded
  // token alone.
  call(launcher, "instances_upgrade_discard", {{"token", choice["token"]}});
  json expired = call(launcher, "instances_upgrade_start", {{"token", choice["token"]}, {"options", options}}, 400);
  EXPECT_NE(expired.dump().find("upgrade.expired"), std::string::npos) << expired.dump();
  // Token "x" was never issued, yet the error must not be upgrade.expired: the malformed options,
  // with "InPlace" in the wrong case, have to be refused before the token is looked up.
  json bad = call(launcher, "instances_upgrade_start",
                  {{"token", "x"}, {"options", {{"mode", "InPlace"}, {"includeWorlds", false}}}}, 400);
  EXPECT_EQ(bad.dump().find("upgrade.expired"), std::string::npos) << bad.dump();
}
