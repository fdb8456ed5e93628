// Warm launch of a small game through the launch pipe: the time from the start of the launch stage
// to the JVM process existing (the launcher's own overhead: frame, private folder, bootstrap class,
// class path, spawn) and to the game's first line, against the same game started directly by
// Java (the JVM's own start). Each figure is the median of 10 runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "core/launch/pipe.h"
#include "platform/process.h"

namespace fs = std::filesystem;
namespace launch = launcher_core::launch;
namespace proc = launcher_platform::process;

namespace {

const fs::path kJdk = "/usr/lib/jvm/java-17-openjdk-amd64";

// The stand-in game of the tests, compiled once.
const fs::path& game_classes() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "orvi-launch-bench";
    fs::create_directories(d);
    proc::Command c;
    c.program = (kJdk / "bin" / "javac").string();
    c.args = {"-d", d.string(), std::string(ORVI_SOURCE_DIR) + "/tests/fixtures/launch/Main.java"};
    (void)proc::run(c);
    return d;
  }();
  return dir;
}

launch::PreparedLaunch prepared() {
  launch::PreparedLaunch p;
  p.java = kJdk / "bin" / "java";
  p.jvm_args = {"-Xshare:auto", "-cp", game_classes().string()};
  p.main_class = "net.minecraft.client.main.Main";
  p.game_args = {"--accessToken", "token", "--mode", "exit"};
  p.game_dir = fs::temp_directory_path();
  p.authorization.valid_until = std::chrono::steady_clock::now() + std::chrono::hours(1);
  return p;
}

// Reads the child's output until its first line.
void first_line(proc::Child& child) {
  bool seen = false;
  proc::read_lines(child.take_stdout(), [&](std::string_view) { seen = true; });
  benchmark::DoNotOptimize(seen);
}

void BM_PipeStartToProcess(benchmark::State& state) {
  for (auto _ : state) {
    launcher_core::jobs::CancelToken stop;
    auto p = prepared();
    const auto t0 = std::chrono::steady_clock::now();
    auto game = launch::start_game_process(p, stop, launcher_core::system_clock(), ':');
    const auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    (void)launch::write_launch_frame(*game, stop);
    first_line(game->child);
    (void)game->child.wait();
  }
}

void BM_PipeStartToFirstLine(benchmark::State& state) {
  for (auto _ : state) {
    launcher_core::jobs::CancelToken stop;
    auto p = prepared();
    const auto t0 = std::chrono::steady_clock::now();
    auto game = launch::start_game_process(p, stop, launcher_core::system_clock(), ':');
    (void)launch::write_launch_frame(*game, stop);
    int fd = game->child.take_stdout();
    std::chrono::steady_clock::time_point t1{};
    proc::read_lines(fd, [&](std::string_view) {
      if (t1 == std::chrono::steady_clock::time_point{}) t1 = std::chrono::steady_clock::now();
    });
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    (void)game->child.wait();
  }
}

// The same game started by Java directly, arguments on the command line: the JVM's own share.
void BM_DirectJavaToFirstLine(benchmark::State& state) {
  for (auto _ : state) {
    proc::Command c;
    c.program = (kJdk / "bin" / "java").string();
    c.args = {"-Xshare:auto", "-cp", game_classes().string(), "net.minecraft.client.main.Main", "--mode", "exit"};
    c.stdout_mode = proc::Stdio::Pipe;
    c.stdin_mode = proc::Stdio::Null;
    const auto t0 = std::chrono::steady_clock::now();
    auto child = proc::spawn(c);
    std::chrono::steady_clock::time_point t1{};
    proc::read_lines(child->take_stdout(), [&](std::string_view) {
      if (t1 == std::chrono::steady_clock::time_point{}) t1 = std::chrono::steady_clock::now();
    });
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    (void)child->wait();
  }
}

}  // namespace

BENCHMARK(BM_PipeStartToProcess)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipeStartToFirstLine)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectJavaToFirstLine)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
