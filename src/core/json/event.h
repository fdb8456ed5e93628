// Events as records: a message the launcher pushes to the interface is declared once, beside the
// record it carries, in the module that owns it (a file named `events.h` in that module's folder;
// the build collects those files into the event catalogue, cmake/modules.cmake).
//
//   ORVI_EVENT(GameLogBatch, "doc")                       the record GameLogBatch is the event
//   ORVI_EVENT_CARRYING(JobUpdated, JobSnapshot, "doc")   JobUpdated sends a JobSnapshot bare
//
// The event's name is the C++ name given (for the first form, also the record's declared name);
// its wire name is the kebab-case form ("JobUpdated" -> "job-updated"). The payload is written by
// the record's own declaration; a payload of `launcher_core::Unit` is written as null.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.h"
#include "core/json/json.h"

namespace launcher_core::json {

struct EventDecl {
  std::string_view name;  // UpperCamel, as declared
  std::string_view doc;
};

template <class E>
concept Event = requires { { orvi_event_decl(static_cast<const E*>(nullptr)) } -> std::convertible_to<EventDecl>; };

namespace detail {
template <class E>
concept CarryingEvent = Event<E> && requires { typename E::orvi_event_payload; };
}  // namespace detail

// The record an event sends: the event itself, or what it carries.
template <Event E>
struct EventPayload {
  using type = E;
};
template <detail::CarryingEvent E>
struct EventPayload<E> {
  using type = typename E::orvi_event_payload;
};
template <Event E>
using event_payload_t = typename EventPayload<E>::type;

template <Event E>
constexpr EventDecl event_decl() {
  return orvi_event_decl(static_cast<const E*>(nullptr));
}

template <Event E>
const event_payload_t<E>& event_payload(const E& event) {
  if constexpr (detail::CarryingEvent<E>) return event.payload;
  else return event;
}

// The compact wire form of a payload.
template <class P>
std::string payload_to_json(const P& payload) {
  if constexpr (std::is_same_v<P, launcher_core::Unit>) return "null";
  else return to_json(payload);
}

}  // namespace launcher_core::json

// The record `Type` (declared with ORVI_JSON_RECORD under the same name) is an event.
#define ORVI_EVENT(Type, Doc)                                                                 \
  [[maybe_unused]] constexpr ::launcher_core::json::EventDecl orvi_event_decl(const Type*) { \
    return {#Type, Doc};                                                                      \
  }

// Declares the event `Type`, which sends a `Payload` record as it is.
#define ORVI_EVENT_CARRYING(Type, Payload, Doc)                                               \
  struct Type {                                                                               \
    using orvi_event_payload = Payload;                                                       \
    Payload payload;                                                                          \
  };                                                                                          \
  ORVI_EVENT(Type, Doc)
