// The launcher's own files that anyone who can write the data folder can replace: a FIFO, a link
// to /dev/zero or a 2 GiB file under their names is refused at once and never read whole, and the
// start goes on with what a missing or damaged file gives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/logging.h"
#include "base/clock.h"
#include "core/auth/accounts_file.h"
#include "core/modpack/export/leftovers.h"
#include "core/modpack/update/rollback.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using launcher_core::auth::LoadedAccounts;

enum class Placed { Fifo, LinkToDevZero, Huge };

const char* placed_name(Placed p) {
  switch (p) {
    case Placed::Fifo: return "FIFO";
    case Placed::LinkToDevZero: return "link to /dev/zero";
    case Placed::Huge: return "2 GiB file";
  }
  return "";
}

void place(const stdfs::path& at, Placed kind) {
  stdfs::create_directories(at.parent_path());
  switch (kind) {
    case Placed::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
    case Placed::LinkToDevZero: stdfs::create_symlink("/dev/zero", at); break;
    case Placed::Huge: {
      orvi_test::write_file(at, "");
      stdfs::resize_file(at, std::uintmax_t{2} << 30);  // sparse: costs no disk
      break;
    }
  }
}

constexpr int64_t kLogNow = 1773044102123456;  // 2026-03-09T08:15:02Z

struct Case {
  const char* file;
  std::string rel;  // under the data folder
  // Runs the reader over the data folder and checks what the start goes on with.
  std::function<void(const stdfs::path& data, Placed kind)> read_and_check;
};

std::vector<Case> cases() {
  return {
      {"export note", "exports-running/left.txt",
       [](const stdfs::path& data, Placed) {
         EXPECT_EQ(launcher_core::modpack::pack_export::remove_export_leftovers(data), 0u);
         EXPECT_TRUE(stdfs::is_empty(data / "exports-running"));  // no note of ours: removed
       }},
      {"day's log", "logs/" + launcher_app::log_file_name(kLogNow),
       [](const stdfs::path& data, Placed kind) {
         launcher_app::Logger::Options o;
         o.dir = data / "logs";
         o.clock = [] { return kLogNow; };
         auto started = launcher_app::Logger::start(std::move(o));
         ASSERT_TRUE(started.ok()) << started.error();
         auto logger = std::move(started).value();
         logger->log(launcher_app::LogLevel::Info, "launcher_app_lib", "启动器启动", {});
         ASSERT_TRUE(logger->flush(std::chrono::seconds(20)));
         logger->stop();
         const auto file = data / "logs" / launcher_app::log_file_name(kLogNow);
         EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(file)));
         // What sat under the name is kept aside, untouched; a regular file is simply appended to.
         EXPECT_EQ(stdfs::exists(stdfs::symlink_status(file.string() + ".aside-1")), kind != Placed::Huge);
         if (kind != Placed::Huge) { EXPECT_NE(orvi_test::read_file(file).find("启动器启动"), std::string::npos); }
       }},
      {"accounts", "accounts.json",
       [](const stdfs::path& data, Placed kind) {
         launcher_core::ManualClock clock(1'700'000'000'123ULL);
         const auto loaded = launcher_core::auth::load_accounts_file(data / "accounts.json", clock);
         if (kind == Placed::Huge) {
           // Set aside unread, as a damaged file is; the next save starts a fresh one.
           EXPECT_EQ(loaded.source, LoadedAccounts::Source::Corrupt);
           EXPECT_TRUE(stdfs::exists(data / "accounts.json.corrupt-1700000000123"));
         } else {
           EXPECT_EQ(loaded.source, LoadedAccounts::Source::Unreadable);  // read-only, nothing overwritten
         }
       }},
      {"pack update marker", "minecraft/instances/Pack/Orvi/pack-update-applying",
       [](const stdfs::path& data, Placed) {
         EXPECT_EQ(launcher_core::modpack::update::settle_unfinished_pack_updates(data / "minecraft"), 0u);
       }},
  };
}

TEST(PlacedFiles, ASpecialOrHugeFileUnderALauncherFileNameIsRefusedAtOnce) {
  for (const auto& c : cases()) {
    for (Placed kind : {Placed::Fifo, Placed::LinkToDevZero, Placed::Huge}) {
      SCOPED_TRACE(std::string(c.file) + " as a " + placed_name(kind));
      orvi_test::TempDir tmp;
      const auto data = tmp / "data";
      place(data / c.rel, kind);
      c.read_and_check(data, kind);
    }
  }
}

}  // namespace
