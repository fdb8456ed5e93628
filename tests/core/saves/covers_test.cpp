// World covers: automatic cover names, their listing and the rule choosing the one shown, a world's
// background and its lock in custom.json (the other members kept), the world list's picture order,
// and one capture run against a frame handed in as the game window's.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include "base/clock.h"
#include "core/image/codec.h"
#include "core/saves/auto_capture.h"
#include "core/saves/world_covers.h"
#include "core/saves/world_fixture.h"
#include "core/saves/world_list.h"
#include "support/temp_dir.h"

namespace {

namespace cover = launcher_core::saves::cover;
namespace stdfs = std::filesystem;
namespace wc = launcher_platform::window_capture;

// The side lengths are what callers care about, so every byte of the four channels is 255.
// size_t{w} widens the product before it is computed, so the buffer length cannot wrap in 32 bits.
std::string png_of(uint32_t w, uint32_t h) {
  launcher_core::image::Image img{w, h, 4, std::vector<uint8_t>(size_t{w} * h * 4, 255), false};
  return launcher_core::image::encode_png(img).value();
}

// Keeps the order of the list, so comparing the result with a vector checks the sorting as well as
// the set of files.
std::vector<std::string> names_of(const std::vector<cover::AutoCover>& covers) {
  std::vector<std::string> out;
  for (const auto& c : covers) out.push_back(c.path.filename().string());
  return out;
}

// Splits milliseconds into the whole seconds and microseconds that utimes wants: 1,500 ms becomes
// 1 s and 500,000 us. The return type has to stay void because ASSERT_EQ returns from the function
// it stands in; a failure here is recorded but does not stop the calling test by itself.
void set_mtime(const stdfs::path& p, uint64_t unix_ms) {
  struct timeval tv[2];
  // utimes reads the access time from the first entry and the modification time from the second;
  // both get the same value.
  for (auto& t : tv) {
    t.tv_sec = static_cast<time_t>(unix_ms / 1000);
    t.tv_usec = static_cast<suseconds_t>((unix_ms % 1000) * 1000);
  }
  ASSERT_EQ(::utimes(p.c_str(), tv), 0);
}

}  // namespace

TEST(WorldCovers, AutoCoverNamesListAndPick) {
  EXPECT_EQ(cover::world_cover_key("New World").size(), 16u);
  // Folder names that differ only in case are separate worlds, so their keys must differ too.
  EXPECT_NE(cover::world_cover_key("a"), cover::world_cover_key("A"));
  // The name is two numbers joined by a dash and ending in a lower-case .jpg. A leading plus on a
  // number is accepted. The first number may fill 64 bits, while the second stops at 4294967295,
  // so 4294967296 makes the whole name invalid.
  struct Case {
    const char* name;
    bool parses;
  } cases[] = {{"1-2.jpg", true},  {"+1-+2.jpg", true},          {"1-2.JPG", false}, {"x-1.jpg", false},
               {".jpg", false},    {"12.jpg", false},            {"1-2.png", false}, {"1-4294967296.jpg", false},
               {"18446744073709551615-4294967295.jpg", true}};
  for (const auto& c : cases) EXPECT_EQ(cover::parse_auto_cover_name(c.name).has_value(), c.parses) << c.name;

  orvi_test::TempDir tmp;
  // Three valid covers among three names the parser refuses; the refused ones must be skipped
  // without failing the listing.
  for (const char* n : {"2000000-50.jpg", "1500000-200.jpg", "1000000-900.jpg", "x-1.jpg", "1-2.JPG", ".jpg"})
    orvi_test::write_file(tmp / n, "j");
  const auto listed = cover::list_auto_covers(tmp.path());
  // Newest first by the time in the name; the scores 50, 200 and 900 play no part in this order.
  EXPECT_EQ(names_of(listed), (std::vector<std::string>{"2000000-50.jpg", "1500000-200.jpg", "1000000-900.jpg"}));
  // The newest cover is at 2,000,000, so candidates reach back 900,000 ms to 1,100,000. That rules
  // out the 900-point cover at 1,000,000. The best remaining score is 200, and the newest cover's
  // 50 is under 60 % of it, so the 200-point cover wins.
  EXPECT_EQ(cover::pick_auto_cover(listed)->path.filename(), "1500000-200.jpg");
  EXPECT_TRUE(cover::list_auto_covers(tmp / "missing").empty());
  EXPECT_FALSE(cover::pick_auto_cover({}).has_value());

  // Turns (time, score) rows into covers and returns the time of the chosen one. Rows are written
  // newest first, the order list_auto_covers gives, and there must be at least one because the
  // optional result is dereferenced unchecked.
  auto pick = [](std::vector<std::pair<uint64_t, uint32_t>> rows) {
    std::vector<cover::AutoCover> covers;
    for (auto [t, s] : rows) covers.push_back({std::to_string(t) + "-" + std::to_string(s) + ".jpg", t, s});
    return cover::pick_auto_cover(covers)->taken_at;
  };
  EXPECT_EQ(pick({{2000000, 150}, {1999000, 200}}), 2000000u);  // 150 is 75 % of the best
  // 50 is half of the best score, below the 60 % a newer cover needs, so the older one is taken.
  EXPECT_EQ(pick({{2000000, 50}, {1999000, 100}}), 1999000u);
  // Exactly 60 % is enough for the newest to stay.
  EXPECT_EQ(pick({{2000000, 60}, {1999000, 100}}), 2000000u);
  EXPECT_EQ(pick({{2000000, 10}, {1100000, 100}}), 1100000u);   // exactly 15 minutes older: a candidate
  EXPECT_EQ(pick({{2000000, 10}, {1099999, 100}}), 2000000u);   // older: never
  // With a best score of zero the newest still qualifies, since 0 reaches 60 % of 0.
  EXPECT_EQ(pick({{2000000, 0}, {1999000, 0}}), 2000000u);
}

