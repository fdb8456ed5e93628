// Events: the typed messages the native side pushes to the interface.
//
// An event is a record declared in the module that owns it (`ORVI_EVENT`, core/json/event.h, in
// that module's `events.h`); the build collects every such declaration into the catalogue
// (cmake/modules.cmake), so no central list names them. Its wire name is the kebab-case form of
// its name ("JobUpdated" -> "job-updated"); its payload is written by the record's declaration and
// described for the interface from the same declaration. At start-up EventRegistry::build
// registers the names (a name taken twice stops start-up). EventEmitter::emit serialises a payload
// once and hands it to the EventSink that the shell (the browser bridge or the desktop window)
// implements; a failed delivery is logged ("推送事件失败") and dropped, never reported to the
// sender.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/registry/types.h"
#include "base/result.h"
#include "core/json/event.h"

namespace launcher_app::events {

// "TransferTelemetryUpdated" -> "transfer-telemetry-updated".
std::string kebab_case(std::string_view upper_camel);

// Whether the shell accepts a name: letters, digits, '-', '/', ':' and '_' only.
bool is_valid_event_name(std::string_view name);

// One row of the catalogue: the event's name (UpperCamel), its documentation, and its payload's
// description for the interface (registered in the type map; the key it is found under).
struct EventCatalogueEntry {
  std::string_view name;
  std::string_view doc;
  registry::TypeDesc (*describe_payload)(registry::TypeMap&);
  std::string (*payload_key)();
};

template <launcher_core::json::Event E>
EventCatalogueEntry catalogue_entry() {
  using P = launcher_core::json::event_payload_t<E>;
  return {launcher_core::json::event_decl<E>().name, launcher_core::json::event_decl<E>().doc,
          [](registry::TypeMap& m) { return registry::describe<P>(m); },
          [] { return registry::full_type_name<P>(); }};
}

// Every event of the program, in the order the build found them (generated).
std::span<const EventCatalogueEntry> event_catalogue();

// The wire name of an event type.
template <launcher_core::json::Event E>
const std::string& event_name() {
  static const std::string name = kebab_case(launcher_core::json::event_decl<E>().name);
  return name;
}

// ---- registry ----

// The names registered at start-up. Immutable once built.
class EventRegistry {
 public:
  struct Entry {
    std::string name;
    std::string payload_key;  // the payload's key in the type map ("()" for none)
  };

  // Registers the entries. A name registered twice fails with a message naming the event
  // (start-up stops on it). When `types` is given, each payload's description is entered into
  // the type map, walking the names in ascending order.
  static launcher_core::Result<EventRegistry, std::string> build(std::span<const EventCatalogueEntry> entries,
                                                                 registry::TypeMap* types = nullptr);
  // The registry of the shipped catalogue.
  static EventRegistry standard(registry::TypeMap* types = nullptr);

  bool contains(std::string_view name) const { return names_.contains(name); }
  // (name, payload key) sorted by name.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::set<std::string, std::less<>> names_;
};

// ---- emission ----

// What the shell provides: deliver one event to every view listening for its name and to native
// listeners. An error text when delivery failed.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual launcher_core::Status<std::string> deliver(std::string_view name, std::string_view payload_json) = 0;
};

// The single way to push an event. Thread-safe; emissions from one thread keep their order.
class EventEmitter {
 public:
  explicit EventEmitter(std::shared_ptr<const EventRegistry> registry, std::shared_ptr<EventSink> sink = nullptr);

  // Mounts (or replaces) the shell's sink. Without one, events reach nobody, which is no failure.
  void set_sink(std::shared_ptr<EventSink> sink);

  template <launcher_core::json::Event E>
  void emit(const E& event) const {
    emit_json(event_name<E>(), launcher_core::json::payload_to_json(launcher_core::json::event_payload(event)));
  }
  // Sends a payload of the event E that its record's declaration has already written.
  template <launcher_core::json::Event E>
  void emit_written(std::string payload_json) const {
    emit_json(event_name<E>(), std::move(payload_json));
  }
  // Checks the name, delivers; on failure logs the warning and drops the event. Emitting a name
  // that was never registered is a programming error and aborts.
  void emit_json(std::string_view name, std::string payload_json) const;

 private:
  std::shared_ptr<const EventRegistry> registry_;
  mutable std::mutex sink_mutex_;  // guards: sink_
  std::shared_ptr<EventSink> sink_;
};

}  // namespace launcher_app::events
