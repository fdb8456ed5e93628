/*
 * Drives the GPU preference through a file-backed store and a ledger: applying sets the preference
 * to 2 in the Java program's value and notes the previous value, and syncing undoes what the
 * ledger lists. The offload environment is then derived from the same store plus a made-up tree of
 * graphics cards. Steps within a test build on the store and ledger left by the steps before, so
 * their order matters.
 */
#include "core/launch/gpu.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

using namespace launcher_core::launch::gpu;
namespace stdfs = std::filesystem;

namespace {

// A new fixture is built for each test. dir has to stay the first member, because the ledger and
// store paths are made from it.
struct Gpu : ::testing::Test {
  orvi_test::TempDir dir;
  GpuLedger ledger{dir / "gpu-preferences.json"};
  FilePreferenceStore store{dir / "gpu-user-preferences.json"};
  const stdfs::path java = "/opt/jdk/bin/java";
  // The store's key for java: the same path with backslashes for slashes.
  const std::string name = "\\opt\\jdk\\bin\\java";

  // The dereference takes a successful read for granted; the optional that remains is empty when
  // the store has no value under the name.
  std::optional<std::string> value() { return *store.read(name); }
  Ledger read_ledger() { return *read_gpu_ledger(ledger.path); }
};

}  // namespace

TEST_F(Gpu, AppliedAndWithdrawnExactly) {
  ASSERT_TRUE(store.write(name, "SwapEffectUpgradeEnable=1;"));
  EXPECT_EQ(*apply_gpu_preference(ledger, store, java), true);
  EXPECT_EQ(value(), "SwapEffectUpgradeEnable=1;GpuPreference=2;");
  EXPECT_EQ(read_ledger().changed.at(name), "SwapEffectUpgradeEnable=1;");
  EXPECT_EQ(*apply_gpu_preference(ledger, store, java), false);  // already high performance
  // The count is of ledger entries withdrawn. Had the second apply above recorded the value again,
  // this would bring back GpuPreference=2 instead of the player's own text.
  EXPECT_EQ(*sync_gpu_preference(ledger, store), 1u);
  EXPECT_EQ(value(), "SwapEffectUpgradeEnable=1;");
  EXPECT_TRUE(read_ledger().changed.empty());
}

TEST_F(Gpu, NoPreviousValue) {
  ASSERT_TRUE(apply_gpu_preference(ledger, store, java));
  EXPECT_EQ(value(), "GpuPreference=2;");
  // The entry exists but is null, meaning there was no value before; at() would throw if the entry
  // were missing.
  EXPECT_EQ(read_ledger().changed.at(name), std::nullopt);
  std::ifstream in(ledger.path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "{\n  \"changed\": {\n    \"\\\\opt\\\\jdk\\\\bin\\\\java\": null\n  }\n}\n");
  // The player added a pair since: only that pair is written back.
  ASSERT_TRUE(store.write(name, "GpuPreference=2;Other=1;"));
  EXPECT_EQ(*sync_gpu_preference(ledger, store), 1u);
  EXPECT_EQ(value(), "Other=1;");

  ASSERT_TRUE(apply_gpu_preference(ledger, store, "/x/java"));
  EXPECT_EQ(*sync_gpu_preference(ledger, store), 1u);
  // With no pair left besides the preference, the value is removed and not stored as an empty
  // string.
  EXPECT_EQ(*store.read("\\x\\java"), std::nullopt);  // deleted
}

TEST_F(Gpu, RewritesAndEdgeCases) {
  // Blanks around keys and values are trimmed, pieces without "=" or without a key are dropped,
  // and an empty value such as b is kept.
  EXPECT_EQ(parse_gpu_preference_value(" a = 1 ;junk; =2;b=;"),
            (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", ""}}));
  ASSERT_TRUE(store.write(name, "gpupreference=0;"));
  ASSERT_TRUE(apply_gpu_preference(ledger, store, java));
  // The key is matched without regard to case and keeps its spelling; a second pair is not added.
  EXPECT_EQ(value(), "gpupreference=2;");
  ASSERT_TRUE(store.write("\\y\\java", "GPUPREFERENCE=2;"));
  EXPECT_EQ(*apply_gpu_preference(ledger, store, "/y/java"), false);
  // The player's own 2 is not recorded, so a later sync has no entry by which to take it away.
  EXPECT_FALSE(read_ledger().changed.count("\\y\\java"));

  // The player reset the value; a later launch keeps the first previous data.
  ASSERT_TRUE(store.write(name, "X=1;"));
  ASSERT_TRUE(apply_gpu_preference(ledger, store, java));
  EXPECT_EQ(read_ledger().changed.at(name), "gpupreference=0;");
}

TEST_F(Gpu, WithdrawWithoutLedgerAndUnreadableLedger) {
  EXPECT_EQ(*sync_gpu_preference(ledger, store), 0u);
  EXPECT_FALSE(stdfs::exists(ledger.path));
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call reads it.
  std::ofstream(ledger.path) << "{\"changed\": {}}";
  EXPECT_EQ(*sync_gpu_preference(ledger, store), 0u);
  std::ofstream(ledger.path) << "{not json";
  auto bad = apply_gpu_preference(ledger, store, java);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "读取显卡设置记录失败");
  EXPECT_EQ(value(), std::nullopt);  // nothing changed without the ledger
}

TEST_F(Gpu, OffloadEnvironmentFollowsTheCards) {
  auto card = [&](const std::string& n, const std::string& driver) {
    // Each card gets a device/driver link whose target's last name is the driver, as under
    // /sys/class/drm.
    stdfs::create_directories(dir / "drm" / n / "device");
    stdfs::create_directories(dir / "drivers" / driver);
    stdfs::create_symlink(dir / "drivers" / driver, dir / "drm" / n / "device" / "driver");
  };
  card("card0", "i915");
  EXPECT_TRUE(offload_environment(store, java, dir / "drm").empty());  // not marked
  ASSERT_TRUE(apply_gpu_preference(ledger, store, java));
  EXPECT_TRUE(offload_environment(store, java, dir / "drm").empty());  // one card
  card("card1", "amdgpu");
  // A connector entry shares the card prefix but has no device/driver link; the answer must stay
  // that for two cards.
  stdfs::create_directories(dir / "drm/card1-HDMI-A-1");
  using Env = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(offload_environment(store, java, dir / "drm"), (Env{{"DRI_PRIME", "1"}}));
  card("card2", "nvidia");
  EXPECT_EQ(offload_environment(store, java, dir / "drm"),
            (Env{{"__NV_PRIME_RENDER_OFFLOAD", "1"}, {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}}));
  ASSERT_TRUE(sync_gpu_preference(ledger, store));
  EXPECT_TRUE(offload_environment(store, java, dir / "drm").empty());  // withdrawn with the setting
}
