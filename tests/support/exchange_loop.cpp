/*
 * Runs a file system race on a background thread while the test goes on. Each constructor starts
 * its thread and waits for 100 rounds or 5 s; each destructor sets `done_` and joins. The thread
 * uses `done_` and `swaps_` at once, so `thread_` must stay the last member declared.
 */
#include "support/exchange_loop.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mount.h>

#include <chrono>
#include <string>

namespace orvi_test {

ExchangeLoop::ExchangeLoop(const std::filesystem::path& a, const std::filesystem::path& b)
    : thread_([this, a = a.string(), b = b.string()] {
        while (!done_.load())
          if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
      }) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (swaps_.load() < 100 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

ExchangeLoop::~ExchangeLoop() {
  done_ = true;
  thread_.join();
}

MountLoop::MountLoop(const std::filesystem::path& from, const std::filesystem::path& at)
    : thread_([this, from = from.string(), at = at.string()] {
        while (!done_.load()) {
          // A refused mount ends the loop, and `done_` set below then frees the constructor from
          // its wait.
          if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) break;
          ++swaps_;
          std::this_thread::yield();
          ::umount2(at.c_str(), MNT_DETACH);
        }
        done_ = true;
      }) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (swaps_.load() < 100 && std::chrono::steady_clock::now() < deadline && !done_.load()) std::this_thread::yield();
}

MountLoop::~MountLoop() {
  // `done_` is tested only between rounds, so a mount just made still gets its unmount before the
  // join returns.
  done_ = true;
  thread_.join();
}

}  // namespace orvi_test