// A picked background whose index cannot be saved leaves no copy behind: the covers folder is a
// read-only mount (root writes anywhere else), the custom folder inside it a writable one.
TEST(WorldCovers, ABackgroundWhoseIndexCannotBeSavedLeavesNoPicture) {
  orvi_test::TempDir tmp;
  const stdfs::path inst = tmp / "inst";
  const stdfs::path covers = cover::covers_dir(inst);
  const stdfs::path custom = cover::custom_dir(inst);
  // Both folders must exist before the mounts: a mount needs an existing target, and nothing can
  // be created in the covers folder once it is read-only.
  stdfs::create_directories(custom);
  stdfs::create_directories(tmp / "writable");
  orvi_test::write_file(tmp / "wide.png", png_of(1000, 800));
  // Undoes the mounts on every way out, including a failed ASSERT or a skip. It goes backwards
  // because the custom mount lies inside the covers mount. Being declared after tmp, it is
  // destroyed before tmp, so the mounts are gone by the time the temporary folder is cleaned up.
  struct Mounts {
    std::vector<stdfs::path> at;
    ~Mounts() {
      for (auto it = at.rbegin(); it != at.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    }
  } mounts;
  // Binding the folder onto itself makes it a mount of its own, whose flags can then change
  // without touching the rest of the file system. Without the privilege to mount, the test is
  // skipped.
  if (::mount(covers.c_str(), covers.c_str(), nullptr, MS_BIND, nullptr) != 0) GTEST_SKIP() << "no bind mounts here";
  mounts.at.push_back(covers);
  // Read-only takes a second call, because Linux ignores that flag when a bind mount is first
  // made.
  ASSERT_EQ(::mount(nullptr, covers.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
  ASSERT_EQ(::mount((tmp / "writable").c_str(), custom.c_str(), nullptr, MS_BIND, nullptr), 0);
  mounts.at.push_back(custom);

  auto set = cover::set_world_background(inst, "home", tmp / "wide.png", 10);
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().kind, cover::CoverError::Kind::Save);
  // This folder is the source of the custom mount, so a picture stored through the custom path
  // would show up here.
  EXPECT_TRUE(stdfs::is_empty(tmp / "writable"));
}

TEST(WorldCovers, BackgroundAndLockKeepTheOtherMembers) {
  orvi_test::TempDir tmp;
  const stdfs::path inst = tmp.path();
  orvi_test::worlds::make_world(inst, "home");
  // The seeded instance background and the lock of another world belong to nobody this test edits;
  // they must survive the rewrites of the index below.
  orvi_test::write_file(cover::cover_index_path(inst),
                        R"({"instance":{"file":"instance-1.png","fit":"cover"},"locked_auto":{"other":"1-1.jpg"}})");
  orvi_test::write_file(tmp / "wide.jpg", png_of(1000, 800));  // PNG data under a jpg name
  orvi_test::write_file(tmp / "tall.png", png_of(999, 800));

  // At a height of 800 one pixel of width decides the fit: 1000 gives a ratio of 1.25 and Cover,
  // 999 falls just under it and gives Contain.
  ASSERT_EQ(cover::set_world_background(inst, "home", tmp / "wide.jpg", 10).value(), cover::ImageFit::Cover);
  // The stored name is the world's key, the number passed to the call and an extension taken from
  // the bytes, hence png for a picture picked as wide.jpg.
  const std::string first = cover::world_cover_key("home") + "-10.png";
  EXPECT_TRUE(stdfs::exists(cover::custom_dir(inst) / first));
  // A second pick replaces the picture and takes its own fit.
  ASSERT_EQ(cover::set_world_background(inst, "home", tmp / "tall.png", 20).value(), cover::ImageFit::Contain);
  EXPECT_FALSE(stdfs::exists(cover::custom_dir(inst) / first));
  auto index = cover::load_cover_index(inst).value();
  EXPECT_EQ(index.worlds.at("home").file, cover::world_cover_key("home") + "-20.png");
  EXPECT_EQ(index.locked_auto.at("other"), "1-1.jpg");
  ASSERT_TRUE(index.instance.has_value());

  EXPECT_TRUE(cover::set_world_background_fit(inst, "home", cover::ImageFit::Cover).value());
  // A world without a background is reported as false, not as an error.
  EXPECT_FALSE(cover::set_world_background_fit(inst, "nope", cover::ImageFit::Cover).value());

  // Locking an automatic cover drops the background; a name that is no cover is refused.
  const stdfs::path autos = cover::auto_cover_path(inst, "home");
  orvi_test::write_file(autos / "5-9.jpg", "j");
  orvi_test::write_file(autos / "notes.jpg", "j");
  // In turn: a name of the wrong form, a path leading out of the folder, an absolute path (which
  // would replace the folder when joined with /), a well-formed name with no file behind it, and
  // an empty name.
  for (const char* bad : {"notes.jpg", "../5-9.jpg", "/5-9.jpg", "7-1.jpg", ""})
    EXPECT_EQ(cover::lock_auto_cover(inst, "home", bad).error().kind, cover::AutoCoverLockError::Kind::NotACover) << bad;
  ASSERT_TRUE(cover::lock_auto_cover(inst, "home", "5-9.jpg").ok());
  index = cover::load_cover_index(inst).value();
  EXPECT_EQ(index.worlds.count("home"), 0u);
  EXPECT_TRUE(stdfs::is_empty(cover::custom_dir(inst)));
  EXPECT_EQ(cover::locked_auto_cover_path(cover::load_cover_index_or_default(inst), "home"), autos / "5-9.jpg");

  orvi_test::write_file(autos / "9-1.jpg", "j");
  // Newest first, so row 0 is 9-1.jpg and row 1 the locked 5-9.jpg. The lock makes the older cover
  // the active one.
  auto rows = cover::list_world_auto_covers(inst, "home");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].active || rows[0].locked);
  EXPECT_TRUE(rows[1].active && rows[1].locked);

  EXPECT_TRUE(cover::unlock_auto_cover(inst, "home").value());
  // Unlocking again changes nothing and says so with false instead of an error.
  EXPECT_FALSE(cover::unlock_auto_cover(inst, "home").value());
  rows = cover::list_world_auto_covers(inst, "home");
  EXPECT_FALSE(rows[0].active);  // 1 is below 60 % of 9
  EXPECT_TRUE(rows[1].active && !rows[1].locked);
  // Succeeds although locking has already removed the background.
  EXPECT_TRUE(cover::clear_world_background(inst, "home").ok());

  // An unreadable index: changes fail with LoadIndex, listing reads as unlocked.
  orvi_test::write_file(cover::cover_index_path(inst), "{");
  EXPECT_EQ(cover::unlock_auto_cover(inst, "home").error().kind, cover::CoverError::Kind::LoadIndex);
  EXPECT_EQ(cover::list_world_auto_covers(inst, "home").size(), 2u);
  // The failed change must leave the broken file byte for byte as it was, not replace it with a
  // fresh index.
  EXPECT_EQ(orvi_test::read_file(cover::cover_index_path(inst)), "{");
}

