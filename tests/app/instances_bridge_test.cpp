// The instance commands in the real program: a portable launcher whose game directory already
// holds instances (one of them in the older layout), called over its browser bridge like the
// page does, including the image scheme's paths.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/image/codec.h"
#include "support/english_text.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::read_file;
using orvi_test::write_file;
using namespace std::chrono_literals;

namespace {

// The name and `extra` are pasted into the JSON unescaped, so neither may hold a bare quote that
// breaks it, and `extra` has to start with a comma to follow `createdAt`. std::to_string writes a
// double in fixed notation, so 2e12 becomes 2000000000000.000000, still a valid JSON number.
std::string record(const std::string& name, double created, const std::string& extra = "") {
  return R"({"format":2,"name":")" + name + R"(","gameVersion":"1.20.1","createdAt":)" + std::to_string(created) + extra + "}";
}

// The pixel buffer must hold width * height * channels bytes, here 320 * 160 * 4 = 204800; change
// the three sizes and the count together. The width has to stay above 128 for the thumbnail check
// to show a reduction.
std::string cover_png() {
  launcher_core::image::Image img;
  img.width = 320, img.height = 160, img.channels = 4;
  img.pixels.assign(320 * 160 * 4, 255);
  return launcher_core::image::encode_png(img).value();
}

using orvi_test::call;

}  // namespace

// The steps build on one another: the notes written midway add a file that the storage scan at the
// end counts, and the copy is deleted before that scan so that its bytes stay out of the sum.
TEST(InstancesBridge, InstanceCommandsAndTheImageSchemeInTheRunningProgram) {
  const std::string png = cover_png();
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path game = data / "minecraft";
    // The creation times fix the order expected from the list: 2e12 here puts "pack" before "Old"
    // with 1e12, whereas a plain byte-wise sort of the ids would put "Old" first.
    write_file(game / "instances/pack/Orvi/instance.json", record("Pack", 2e12));
    write_file(game / "instances/pack/mods/a.jar", "jar");
    write_file(game / "instances/pack/Orvi/covers/custom/instance-5.png", png);
    // `file` must match the name of the image written above, which the cover URL is later expected
    // to serve.
    write_file(game / "instances/pack/Orvi/covers/custom.json", R"({"instance":{"file":"instance-5.png","fit":"cover"}})");
    // An instance of the older layout, moved into instances/ by the setup step.
    write_file(game / "versions/Old/Pelvander/instance.json", record("Old", 1e12));
    write_file(game / "versions/Old/Old.jar", "jar");
  });
  const stdfs::path game = launcher.data_dir() / "minecraft";

  auto info = call(launcher, "game_dir_info", json::object());
  // The whole object is compared, so an added field fails here too.
  EXPECT_EQ(info, json({{"path", game.string()}, {"locked", false}}));

  auto rows = call(launcher, "instances_list", json::object());
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  EXPECT_EQ(rows[0]["id"], "pack");
  EXPECT_EQ(rows[1]["id"], "Old");
  // The move does not bring the jar along into the instance's folder, which is why the scan below
  // counts only the record for "Old".
  EXPECT_FALSE(stdfs::exists(game / "instances/Old/Old.jar"));
  const std::string url = rows[0]["coverUrl"];
  ASSERT_TRUE(url.starts_with("/qorn-image/")) << url;

  auto whole = launcher.get(url);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.content_type, "image/png");
  // Without a width the stored file comes back byte for byte, not encoded again.
  EXPECT_EQ(whole.body, png);
  auto thumb = launcher.get(url + "?w=100");
  EXPECT_EQ(thumb.status, 200);
  EXPECT_EQ(thumb.content_type, "image/jpeg");
  // The width asked for is not used literally: 100 yields an image 128 pixels wide, as a JPEG
  // although the source is a PNG.
  EXPECT_EQ(launcher_core::image::read_dimensions(thumb.body, launcher_core::image::Format::Jpeg).value().width, 128u);
  EXPECT_EQ(launcher.get("/qorn-image/00000000000040008000000000000000").status, 404);
  // This file does exist, so the 404 shows that a path is not accepted in place of an image id.
  EXPECT_EQ(launcher.get("/qorn-image/" + game.string() + "/instances/pack/Orvi/instance.json").status, 404);

  // The call answers with the text after its line ends are normalized, "\r\n" becoming "\n"; the
  // read that follows must give the same three characters.
  EXPECT_EQ(call(launcher, "instances_notes_set", {{"instanceId", "pack"}, {"content", "a\r\nb"}}), "a\nb");
  EXPECT_EQ(call(launcher, "instances_notes_get", {{"instanceId", "pack"}}), "a\nb");
  auto view = call(launcher, "instances_settings_get", {{"instanceId", "pack"}});
  for (const char* key : {"name", "overrides", "requiredJava", "autoJavaId"}) EXPECT_TRUE(view.contains(key)) << key;
  // An exact count: adding or removing an override means changing this number.
  EXPECT_EQ(view["overrides"].size(), 9u);
  auto missing = call(launcher, "instances_notes_get", {{"instanceId", "nope"}}, 400);
  EXPECT_EQ(missing["code"], "instance.not_found");

  auto started = call(launcher, "instances_copy", {{"instanceId", "pack"}, {"name", "Pack"}, {"includeWorlds", true}});
  // The folder is "pack" and the requested name "Pack", yet the copy gets a number, even where the
  // file system would keep the two spellings apart.
  EXPECT_EQ(started["instanceId"], "Pack (2)");
  const json job = orvi_test::wait_for_job(launcher, started["jobId"].get<std::string>());
  // Stops here on a null job, since looking up a key in a const null json throws.
  ASSERT_FALSE(job.is_null());
  EXPECT_EQ(job["state"], "succeeded");
  EXPECT_EQ(read_file(game / "instances/Pack (2)/mods/a.jar"), "jar");

  call(launcher, "instances_delete", {{"instanceId", "Pack (2)"}});
  EXPECT_FALSE(stdfs::exists(game / "instances/Pack (2)"));
  // Deleting goes through the desktop trash under the launcher's own test home, where the info
  // file carries the instance's id.
  EXPECT_TRUE(stdfs::exists(launcher.home() / "data/Trash/info/Pack (2).trashinfo"));

  auto report = call(launcher, "storage_scan", json::object());
  // The sum is exact, so each file in the two instances has to be listed, including notes.md,
  // created by the notes call above. The cover counts with its full PNG size; the trashed copy
  // does not count.
  EXPECT_EQ(report["instancesBytes"].get<double>(), static_cast<double>(stdfs::file_size(game / "instances/pack/mods/a.jar") +
                                                                        png.size() +
                                                                        stdfs::file_size(game / "instances/pack/Orvi/instance.json") +
                                                                        stdfs::file_size(game / "instances/pack/Orvi/covers/custom.json") +
                                                                        stdfs::file_size(game / "instances/pack/Orvi/notes.md") +
                                                                        stdfs::file_size(game / "instances/Old/Orvi/instance.json")));
}

