// The flows that work in the game folder's stage `.qorn-tmp` and start the same way in every test of
// the stage: each started through the launcher's commands on the instance "one" (a copy named
// "Two", a switch as a copy of it to the modern game with Fabric 0.15.0, another launcher's
// instance "Their Pack" imported from the home's launcher data, the map "Sky Island" of the
// CurseForge fakes installed into it, a local pack picked in the file dialog: `add_pack_pick`).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>

#include <nlohmann/json_fwd.hpp>

#include "support/running_launcher.h"

namespace orvi_test {
class FakeCurseForgeApi;
}

namespace orvi_test {

enum class StageFlow { Copy, SwitchAsCopy, ForeignImport, MapInstall, PackImport };

// The words a copy (a foreign import, a switch as a copy) and a pack import end with when their
// stage was taken: a link or a mount met below it.
inline constexpr const char* kCopyStageTaken =
    "复制失败：启动器的暂存文件夹被换成了链接或挂载点，没有在里面复制。把它删掉再试";
inline constexpr const char* kPackStageTaken =
    "导入失败：启动器的暂存文件夹被换成了链接或挂载点，没有在里面导入。把它删掉再试";

// Serves the map "Sky Island" (its project and its file, a zip with the world's level.dat "nbt")
// from the CurseForge fakes.
void add_sky_island(FakeCurseForgeApi& cf);

// Starts `flow`; its job id, or empty (with the failure added to the test) when it did not start.
std::string start_stage_flow(RunningLauncher& launcher, StageFlow flow);

// A local pack of another launcher's kind ("Prism Pack", modern game, `files` config files
// config/sub/cNNNN.txt holding "cNNNN") written in `tmp`, and the file dialog's stand-in that picks
// it put first on the launcher's PATH in `env`: for StageFlow::PackImport.
void add_pack_pick(RunningLauncher::Env& env, const std::filesystem::path& tmp, int files = 1);

// Another program at work below a stage folder while a job works there: over and over, one folder
// found below `stage` (in turn, at any depth) is swapped with a link to `to` (one rename that
// exchanges the two), left so a few milliseconds and swapped back. Runs until `stop` or for
// `within` at most; each folder is back in its place once it has stopped (unless the job moved or
// removed what held it meanwhile).
class SwapLoop {
 public:
  SwapLoop(std::filesystem::path stage, std::filesystem::path to, std::chrono::milliseconds within = std::chrono::seconds(90));
  ~SwapLoop();
  SwapLoop(const SwapLoop&) = delete;
  SwapLoop& operator=(const SwapLoop&) = delete;
  // Ends the loop; the number of swaps it made.
  size_t stop();

 private:
  void run(const std::stop_token& stop);
  std::filesystem::path stage_;
  std::filesystem::path to_;
  std::chrono::milliseconds within_;
  std::atomic<size_t> swaps_{0};
  std::jthread thread_;
};

}  // namespace orvi_test
