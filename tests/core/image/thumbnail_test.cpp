/*
 * Builds flat-coloured pictures in memory, encodes them and checks how image requests are parsed,
 * how pictures and thumbnails are served, and which cover pictures are accepted. The serving tests
 * write their sources beside a game folder that starts out absent, then list its thumbnail folder
 * to see whether a request left a cache file. Those file counts build on each other within a test,
 * so the order of the requests matters. The cover checks work on the encoded bytes alone and touch
 * no disk.
 */
#include "core/image/thumbnail.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include "../../app/log_capture.h"
#include "core/image/codec.h"
#include "core/saves/cover.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using namespace launcher_core::image;
namespace cover = launcher_core::saves::cover;
using orvi_test::read_file;
using orvi_test::write_file;

namespace {

// Needs at least 3 channels, because each step writes three colour bytes. The alpha argument has
// an effect only with 4.
Image solid(uint32_t w, uint32_t h, uint32_t channels, uint8_t alpha = 255) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  img.pixels.resize(size_t(w) * h * channels);
  for (size_t i = 0; i < img.pixels.size(); i += channels) {
    img.pixels[i] = 200;
    img.pixels[i + 1] = 100;
    img.pixels[i + 2] = 50;
    if (channels == 4) img.pixels[i + 3] = alpha;
  }
  return img;
}

// Even an opaque picture is handed to the encoder with four channels, so the tests vary
// transparency by the alpha value and not by the channel count.
std::string png(uint32_t w, uint32_t h, uint8_t alpha = 255) { return encode_png(solid(w, h, 4, alpha)).value(); }
std::string jpeg(uint32_t w, uint32_t h) { return encode_jpeg(solid(w, h, 3), 90).value(); }

// The error_code form of the iterator yields no entries when the folder does not exist, so a game
// without thumbnails gives an empty list instead of an exception.
std::vector<stdfs::path> thumbs_in(const stdfs::path& game) {
  std::vector<stdfs::path> out;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(game / ".qorn-store/thumbs", ec)) out.push_back(e.path());
  return out;
}

}  // namespace

TEST(ImageScheme, RequestsAndWidths) {
  // Widths go up to the next step: 65 becomes 128 and 1000 becomes 1024. Zero gives the lowest
  // step, 64, and anything past the top is held at 3840. Text, a minus sign or 4294967296, one
  // more than 32 bits hold, gives no width but keeps the token. The first w counts when it is
  // repeated.
  const std::pair<std::string, std::optional<uint32_t>> cases[] = {
      {"tok", std::nullopt},      {"tok?w=300", 320},     {"tok?w=0", 64},       {"tok?w=65", 128},
      {"tok?w=1000", 1024},       {"tok?w=3777", 3840},   {"tok?w=99999", 3840}, {"tok?w=abc", std::nullopt},
      {"tok?w=-5", std::nullopt}, {"tok?w=+100", 128},    {"tok?x=1&w=100", 128}, {"tok?w=100&w=2000", 128},
      {"tok?w=4294967296", std::nullopt},
  };
  for (const auto& [target, width] : cases) {
    auto r = parse_image_request(target);
    EXPECT_EQ(r.token, "tok") << target;
    EXPECT_EQ(r.width, width) << target;
  }
  // The slashes in front are dropped, the one inside the token stays.
  EXPECT_EQ(parse_image_request("//a/b?w=1").token, "a/b");
  EXPECT_EQ(image_content_type("x.PNG"), "image/png");
  EXPECT_EQ(image_content_type("x.jpeg"), "image/jpeg");
  EXPECT_EQ(image_content_type("x.webp"), std::nullopt);
}

