// A stand-in for the system bus of a desktop machine: a private dbus-daemon started for the test
// (its address goes to the code under test, e.g. as DBUS_SYSTEM_BUS_ADDRESS), on which the fake
// owns org.freedesktop.NetworkManager (the manager object with its "Metered" and "Connectivity"
// properties and their PropertiesChanged signal) and org.freedesktop.login1 (the PrepareForSleep
// signal). Runs its own GLib loop on a thread; the daemon ends with the fake.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvi_test {

class FakeSystemBus {
 public:
  // NetworkManager's starting values: Metered 4 ("guess no"), Connectivity 4 ("full").
  // Nullptr when dbus-daemon cannot be started or the names cannot be owned.
  static std::unique_ptr<FakeSystemBus> start(uint32_t metered = 4, uint32_t connectivity = 4);
  ~FakeSystemBus();

  // The bus's address ("unix:path=...,guid=...").
  const std::string& address() const;
  // Change a property and send NetworkManager's PropertiesChanged for it.
  void set_metered(uint32_t value);
  void set_connectivity(uint32_t value);
  // logind's PrepareForSleep: true as the machine goes to sleep, false as it resumes.
  void prepare_for_sleep(bool going_to_sleep);

  struct Impl;

 private:
  explicit FakeSystemBus(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvi_test
