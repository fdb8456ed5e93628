/*
 * Plays the window's part in a drag: drag() posts the event over HTTP, and last_drop() reads the
 * answer from the event stream. Count the `files-dropped` events before the drop and pass that
 * count on, or an earlier drop may be taken for the new one.
 */
#include "support/drag_drop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/net/client_pool.h"
#include "core/net/http_client.h"

namespace orvi_test {

int drag(const RunningLauncher& l, const std::string& kind, const std::vector<std::filesystem::path>& paths) {
  nlohmann::json body{{"kind", kind}, {"paths", nlohmann::json::array()}};
  for (const auto& p : paths) body["paths"].push_back(p.string());
  launcher_core::net::ClientConfig config = launcher_core::net::base_client_builder();
  launcher_core::net::clear_proxies(config);
  auto client = launcher_core::net::HttpClient::build(config).value();
  launcher_core::net::HttpRequest req;
  req.method = "POST";
  req.url = l.base() + "/test-seams/drag";
  req.headers = {{"X-Orvi-Token", l.token()}, {"Content-Type", "application/json"}};
  req.body = body.dump();
  auto resp = client->send(req);
  // 0 stands for a request that got no response at all.
  return resp ? resp->status : 0;
}

nlohmann::json last_drop(EventStream& es, size_t drops_before) {
  // With `drops_before` 2 this waits for a third event. A time-out marks the test failed but does
  // not stop it.
  EXPECT_TRUE(es.wait_until(
      [&](const auto& events) {
        return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                                 [](const auto& e) { return e.name == "files-dropped"; })) > drops_before;
      },
      std::chrono::seconds(120)));
  // Works on a copy, turned round so that the first match is the newest drop.
  auto events = es.events();
  std::reverse(events.begin(), events.end());
  for (const auto& e : events)
    if (e.name == "files-dropped") return nlohmann::json::parse(e.data);
  return nlohmann::json();
}

}  // namespace orvi_test
