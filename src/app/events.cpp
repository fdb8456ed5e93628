/*
 * Registers event names and checks them on the way to the shell. build() turns the catalogue into
 * a registry sorted by wire name, and standard() ends the process if that fails. An EventEmitter
 * reads that registry without a lock, since it no longer changes; the sink can be replaced at run
 * time, so sink_mutex_ covers it.
 */
#include "app/events.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/log.h"

namespace launcher_app::events {
namespace {

constexpr std::string_view kEventsTarget = "launcher_app_lib::events";

}  // namespace

std::string kebab_case(std::string_view upper_camel) {
  std::string out;
  for (char c : upper_camel) {
    // Runs of capitals are split letter by letter: "HTTPDone" becomes "h-t-t-p-done".
    if (c >= 'A' && c <= 'Z') {
      if (!out.empty()) out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

launcher_core::Result<EventRegistry, std::string> EventRegistry::build(std::span<const EventCatalogueEntry> entries,
                                                                       registry::TypeMap* types) {
  // Keyed by the converted name, so "JobDone" and "job-done" collide here although the declared
  // names differ. The map's order also makes entries_ come out sorted.
  std::map<std::string, const EventCatalogueEntry*> by_name;
  for (const auto& e : entries) {
    std::string name = kebab_case(e.name);
    if (!by_name.emplace(name, &e).second)
      return launcher_core::err("event \"" + name + "\" is registered more than once");
  }
  EventRegistry reg;
  for (const auto& [name, entry] : by_name) {
    if (types != nullptr) entry->describe_payload(*types);
    reg.entries_.push_back(Entry{name, entry->payload_key()});
    reg.names_.insert(name);
  }
  return reg;
}

EventRegistry EventRegistry::standard(registry::TypeMap* types) {
  auto r = build(event_catalogue(), types);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    std::abort();
  }
  return std::move(r).value();
}

EventEmitter::EventEmitter(std::shared_ptr<const EventRegistry> registry, std::shared_ptr<EventSink> sink)
    : registry_(std::move(registry)), sink_(std::move(sink)) {}

void EventEmitter::set_sink(std::shared_ptr<EventSink> sink) {
  std::lock_guard lock(sink_mutex_);
  sink_ = std::move(sink);
}

void EventEmitter::emit_json(std::string_view name, std::string payload_json) const {
  // Comes before the sink check, so an unregistered name aborts even while no sink is mounted.
  if (!registry_ || !registry_->contains(name)) {
    std::fprintf(stderr, "event \"%.*s\" emitted without registration\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  // Copied under the lock but called outside it: a slow delivery does not hold up set_sink, and
  // the copy keeps a replaced sink alive until deliver returns.
  std::shared_ptr<EventSink> sink;
  {
    std::lock_guard lock(sink_mutex_);
    sink = sink_;
  }
  if (!sink) return;
  if (!is_valid_event_name(name)) {
    launcher_core::log::warn(kEventsTarget, "推送事件失败", {{"error", "illegal event name: " + std::string(name)}});
    return;
  }
  auto delivered = sink->deliver(name, payload_json);
  if (!delivered) launcher_core::log::warn(kEventsTarget, "推送事件失败", {{"error", delivered.error()}});
}

}  // namespace launcher_app::events