TEST(ImageScheme, ServesWholePicturesAndCachedThumbnails) {
  orvi_test::TempDir tmp;
  const stdfs::path game = tmp / "game";
  write_file(tmp / "shot.png", png(200, 100));
  write_file(tmp / "icon.png", png(200, 200, 0));
  write_file(tmp / "photo.jpg", jpeg(300, 150));
  write_file(tmp / "anim.webp", "RIFF");

  auto whole = serve_image(tmp / "shot.png", std::nullopt, game);
  EXPECT_EQ(whole.status, 200u);
  EXPECT_EQ(whole.content_type, "image/png");
  EXPECT_EQ(whole.body, read_file(tmp / "shot.png"));
  // The file exists, so 403 is about its type; a missing file with an accepted extension gives 404
  // instead.
  EXPECT_EQ(serve_image(tmp / "anim.webp", std::nullopt, game).status, 403u);
  EXPECT_EQ(serve_image(tmp / "gone.png", std::nullopt, game).status, 404u);

  // At least as wide as the picture: the picture itself, no cache file.
  EXPECT_EQ(serve_image(tmp / "shot.png", 256, game).body, read_file(tmp / "shot.png"));
  EXPECT_TRUE(thumbs_in(game).empty());

  // An opaque PNG becomes a JPEG thumbnail, a transparent one a PNG thumbnail.
  auto small = serve_image(tmp / "shot.png", 128, game);
  ASSERT_EQ(small.status, 200u);
  EXPECT_EQ(small.content_type, "image/jpeg");
  // The height follows the source's ratio: 200 x 100 at width 128 gives 128 x 64, and the 300 x
  // 150 photo at 64 gives a height of 32.
  auto dims = read_dimensions(small.body, Format::Jpeg).value();
  EXPECT_EQ(dims.width, 128u);
  EXPECT_EQ(dims.height, 64u);
  auto icon = serve_image(tmp / "icon.png", 64, game);
  EXPECT_EQ(icon.content_type, "image/png");
  EXPECT_EQ(read_dimensions(icon.body, Format::Png).value().width, 64u);
  auto photo = serve_image(tmp / "photo.jpg", 64, game);
  EXPECT_EQ(read_dimensions(photo.body, Format::Jpeg).value().height, 32u);
  // One cache file for each of the three sources; the two requests for the whole picture and the
  // one at 256 added none.
  ASSERT_EQ(thumbs_in(game).size(), 3u);

  // The cache is used again; a touched source gets a new cache file.
  EXPECT_EQ(serve_image(tmp / "shot.png", 128, game).body, small.body);
  EXPECT_EQ(thumbs_in(game).size(), 3u);
  // A fixed time in the past, sure to differ from that of the file just written. The bytes stay
  // the same, so only the changed time can lead to a new cache file.
  struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "shot.png").c_str(), times, 0), 0);
  serve_image(tmp / "shot.png", 128, game);
  // Four and not three: the thumbnail made for the earlier time is still there.
  EXPECT_EQ(thumbs_in(game).size(), 4u);
  for (const auto& p : thumbs_in(game)) {
    const std::string name = p.filename().string();
    // The first hyphen sits at index 16, so each name starts with sixteen characters that hold no
    // hyphen.
    EXPECT_EQ(name.find('-'), 16u) << name;
  }
}

TEST(ImageScheme, BrokenAndOversizedPictures) {
  orvi_test::TempDir tmp;
  const stdfs::path game = tmp / "game";
  // The PNG signature is right but no valid chunk follows, so the file looks like a picture until
  // it is decoded.
  write_file(tmp / "broken.png", "\x89PNG\r\n\x1a\nthis is not a png");
  orvi_test::LogCapture logs;
  auto broken = serve_image(tmp / "broken.png", 128, game);
  EXPECT_EQ(broken.status, 404u);
  // Two records in this order: the thumbnail fails first, then reading the picture itself fails,
  // and only then is the answer 404.
  ASSERT_EQ(logs.records().size(), 2u);
  EXPECT_EQ(logs.records()[0].message, "生成缩略图失败");
  EXPECT_EQ(logs.records()[1].message, "读图片失败");

  // Over 32 MiB: refused whole, still made into a thumbnail.
  std::string big = png(1024, 64);
  big.resize(kMaxServedBytes + 10, '\0');  // trailing bytes after IEND do not stop a decoder
  write_file(tmp / "big.png", big);
  EXPECT_EQ(serve_image(tmp / "big.png", std::nullopt, game).status, 404u);
  // The size limit holds for bytes sent as they are. Here the source is only decoded, and the
  // answer is a small JPEG, as the picture is opaque.
  auto thumb = serve_image(tmp / "big.png", 128, game);
  EXPECT_EQ(thumb.status, 200u);
  EXPECT_EQ(thumb.content_type, "image/jpeg");
}

