// The start-up recovery through the real launcher: a content change cut off by a crash is rolled
// back in the background at start, `content_recovered` lists it once, and the instance's files are
// byte for byte as before the change.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "core/content/journal.h"
#include "core/content/store.h"
#include "core/fs/sha1.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
namespace ct = launcher_core::content;
using json = nlohmann::json;

namespace {

json recovery_call(orvi_test::RunningLauncher& l, const std::string& command, const json& args = json::object()) {
  auto [status, body] = l.invoke(command, args.dump());
  EXPECT_EQ(status, 200) << command << ": " << body;
  return json::parse(body, nullptr, false);
}

std::string recovery_sha1(const std::string& bytes) {
  launcher_core::fs::Sha1 h;
  h.update(bytes);
  return h.finish_hex();
}

std::map<std::string, std::string> recovery_tree(const stdfs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[stdfs::relative(e.path(), root).generic_string()] = orvi_test::read_file(e.path());
  return out;
}

}  // namespace

TEST(ContentRecoveryBridge, AChangeCutOffByACrashIsRolledBackAtStartAndListedOnce) {
  std::map<std::string, std::string> before;
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path game = data / "minecraft";
    const stdfs::path dir = game / "instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1");
    orvi_test::write_file(dir / "mods/a.jar", "A");
    orvi_test::write_file(dir / "mods/b.jar", "B");
    orvi_test::write_file(data / "staging/c.jar", "C");
    before = recovery_tree(dir);
    ct::JournalTxn txn;
    txn.take("mods/a.jar", recovery_sha1("A"));
    txn.rename("mods/b.jar", "mods/b.jar.disabled");
    txn.place_file("mods/c.jar", recovery_sha1("C"), data / "staging/c.jar");
    ct::JournalOptions crash;
    crash.seams.crash_after = [](size_t step) { return step == 2; };
    ASSERT_FALSE(ct::run_journal({dir, game / ".qorn-store"}, std::move(txn), "更新 A 等 3 项", crash));
    ASSERT_TRUE(ct::journal_pending(dir));
  });
  const auto notes = recovery_call(launcher, "content_recovered");
  ASSERT_EQ(notes.size(), 1u) << notes;
  EXPECT_EQ(notes[0], (json{{"instanceId", "pack"}, {"instanceName", "Pack"}, {"summary", "更新 A 等 3 项"},
                            {"ok", true}, {"message", nullptr}}));
  EXPECT_EQ(recovery_call(launcher, "content_recovered"), json::array());
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";
  EXPECT_EQ(recovery_tree(dir), before);
  EXPECT_FALSE(ct::journal_pending(dir));
}
