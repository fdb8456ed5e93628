// Feeds arbitrary argument payloads to the dispatcher: every call must get exactly one answer, an
// argument failure must be a JSON string and a success must be the body's result.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch.h"

namespace fuzz_dispatch {

using namespace launcher_app;
using registry::ExecMode;
using registry::make_command;

// Builds the registry on the first call and returns the same one afterwards. The bodies do almost
// nothing, so a run mostly exercises argument reading: optional strings and an integer, a string
// list with a flag, and a plain number.
std::shared_ptr<const registry::CommandRegistry> commands() {
  static auto reg = [] {
    auto r = std::make_shared<registry::CommandRegistry>();
    r->add(make_command("launch_start", ExecMode::Inline, {"instance_id", "world", "server", "memory_mb"}, "",
                        [](CommandContext&, std::string, std::optional<std::string>, std::optional<std::string>,
                           std::optional<uint32_t>) -> launcher_core::Result<launcher_core::Unit, AppError> {
                          return launcher_core::Unit{};
                        }));
    r->add(make_command("content_set_many_enabled", ExecMode::Inline, {"instance_id", "kind", "file_names", "enabled"},
                        "", [](CommandContext&, std::string, std::string, std::vector<std::string> names, bool) {
                          return names;
                        }));
    r->add(make_command("backups_clear", ExecMode::Inline, {"bytes"}, "",
                        [](CommandContext&, double bytes) { return bytes; }));
    // A registry that does not finish stops the run before any payload is tried.
    if (!r->finish().ok()) std::abort();
    return r;
  }();
  return reg;
}

}  // namespace fuzz_dispatch

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_dispatch;
  // Static, so the inputs of one process share this state and the dispatcher below.
  static AppState state;
  static Dispatcher dispatcher(commands(), state);
  const std::string payload(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"launch_start", "content_set_many_enabled", "backups_clear"}) {
    int answers = 0;
    // The callback writes to a local counter that is read right after invoke returns, so the
    // answer has to arrive during the call; the commands are registered as Inline.
    dispatcher.invoke(name, payload, CallerContext{true}, [&](DispatchOutcome o) {
      ++answers;
      // Emptiness is tested first because front() on an empty string is undefined.
      if (o.kind == DispatchOutcome::Kind::RejectedString && (o.json.empty() || o.json.front() != '"')) std::abort();
      if (o.kind == DispatchOutcome::Kind::Ok && o.json.empty()) std::abort();
    });
    if (answers != 1) std::abort();
  }
  return 0;
}