TEST(WorldCovers, PickedPicturesAreChecked) {
  orvi_test::TempDir tmp;
  // The type comes from the content, so GIF data is refused despite its png name.
  orvi_test::write_file(tmp / "gif.png", "GIF89a........");
  // One side under 64 pixels is enough to be too small; 64 x 64 is the smallest size shown to
  // pass.
  orvi_test::write_file(tmp / "small.png", png_of(63, 64));
  orvi_test::write_file(tmp / "ok.png", png_of(64, 64));
  stdfs::create_directories(tmp / "dir.png");
  using Kind = cover::CoverError::Kind;
  EXPECT_EQ(cover::read_picked_picture(tmp / "gif.png").error().kind, Kind::Unsupported);
  EXPECT_EQ(cover::read_picked_picture(tmp / "small.png").error().kind, Kind::TooSmall);
  EXPECT_EQ(cover::read_picked_picture(tmp / "dir.png").error().kind, Kind::Read);
  EXPECT_EQ(cover::read_picked_picture(tmp / "gone.png").error().kind, Kind::Read);
  EXPECT_EQ(cover::read_picked_picture(tmp / "ok.png")->info.extension, "png");
  // Over 32 MiB by its size, never read.
  { std::ofstream(tmp / "big.png").close(); }
  // Growing an empty file sets its size without writing 32 MiB of data. Its bytes are no picture
  // at all, so TooLarge also shows that the size is judged before the type.
  stdfs::resize_file(tmp / "big.png", cover::kMaxCoverBytes + 1);
  EXPECT_EQ(cover::read_picked_picture(tmp / "big.png").error().kind, Kind::TooLarge);
}

