// The services a subsystem keeps for itself, by type: its module's setup step puts the service in
// (`put`), its commands and jobs take it out (`get`), so a new subsystem adds no member to AppState.
// Filled during the setup; reading is safe from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace launcher_app {

class ModuleServices {
 public:
  template <class T>
  void put(std::shared_ptr<T> service) {
    std::lock_guard lock(mutex_);
    services_[std::type_index(typeid(T))] = std::move(service);
  }
  // The service of type T, or none when no module put one.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;  // guards: services_
  std::map<std::type_index, std::shared_ptr<void>> services_;
};

}  // namespace launcher_app