// A copy leaves links out (it never copies or follows one) and says so at its end, in both
// languages: with the worlds, a `saves` linked elsewhere means a copy without worlds; other links
// are named by their paths. Without the worlds, `saves` is not looked at at all.
TEST(InstancesBridge, ACopyTellsTheLinksItLeftOutAndThatTheWorldsWentWithALinkedSaves) {
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path game = data / "minecraft";
    write_file(game / "instances/linked/Orvi/instance.json", record("Linked", 2e12));
    write_file(game / "instances/linked/mods/a.jar", "jar");
    write_file(game / "instances/linked/config/own.toml", "own");
    write_file(data / "elsewhere/saves/World/level.dat", "level");
    write_file(data / "elsewhere/shared.toml", "shared");
    stdfs::create_directory_symlink(data / "elsewhere/saves", game / "instances/linked/saves");
    stdfs::create_symlink(data / "elsewhere/shared.toml", game / "instances/linked/config/shared.toml");
  });
  const stdfs::path game = launcher.data_dir() / "minecraft";
  // The order matters: both cases copy under the same name and the first copy stays in place, so
  // the second gets "(3)". `words` is the entire Chinese message, while `english` lists sentences
  // that must each occur somewhere in the translation.
  const struct {
    bool worlds;
    const char* id;
    const char* words;
    std::vector<std::string> english;
  } cases[] = {
      {true, "Linked (2)",
       "存档文件夹 saves 是指向别处的链接，链接不复制：这份副本里没有存档；这些是指向别处的链接，链接不复制，副本里没有它们：config/shared.toml",
       {"The worlds folder saves is a link to elsewhere, and links are not copied: this copy has no worlds",
        "These are links to elsewhere, and links are not copied; the copy does not have them: config/shared.toml"}},
      {false, "Linked (3)", "这些是指向别处的链接，链接不复制，副本里没有它们：config/shared.toml",
       {"These are links to elsewhere, and links are not copied; the copy does not have them: config/shared.toml"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto started = call(launcher, "instances_copy", {{"instanceId", "linked"}, {"name", "Linked"}, {"includeWorlds", c.worlds}});
    ASSERT_EQ(started["instanceId"], c.id) << started.dump();
    const json job = orvi_test::wait_for_job(launcher, started["jobId"].get<std::string>());
    ASSERT_FALSE(job.is_null());
    EXPECT_EQ(job["state"], "succeeded") << job.dump();
    EXPECT_EQ(read_file(game / "instances" / c.id / "mods/a.jar"), "jar");
    // symlink_status looks at the entry itself; a plain exists() would follow a link and miss a
    // copied one whose target is gone.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(game / "instances" / c.id / "saves")));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(game / "instances" / c.id / "config/shared.toml")));
    // Full equality also proves the second case silent about `saves`, which is still a link in the
    // source.
    EXPECT_EQ(job["progress"]["message"], c.words) << job.dump();
    const json& text = job["progress"]["messageText"];
    ASSERT_TRUE(text.is_object()) << job.dump();
    const std::string english = orvi_test::english_text(
        launcher_core::json::from_value<launcher_core::LocalText>(text).value(), c.words);
    for (const auto& sentence : c.english) EXPECT_NE(english.find(sentence), std::string::npos) << english;
    // Catches a part left untranslated, which the search for single sentences would let through.
    EXPECT_FALSE(orvi_test::has_chinese(english)) << english;
  }
  // Checked after both copies: the worlds behind the link must still be there with their content.
  EXPECT_EQ(read_file(launcher.data_dir() / "elsewhere/saves/World/level.dat"), "level");
}
