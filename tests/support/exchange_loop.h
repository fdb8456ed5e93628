// Another program racing the launcher: a thread that exchanges two entries (one rename that exchanges
// them) as fast as it can. It has swapped a hundred times when the constructor returns (or
// given up waiting for that after 5 s), and stops and is joined when it goes. `MountLoop` the same
// with a bind mount (as root): a folder mounted over another and taken away again, over and over;
// nothing is left mounted once it has gone.
#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

namespace orvi_test {

class ExchangeLoop {
 public:
  ExchangeLoop(const std::filesystem::path& a, const std::filesystem::path& b);
  ~ExchangeLoop();
  ExchangeLoop(const ExchangeLoop&) = delete;
  ExchangeLoop& operator=(const ExchangeLoop&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

class MountLoop {
 public:
  // Mounts `from` at the folder `at` and unmounts what is mounted there, by that path, in a loop
  // (so nothing may swap `at` meanwhile). `started()` is false where mounts are not allowed.
  MountLoop(const std::filesystem::path& from, const std::filesystem::path& at);
  ~MountLoop();
  MountLoop(const MountLoop&) = delete;
  MountLoop& operator=(const MountLoop&) = delete;
  bool started() const { return swaps_.load() > 0; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

}  // namespace orvi_test
