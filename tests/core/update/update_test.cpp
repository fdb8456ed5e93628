// The self-updater: version order, the signature statement and its checks, which copies may
// update, and check / download / install against a fake feed with a key made at test time.
#include "core/update/updater.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/update/release.h"
#include "core/update/signature.h"
#include "support/temp_dir.h"
#include "support/update_feed.h"

namespace {

using namespace launcher_core::update;
using orvi_test::FakeResponse;

// Negative when a is older than b, zero when they rank the same. Both parse results are
// dereferenced unchecked, so pass only strings that parse_version accepts.
int order(const char* a, const char* b) { return compare_versions(*parse_version(a), *parse_version(b)); }

TEST(UpdateVersions, OrderAsSemanticVersioning) {
  EXPECT_LT(order("0.7.0", "0.7.1"), 0);
  EXPECT_LT(order("0.7.9", "0.7.10"), 0);
  // Neither the leading v nor the build metadata after + takes part in the order.
  EXPECT_EQ(order("v1.2.3", "1.2.3+build.5"), 0);
  // Numeric pre-release parts compare as numbers, 2 before 11; compared as text, "11" would come
  // first.
  EXPECT_LT(order("1.0.0-beta.2", "1.0.0-beta.11"), 0);
  EXPECT_LT(order("1.0.0-alpha", "1.0.0-alpha.1"), 0);
  // A purely numeric pre-release part ranks below one with letters.
  EXPECT_LT(order("1.0.0-1", "1.0.0-alpha"), 0);
  EXPECT_LT(order("1.0.0-rc.1", "1.0.0"), 0);
  // Refused in turn: empty text, two parts, four parts, a leading zero, a letter as the patch
  // number, an empty pre-release and an empty part between two dots.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

TEST(UpdateSignature, VerifiesOnlyTheSignedVersionAndBytes) {
  const auto key = orvi_test::UpdateKey::generate();
  const std::string bytes = "new launcher";
  const std::string sig = sign_update(key.private_pem, "1.0.0", bytes).value();
  EXPECT_TRUE(verify_update_signature(key.public_text, sig, "1.0.0", bytes));
  EXPECT_TRUE(is_public_key_text(key.public_text));

  // Reads error() straight away, so it suits only calls that must be refused.
  auto kind_of = [&](std::string_view public_key, std::string_view signature, std::string_view version,
                     std::string_view data) { return verify_update_signature(public_key, signature, version, data).error().kind; };
  using K = SignatureError::Kind;
  // The bytes are the signed ones here, so the version alone causes the refusal and gets its own
  // kind instead of Mismatch.
  EXPECT_EQ(kind_of(key.public_text, sig, "1.0.1", bytes), K::WrongVersion);
  EXPECT_EQ(kind_of(key.public_text, sig, "1.0.0", "new launcheR"), K::Mismatch);
  // A well-formed key from another pair gives Mismatch; BadKey is for text that cannot serve as a
  // key at all.
  EXPECT_EQ(kind_of(orvi_test::UpdateKey::generate().public_text, sig, "1.0.0", bytes), K::Mismatch);
  EXPECT_EQ(kind_of(key.public_text, "not base64!", "1.0.0", bytes), K::Malformed);
  EXPECT_EQ(kind_of("c2hvcnQ=", sig, "1.0.0", bytes), K::BadKey);
}

TEST(UpdateMode, OnlyTheMarkedCopyWithTheOfficialFeedAndAKeyUpdates) {
  const std::string key = orvi_test::UpdateKey::generate().public_text;
  const std::string feed = "https://updates.orvi.test/feed.json";
  UpdateSettings good{"installer", key, {feed}, feed};
  // With settings that pass, the first argument alone chooses between Installed and Portable.
  EXPECT_EQ(decide_update_mode(false, good), UpdateMode::Installed);
  EXPECT_EQ(decide_update_mode(true, good), UpdateMode::Portable);
  struct Case {
    const char* name;
    UpdateSettings settings;
  };
  // Each row spoils the good settings in one respect. In the plain http row the endpoint and the
  // official feed agree, so the scheme is what disables it; in the last row both are empty, so
  // equality alone is not enough.
  const Case disabled[] = {
      {"unmarked", {"", key, {feed}, feed}},
      {"another package", {"msi", key, {feed}, feed}},
      {"no key", {"installer", "  ", {feed}, feed}},
      {"a key that is no key", {"installer", "c2hvcnQ=", {feed}, feed}},
      {"no endpoint", {"installer", key, {}, feed}},
      {"another endpoint", {"installer", key, {"https://elsewhere.test/feed.json"}, feed}},
      {"two endpoints", {"installer", key, {feed, feed}, feed}},
      {"plain http", {"installer", key, {"http://updates.orvi.test/feed.json"}, "http://updates.orvi.test/feed.json"}},
      {"no official feed", {"installer", key, {""}, ""}},
  };
  for (const auto& c : disabled) EXPECT_EQ(decide_update_mode(false, c.settings), UpdateMode::Disabled) << c.name;
}

TEST(Updater, ChecksDownloadsWithProgressVerifiesAndReplacesTheExecutable) {
  orvi_test::UpdateFeed feed;
  const std::string bytes(300000, 'x');
  feed.publish("0.8.0", bytes, "新版本");
  auto client = feed.client();

  // Being up to date is not an error: the result succeeds and holds an empty optional. A newer
  // version fills it, which is why the next check tests both layers.
  auto nothing = check_for_update(client, feed.feed_url(), "0.8.0");
  ASSERT_TRUE(nothing) << nothing.error().to_string();
  EXPECT_FALSE(*nothing);
  auto found = check_for_update(client, feed.feed_url(), "0.7.0");
  ASSERT_TRUE(found && *found);
  const UpdateDescriptor update = **found;
  EXPECT_EQ(update.version, "0.8.0");
  EXPECT_EQ(update.notes, "新版本");

  EXPECT_EQ(update.size, bytes.size());

  orvi_test::TempDir dir;
  const auto exe = dir / "orvi-launcher";
  orvi_test::write_file(exe, "old launcher");
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
  int calls = 0;
  // The callback gets the bytes so far and the total, if known. The count may repeat but must not
  // go back, and it has to end at the full 300,000.
  auto downloaded = download_update(client, update, feed.key.public_text, exe, [&](std::uint64_t d, std::optional<std::uint64_t> t) {
    EXPECT_GE(d, last);
    last = d;
    total = t;
    ++calls;
  });
  ASSERT_TRUE(downloaded) << downloaded.error().to_string();
  // Streamed to a temporary file beside the executable, which stays as it was until the install.
  EXPECT_EQ(downloaded->file().parent_path(), dir.path());
  EXPECT_EQ(orvi_test::read_file(downloaded->file()), bytes);
  EXPECT_EQ(orvi_test::read_file(exe), "old launcher");
  EXPECT_GE(calls, 1);
  EXPECT_EQ(last, bytes.size());
  EXPECT_EQ(total, bytes.size());

  // Takes the descriptor and key again because installing checks the signature itself and does not
  // rely on the check made while downloading.
  ASSERT_TRUE(install_update(exe, update, feed.key.public_text, *downloaded));
  EXPECT_EQ(orvi_test::read_file(exe), bytes);
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  // The installed file must be executable whatever mode the download was written with.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

TEST(Updater, RefusesABadSignatureATruncatedDownloadAndAPlainAddress) {
  orvi_test::UpdateFeed feed;
  const std::string bytes(200000, 'y');
  auto client = feed.client();
  orvi_test::TempDir dir;
  const auto exe = dir / "orvi-launcher";
  orvi_test::write_file(exe, "old launcher");
  // True when the folder holds a single entry, so a temporary file left by a failed download shows
  // up as a second one.
  const auto only_the_executable = [&] { return std::distance(std::filesystem::directory_iterator(dir.path()), {}) == 1; };

  // Signed for another version.
  feed.publish("0.8.0", bytes, "", "0.9.0");
  // The check succeeds although the signature names 0.9.0; the mismatch comes out only in
  // download_update.
  auto update = check_for_update(client, feed.feed_url(), "0.7.0").value().value();
  auto wrong = download_update(client, update, feed.key.public_text, exe, {});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, UpdateError::Kind::Signature);

  // The file is cut short after its length was announced.
  feed.publish("0.8.0", bytes);
  // Publishing again changed the signature, so the descriptor is fetched anew; with the old one
  // the download would fail for its signature and not for its length.
  update = check_for_update(client, feed.feed_url(), "0.7.0").value().value();
  FakeResponse cut = FakeResponse::text(bytes);
  cut.cut_after = 1000;
  feed.server.route("/orvi-launcher", cut);
  auto truncated = download_update(client, update, feed.key.public_text, exe, {});
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().kind, UpdateError::Kind::Download);
  EXPECT_TRUE(only_the_executable());

  // A server that streams without end: the file never grows past the declared size.
  FakeResponse endless;
  endless.body = std::string(65536, 'z');
  endless.endless = true;
  feed.server.route("/orvi-launcher", endless);
  // Keeps the last progress reported. The descriptor still declares 200,000 bytes, so no more than
  // that may be counted before the download is given up.
  std::uint64_t most = 0;
  auto flooded = download_update(client, update, feed.key.public_text, exe,
                                 [&](std::uint64_t d, std::optional<std::uint64_t>) { most = d; });
  ASSERT_FALSE(flooded);
  EXPECT_EQ(flooded.error().kind, UpdateError::Kind::Download);
  EXPECT_NE(flooded.error().detail.find("超过发布信息声明的 200000 字节"), std::string::npos) << flooded.error().detail;
  EXPECT_LE(most, bytes.size());
  EXPECT_TRUE(only_the_executable());
  // A feed that declares no size still has a ceiling.
  update.size.reset();
  // The ceiling may be raised, but not set below 64 MiB (67,108,864 bytes).
  EXPECT_GE(kUpdateSizeCeiling, 64ull * 1024 * 1024);

  // Bytes that were never signed are never installed, and the old executable stays.
  const auto forged_path = dir / ".orvi-launcher.forged.tmp";
  orvi_test::write_file(forged_path, "forged");
  {
    // The handle has its own block so that it is destroyed before the folder is counted; by then
    // the forged file must be gone too.
    DownloadedUpdate forged(forged_path);
    auto refused = install_update(exe, update, feed.key.public_text, forged);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, UpdateError::Kind::Signature);
  }
  EXPECT_EQ(orvi_test::read_file(exe), "old launcher");
  EXPECT_TRUE(only_the_executable());

  // A feed that points at a plain address is a failed check.
  feed.server.route("/feed.json",
                    FakeResponse::text(R"({"version":"0.8.0","platforms":{"linux-x86_64":{"url":"http://x.test/a","signature":"s"}}})"));
  // 0.8.0 is newer than 0.7.0, so the check cannot end early as up to date and has to judge the
  // address. It fails there, before any download starts.
  auto plain = check_for_update(client, feed.feed_url(), "0.7.0");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind, UpdateError::Kind::Check);
}

}  // namespace
