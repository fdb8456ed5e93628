// A stand-in for the desktop's tray area: owns org.kde.StatusNotifierWatcher on the session bus
// and records every StatusNotifierItem that registers with it. Runs its own GLib loop on a thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orvi_test {

class FakeTrayWatcher {
 public:
  // Nullptr when there is no session bus or the name is taken.
  static std::unique_ptr<FakeTrayWatcher> start();
  ~FakeTrayWatcher();
  // The services registered so far ("<bus name>" or "<bus name>/<path>").
  std::vector<std::string> registered() const;

  struct Impl;

 private:
  explicit FakeTrayWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvi_test