TEST(WorldCovers, WorldListTakesLockedThenScreenshotThenAutomaticCover) {
  orvi_test::TempDir tmp;
  const stdfs::path inst = tmp.path();
  orvi_test::worlds::make_world(inst, "home");
  orvi_test::write_file(inst / "saves/home/icon.png", png_of(64, 64));
  // Lists the worlds again on each call, so every check sees the files as they are then. Index 0
  // is the only world made here.
  auto image_of = [&] { return launcher_core::saves::list_world_details(inst, "")[0]; };
  EXPECT_EQ(image_of().image_kind, launcher_core::saves::ImageKind::Icon);
  const stdfs::path autos = cover::auto_cover_path(inst, "home");
  orvi_test::write_file(autos / "100-5.jpg", "j");
  orvi_test::write_file(autos / "50-5.jpg", "j");
  EXPECT_EQ(image_of().image_path, autos / "100-5.jpg");
  // Locks the older cover. The scores are equal, so the automatic rule would keep 100-5.jpg, and a
  // change of picture can come only from the lock.
  orvi_test::write_file(cover::cover_index_path(inst), R"({"locked_auto":{"home":"50-5.jpg"}})");
  auto locked = image_of();
  EXPECT_EQ(locked.image_path, autos / "50-5.jpg");
  EXPECT_EQ(locked.image_kind, launcher_core::saves::ImageKind::Auto);
}

