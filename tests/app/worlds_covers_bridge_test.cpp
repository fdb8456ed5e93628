// A world's pictures through the real launcher: a background picked in the (stand-in) image
// chooser, its fit and clearing, and the automatic covers listed, locked and unlocked, each seen
// through the world list and served from its image address.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/image/codec.h"
#include "core/saves/cover.h"
#include "core/saves/world_fixture.h"
#include "support/desktop_stand_ins.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
using json = nlohmann::json;
namespace cover = launcher_core::saves::cover;

namespace {

std::string covers_png(uint32_t w, uint32_t h) {
  launcher_core::image::Image img{w, h, 4, std::vector<uint8_t>(size_t{w} * h * 4, 120), false};
  return launcher_core::image::encode_png(img).value();
}

std::string covers_jpeg() {
  launcher_core::image::Image img{64, 64, 3, std::vector<uint8_t>(64 * 64 * 3, 90), false};
  return launcher_core::image::encode_jpeg(img, 85).value();
}

}  // namespace

TEST(WorldCoversBridge, BackgroundsAndAutomaticCovers) {
  orvi_test::TempDir tools;
  const stdfs::path pick = tools / "pick";
  orvi_test::write_dialog_stand_in(tools / "bin", pick);
  orvi_test::RunningLauncher launcher({{"PATH", (tools / "bin").string() + ":/usr/bin:/bin"}}, [](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1");
    orvi_test::worlds::make_world(dir, "home", "Home");
    const stdfs::path autos = cover::auto_cover_path(dir, "home");
    for (const char* n : {"3000-90.jpg", "2000-100.jpg", "1000-5.jpg", "odd.jpg"}) orvi_test::write_file(autos / n, covers_jpeg());
  });
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";
  const json world = {{"instanceId", "pack"}, {"folder", "home"}};
  auto first_world = [&] { return orvi_test::call(launcher, "worlds_list", {{"instanceId", "pack"}})["worlds"][0]; };

  // Automatic covers: the pick of the newest burst is in effect and shown by the world list.
  json covers = orvi_test::call(launcher, "worlds_auto_covers_list", world);
  ASSERT_EQ(covers.size(), 3u) << covers;
  EXPECT_EQ(covers[0]["file"], "3000-90.jpg");
  EXPECT_EQ(covers[0]["takenAt"], 3000.0);
  EXPECT_EQ(covers[0]["active"], true);
  EXPECT_EQ(covers[1]["active"], false);
  EXPECT_EQ(first_world()["imageKind"], "auto");
  EXPECT_EQ(first_world()["imageUrl"], covers[0]["url"]);
  const auto served = launcher.get(covers[0]["url"].get<std::string>());
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, covers_jpeg());

  for (const char* bad : {"odd.jpg", "../3000-90.jpg", "9-9.jpg"}) {
    json args = world;
    args["file"] = bad;
    EXPECT_EQ(orvi_test::call(launcher, "worlds_auto_cover_lock", args, 400)["code"], "background.none") << bad;
  }

  // A background: closing the chooser changes nothing; a GIF is refused; a PNG is copied.
  EXPECT_EQ(orvi_test::call(launcher, "worlds_background_pick", world), false);
  EXPECT_FALSE(stdfs::exists(cover::cover_index_path(dir)));
  orvi_test::write_file(tools / "pic.gif", "GIF89a0000000000");
  orvi_test::write_file(pick, (tools / "pic.gif").string() + "\n");
  EXPECT_EQ(orvi_test::call(launcher, "worlds_background_pick", world, 400)["code"], "background.unsupported");
  orvi_test::write_file(tools / "pic.jpg", covers_png(400, 200));
  orvi_test::write_file(pick, (tools / "pic.jpg").string() + "\n");
  EXPECT_EQ(orvi_test::call(launcher, "worlds_background_pick", world), true);
  json shown = first_world();
  EXPECT_EQ(shown["imageKind"], "custom");
  EXPECT_EQ(shown["imageFit"], "contain");  // the picture is see-through
  EXPECT_EQ(launcher.get(shown["imageUrl"].get<std::string>()).body, covers_png(400, 200));
  json fit = world;
  fit["fit"] = "cover";
  orvi_test::call(launcher, "worlds_background_fit", fit);
  EXPECT_EQ(first_world()["imageFit"], "cover");

  // Locking a cover drops the background; unlocking goes back to the automatic pick.
  json lock = world;
  lock["file"] = "1000-5.jpg";
  orvi_test::call(launcher, "worlds_auto_cover_lock", lock);
  EXPECT_EQ(orvi_test::call(launcher, "worlds_background_fit", fit, 400)["code"], "background.none");
  covers = orvi_test::call(launcher, "worlds_auto_covers_list", world);
  EXPECT_EQ(covers[2]["locked"], true);
  EXPECT_EQ(covers[2]["active"], true);
  EXPECT_EQ(covers[0]["active"], false);
  EXPECT_EQ(first_world()["imageUrl"], covers[2]["url"]);
  EXPECT_EQ(launcher.get(covers[2]["url"].get<std::string>()).body, covers_jpeg());  // the locked one, served
  EXPECT_TRUE(stdfs::is_empty(cover::custom_dir(dir)));
  orvi_test::call(launcher, "worlds_auto_cover_unlock", world);
  EXPECT_EQ(orvi_test::call(launcher, "worlds_auto_covers_list", world)[0]["active"], true);
  orvi_test::call(launcher, "worlds_background_clear", world);

  json missing = {{"instanceId", "pack"}, {"folder", "nope"}};
  EXPECT_EQ(orvi_test::call(launcher, "worlds_background_pick", missing, 400)["code"], "world.not_found");
  EXPECT_EQ(orvi_test::call(launcher, "worlds_auto_covers_list", missing, 400)["code"], "world.not_found");
}
