// The shell's command gateway over the dispatcher: the page's calls with their answers mapped to
// the shell's reply kinds. Only the shell's own page reaches it (the bridge checks token, host and
// origin first), so every call counts as the verified caller.
#pragma once

#include "app/dispatch.h"
#include "app/shell/gateway.h"

namespace launcher_app::shell {

class DispatchGateway final : public CommandGateway {
 public:
  explicit DispatchGateway(const Dispatcher& dispatcher) : dispatcher_(dispatcher) {}
  void invoke(std::string name, std::string args_json, Reply reply) override {
    static const CallerContext kPage{true};
    dispatcher_.invoke(name, std::move(args_json), kPage, [reply = std::move(reply)](DispatchOutcome outcome) {
      InvokeReply r;
      r.json = std::move(outcome.json);
      switch (outcome.kind) {
        case DispatchOutcome::Kind::Ok: r.kind = InvokeReply::Kind::Ok; break;
        case DispatchOutcome::Kind::NotFound: r.kind = InvokeReply::Kind::NotFound; break;
        default: r.kind = InvokeReply::Kind::Rejected; break;
      }
      reply(std::move(r));
    });
  }

 private:
  const Dispatcher& dispatcher_;
};

}  // namespace launcher_app::shell