TEST(CoverImages, TheChecksOfAPickedPicture) {
  EXPECT_EQ(cover::detect_cover_format(png(1920, 1080)).value().extension, "png");
  EXPECT_FALSE(cover::detect_cover_format(jpeg(1920, 1080)).value().prefers_contain);
  EXPECT_EQ(cover::detect_cover_format(jpeg(1920, 1080)).value().extension, "jpg");
  // Same size as the JPEG above that does not prefer contain, so here the transparency alone
  // decides.
  EXPECT_TRUE(cover::detect_cover_format(png(1920, 1080, 10)).value().prefers_contain);
  // The limit is a ratio of 5 to 4: 1000 / 800 = 1.25 still fills, while 1000 / 801, just under
  // 1.25, is contained.
  EXPECT_FALSE(cover::detect_cover_format(jpeg(1000, 800)).value().prefers_contain);
  EXPECT_TRUE(cover::detect_cover_format(jpeg(1000, 801)).value().prefers_contain);
  EXPECT_TRUE(cover::detect_cover_format(jpeg(1000, 900)).value().prefers_contain);
  // One short side is enough for a refusal, though the other is 300.
  EXPECT_EQ(cover::detect_cover_format(png(63, 300)).error().kind, cover::CoverError::Kind::TooSmall);
  // Unsupported means that the bytes match no known format, whatever the name says. The next case
  // has a JPEG start but no decodable picture, which is a different kind.
  EXPECT_EQ(cover::detect_cover_format("just text, named .png").error().kind, cover::CoverError::Kind::Unsupported);
  EXPECT_EQ(cover::detect_cover_format(std::string("\xff\xd8\xff", 3) + "garbage").error().kind,
            cover::CoverError::Kind::Image);
  // A header that claims 40000 x 40000 pixels is refused before anything is allocated.
  std::string huge = png(64, 64);
  // In a PNG the width is at bytes 16 to 19 and the height at 20 to 23, high byte first: 0x9c40 is
  // 40000.
  huge[16] = 0, huge[17] = 0, huge[18] = char(0x9c), huge[19] = 0x40;
  huge[20] = 0, huge[21] = 0, huge[22] = char(0x9c), huge[23] = 0x40;
  // The checksum covers the chunk type and its 13 data bytes, 17 from offset 12, and is stored
  // high byte first at 29. It must match the changed size, or the header could be refused as
  // damaged instead of too large.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>((crc >> (8 * (3 - i))) & 0xff);
  EXPECT_EQ(cover::detect_cover_format(huge).error().kind, cover::CoverError::Kind::TooLarge);
}

TEST(ImageScheme, ALinkOrAFileThatIsNoPictureIsNeverServed) {
  orvi_test::TempDir tmp;
  const stdfs::path game = tmp / "game";
  write_file(tmp / "secret.txt", "token=abc");
  write_file(tmp / "real.png", png(200, 100));
  write_file(tmp / "text.png", "token=abc");
  write_file(tmp / "named-wrong.png", jpeg(100, 50));
  // One link leads to a text file and the other to a real picture. Both must fail, which shows
  // that the link itself is refused, not just its target.
  stdfs::create_symlink(tmp / "secret.txt", tmp / "link.png");
  stdfs::create_symlink(tmp / "real.png", tmp / "link-to-picture.png");
  stdfs::create_directory(tmp / "folder.png");
  orvi_test::LogCapture logs;
  for (const char* name : {"link.png", "link-to-picture.png", "text.png", "folder.png"}) {
    // Both ways through are tried: the whole file, and a thumbnail at 64, narrower than the 200
    // pixels of the real picture.
    for (std::optional<uint32_t> width : {std::optional<uint32_t>{}, std::optional<uint32_t>{64}}) {
      auto answer = serve_image(tmp / name, width, game);
      EXPECT_EQ(answer.status, 404u) << name;
      EXPECT_TRUE(answer.body.empty()) << name;
    }
  }
  EXPECT_TRUE(thumbs_in(game).empty());
  // A picture whose name has the other extension is still a picture.
  EXPECT_EQ(serve_image(tmp / "named-wrong.png", std::nullopt, game).status, 200u);
}
