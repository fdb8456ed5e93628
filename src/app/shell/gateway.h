// The seams between the shell and the rest of the application.
//
// The shell (today the loopback browser bridge, later a desktop window) hands every named command
// of the interface to a `CommandGateway` and pushes every event it is given through `EventSink` to
// the open pages. The dispatcher sits behind the gateway; the event emitters sit in front of the sink.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace launcher_app::shell {

// The answer to one command call.
struct InvokeReply {
  enum class Kind {
    Ok,        // `json` is the result
    Rejected,  // `json` is the rejection value: a JSON string (argument failure) or an AppError object
    NotFound,  // `json` is the JSON string "Command <name> not found"
  };
  Kind kind = Kind::Ok;
  std::string json = "null";
};

class CommandGateway {
 public:
  using Reply = std::function<void(InvokeReply)>;
  virtual ~CommandGateway() = default;
  // Runs the command `name` with the JSON arguments object `args_json` (as sent by the page) and
  // calls `reply` exactly once, on any thread. Must not block the caller for long work.
  virtual void invoke(std::string name, std::string args_json, Reply reply) = 0;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Delivers one event (kebab-case name, compact JSON payload) to every listening page. True when
  // a page took it, false when none listens (no failure); the error text when a page could not
  // take it (the caller logs it and drops the event).
  virtual launcher_core::Result<bool, std::string> emit(std::string_view name, std::string_view payload_json) = 0;
};

}  // namespace launcher_app::shell
