// Another program racing the launcher: a thread that exchanges two entries (one rename that exchanges
// them) as fast as it can. It has swapped a hundred times when the constructor returns (or
// given up waiting for that after 5 s), and stops and is joined when it goes.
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

}  // namespace orvi_test
