// Skin pictures: the checks before an upload, which texture addresses are fetched, the upload
// itself against the fake profile service, and the cached pictures handed to the interface.
#include <gtest/gtest.h>

#include "core/auth/endpoints.h"
#include "core/auth/skin.h"
#include "fakes/signin_services.h"
#include "support/auth_timing.h"
#include "support/temp_dir.h"

using namespace launcher_core::auth;

TEST(AuthSkin, OnlyPngsOfTheAllowedSizesAreUploaded) {
  struct Case {
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {{orvi_test::make_png(64, 64), true},  {orvi_test::make_png(64, 32), true},
                        {orvi_test::make_png(32, 32), false}, {orvi_test::make_png(128, 64), false},
                        {orvi_test::make_png(64, 64).substr(0, 60), false},  // cut short
                        {"GIF89a...", false},                 {"", false}};
  for (const auto& c : cases) EXPECT_EQ(skin::is_valid_skin_png(c.bytes), c.ok) << c.bytes.size();

  orvi_test::FakeSignInServices fakes(ORVI_TEST_MSA_CLIENT_ID);
  orvi_test::RecordingTiming time;
  launcher_core::jobs::CancelToken cancel;
  auto client = fakes.client();
  EXPECT_EQ(skin::upload_skin(*client, built_in_endpoints(), "tok", skin::SkinModel::Slim, orvi_test::make_png(32, 32),
                              time.timing, cancel)
                .error(),
            AuthErrorKind::SkinInvalid);
  EXPECT_EQ(fakes.server().requests().size(), 0u);  // refused before anything was sent

  const std::string png = orvi_test::make_png(64, 32);
  ASSERT_TRUE(
      skin::upload_skin(*client, built_in_endpoints(), "ORVI-SECRET-MC-ACCESS", skin::SkinModel::Slim, png, time.timing, cancel)
          .ok());
  const auto sent = fakes.server().requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/minecraft/profile/skins");
  EXPECT_EQ(sent.header("authorization"), "Bearer ORVI-SECRET-MC-ACCESS");
  EXPECT_EQ(sent.header("content-type").value_or("").rfind("multipart/form-data; boundary=", 0), 0u);
  EXPECT_NE(sent.body.find("name=\"variant\"\r\n\r\nslim\r\n"), std::string::npos);
  EXPECT_NE(sent.body.find(png), std::string::npos);

  fakes.server().route(orvi_test::kServicesHost, "/minecraft/profile/skins", orvi_test::FakeResponse::status_only(400));
  EXPECT_EQ(skin::upload_skin(*client, built_in_endpoints(), "t", skin::SkinModel::Classic, png, time.timing, cancel)
                .error(),
            AuthErrorKind::SkinInvalid);
}

TEST(AuthSkin, TexturesComeOnlyFromTheTexturesHost) {
  const std::string host = "textures.minecraft.net";
  EXPECT_EQ(skin::texture_url("http://textures.minecraft.net/texture/abc", host), "https://textures.minecraft.net/texture/abc");
  EXPECT_EQ(skin::texture_url("https://TEXTURES.minecraft.net/texture/abc", host),
            "https://textures.minecraft.net/texture/abc");
  for (const char* bad : {"https://evil.example/texture/abc", "https://textures.minecraft.net/other/abc",
                          "https://textures.minecraft.net/texture/", "https://textures.minecraft.net:8443/texture/a",
                          "https://user@textures.minecraft.net/texture/a", "file:///texture/a", "not a url"})
    EXPECT_FALSE(skin::texture_url(bad, host)) << bad;
}

TEST(AuthSkin, CachedPicturesAreServedByHashOnly) {
  orvi_test::TempDir dir;
  orvi_test::write_file(dir / "abc123.png", orvi_test::make_png(64, 64));
  orvi_test::write_file(dir / "dead.png", "not a png");
  EXPECT_EQ(skin::cached_png_data_url(dir.path(), "abc123").value_or("").rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
  for (const char* bad : {"dead", "missing", "../abc123", "ABC123", ""})
    EXPECT_FALSE(skin::cached_png_data_url(dir.path(), bad)) << bad;
  skin::clean_orphan_textures(dir.path(), {"abc123"});
  EXPECT_TRUE(std::filesystem::exists(dir / "abc123.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "dead.png"));
}
