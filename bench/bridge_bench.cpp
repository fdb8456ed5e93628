// Round trip of an inline command over the browser bridge: one keep-alive loopback connection,
// POST /invoke/<command> with the token, answered at once by the gateway.
#include <benchmark/benchmark.h>

#include "app/shell/bridge.h"
#include "base/asio.h"
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using namespace launcher_app::shell;

class InlineGateway : public CommandGateway {
 public:
  // Replies before returning, whatever the command or arguments, so the benchmark measures the
  // transport and no command work.
  void invoke(std::string, std::string, Reply reply) override { reply({InvokeReply::Kind::Ok, "null"}); }
};

void BM_BridgeInlineRoundTrip(benchmark::State& state) {
  InlineGateway gateway;
  // The gateway is declared first because the bridge gets its address: locals are destroyed in
  // reverse order, so it outlives the bridge.
  auto bridge = BridgeServer::start({0, {}, &gateway, ""});
  if (!bridge) {
    state.SkipWithError(bridge.error().c_str());
    return;
  }
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(net::ip::tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), bridge.value()->port()));
  http::request<http::string_body> req{http::verb::post, "/invoke/app_ready", 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(bridge.value()->port()));
  req.set("X-Orvi-Token", bridge.value()->token());
  req.keep_alive(true);
  req.body() = "{}";
  // Must follow the body assignment, since it derives Content-Length from the body, here 2 for
  // "{}".
  req.prepare_payload();
  // Lives as long as the connection, because a read may leave bytes beyond the current response in
  // it for the next one.
  beast::flat_buffer buffer;
  for (auto _ : state) {
    // These overloads take no error_code, so a failed write or read throws.
    http::write(stream, req);
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    benchmark::DoNotOptimize(res.body());
  }
}
// Each of the 5 repetitions calls the function again with a new bridge and connection, then times
// 1000 round trips.
BENCHMARK(BM_BridgeInlineRoundTrip)->Iterations(1000)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