TEST(WorldCovers, CaptureStoresAScoredFrameAndKeepsFive) {
  orvi_test::TempDir tmp;
  const stdfs::path inst = tmp.path();
  launcher_core::ManualClock clock(1'800'000'000'000ULL);
  const uint64_t in_world = clock.now_unix_ms();
  orvi_test::worlds::make_world(inst, "old");
  orvi_test::worlds::make_world(inst, "home");
  orvi_test::write_file(inst / "saves/old/session.lock", "");
  orvi_test::write_file(inst / "saves/home/session.lock", "");
  // The modification time of session.lock tells which world was played. 301,000 ms before the
  // entry is one second too early, while exactly 300,000 ms still counts, so only home qualifies.
  set_mtime(inst / "saves/old/session.lock", in_world - 301000);
  set_mtime(inst / "saves/home/session.lock", in_world - 300000);
  EXPECT_EQ(cover::played_world(inst, in_world), "home");

  // A setting of 0 lets the scale follow the window size; a setting of 2 is used as given.
  EXPECT_EQ(cover::effective_gui_scale(1920, 1080, 0), 4u);
  EXPECT_EQ(cover::effective_gui_scale(1920, 1080, 2), 2u);

  wc::Picture frame{2560, 1440, std::vector<uint8_t>(size_t{2560} * 1440 * 3)};
  // i / 3 is the pixel and its remainder by 2560 the column, so all three channels get the same
  // grey. The value climbs by 7 per column and wraps, 252 in column 36 and 3 in column 37, which
  // gives the frame the contrast the black one lacks.
  for (size_t i = 0; i < frame.rgb.size(); ++i) frame.rgb[i] = static_cast<uint8_t>((i / 3 % 2560) * 7 % 256);
  wc::Picture black{1920, 1080, std::vector<uint8_t>(size_t{1920} * 1080 * 3, 0)};
  std::optional<wc::Picture> next = frame;
  std::optional<wc::CaptureError> problem;
  // Stands in for the real window grab. It captures next and problem by reference, so assigning
  // them later steers the following captures; a set problem wins over the frame.
  cover::GrabWindow grab = [&](uint32_t) -> launcher_core::Result<wc::Picture, wc::CaptureError> {
    if (problem) return launcher_core::err(*problem);
    return *next;
  };
  using O = cover::CaptureOutcome;
  EXPECT_EQ(cover::capture_auto_cover(inst, 1, in_world, grab, clock), O::Saved);
  auto covers = cover::list_auto_covers(cover::auto_cover_path(inst, "home"));
  ASSERT_EQ(covers.size(), 1u);
  EXPECT_EQ(covers[0].taken_at, clock.now_unix_ms());
  const std::string jpeg = orvi_test::read_file(covers[0].path);
  const auto dims = launcher_core::image::read_dimensions(jpeg, launcher_core::image::Format::Jpeg).value();
  EXPECT_EQ(dims.width, 1920u);  // 2560 x (1440 - 52 x 6) scaled to 1920 wide
  // The cropped height is 1440 - 312 = 1128, and scaling by 1920 / 2560 makes it 846.
  EXPECT_EQ(dims.height, (1440u - 52u * 6u) * 1920u / 2560u);

  for (int i = 0; i < 6; ++i) {
    // The time is part of the file name, so without this step the same frame would not produce a
    // new name. Seven captures are saved in all and five remain.
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(cover::capture_auto_cover(inst, 1, in_world, grab, clock), O::Saved);
  }
  EXPECT_EQ(cover::list_auto_covers(cover::auto_cover_path(inst, "home")).size(), 5u);

  next = black;
  EXPECT_EQ(cover::capture_auto_cover(inst, 1, in_world, grab, clock), O::Refused);
  next = wc::Picture{63, 1000, std::vector<uint8_t>(size_t{63} * 1000 * 3, 9)};
  EXPECT_EQ(cover::capture_auto_cover(inst, 1, in_world, grab, clock), O::Refused);
  // 100 x 100 pixels need 30,000 bytes; a buffer of 10 counts as a failure, not as a poor picture.
  next = wc::Picture{100, 100, std::vector<uint8_t>(10)};
  EXPECT_EQ(cover::capture_auto_cover(inst, 1, in_world, grab, clock), O::Failed);
  problem = wc::CaptureError{wc::CaptureError::Kind::NoWindow, "behind"};
  EXPECT_EQ(cover::capture_auto_cover(inst, 1, in_world, grab, clock), O::NotNow);
  problem = wc::CaptureError{wc::CaptureError::Kind::Failed, "x"};
  EXPECT_EQ(cover::capture_auto_cover(inst, 1, in_world, grab, clock), O::Failed);
  // A locked world gets no new cover, even from a good frame.
  problem.reset();
  next = frame;
  const auto kept = cover::list_auto_covers(cover::auto_cover_path(inst, "home"));
  // The list is newest first, so back() is the oldest cover kept.
  ASSERT_TRUE(cover::lock_auto_cover(inst, "home", kept.back().path.filename().string()).ok());
  EXPECT_EQ(cover::capture_auto_cover(inst, 1, in_world, grab, clock), O::Refused);
  // No world touched since five minutes before the game entered one: not now.
  EXPECT_EQ(cover::capture_auto_cover(inst, 1, in_world + 600000, grab, clock), O::NotNow);
}
