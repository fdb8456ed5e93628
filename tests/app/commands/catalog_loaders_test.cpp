// The NeoForge catalogue in the application: its version lists come through the launcher's own
// resolver, so a maven the resolver knows to be in trouble is asked after its mirror; so does every
// loader install, whoever starts it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/commands/catalog/loaders.h"
#include "app/services/instance_jobs.h"
#include "app/services/jobs.h"
#include "base/clock.h"
#include "core/jobs/job_center.h"
#include "core/local_text.h"
#include "app/state.h"
#include "core/net/doh/resolver.h"
#include "core/net/known_hosts.h"
#include "core/net/net_state.h"
#include "fakes/http_server.h"
#include "fakes/test_ca.h"
#include "support/temp_dir.h"

using namespace launcher_app;
namespace net = launcher_core::net;

namespace {

std::string metadata(const char* version) {
  return std::string("<metadata><versioning><versions><version>") + version + "</version></versions></versioning></metadata>";
}

}  // namespace

TEST(CatalogLoaders, ATroubledNeoForgeMavenIsAskedAfterItsMirror) {
  const std::string maven(net::hosts::kNeoForgeMaven), mirror(net::hosts::kNeoForgeMirror);
  orvi_test::FakeHttpServer server{{.tls = true, .names = {maven, mirror}}};
  for (const auto& host : {maven, mirror}) {
    server.route(host, "/releases/net/neoforged/neoforge/maven-metadata.xml",
                 orvi_test::FakeResponse::text(metadata(host == maven ? "20.4.80" : "20.4.81")));
    server.route(host, "/releases/net/neoforged/forge/maven-metadata.xml",
                 orvi_test::FakeResponse::text(metadata("1.20.1-47.1.99")));
  }
  orvi_test::TempDir tmp;
  net::NetStateOptions options;
  options.base.extra_ca_pem = orvi_test::TestCa::shared().ca_pem();
  for (const auto& host : {maven, mirror}) options.base.connect_to.push_back({host, 443, "127.0.0.1", server.port()});
  auto made = net::NetState::init(std::make_shared<net::ProxyWatch>(net::SystemProxy{}, launcher_core::system_clock()),
                                  {net::ProxyMode::Direct}, tmp.path(), tmp.path(), options);
  ASSERT_TRUE(made.ok());
  AppState state;
  state.net = *made;
  auto& resolver = *state.net->doh();
  {
    std::lock_guard lock(resolver.troubled_hosts.mu);
    resolver.troubled_hosts.value[maven] = resolver.now() + std::chrono::minutes(2);
  }

  auto rows = commands::catalog::load_neoforge_catalog(state, "1.20.4");
  ASSERT_TRUE(rows.ok()) << rows.error().message;
  ASSERT_EQ(rows.value().size(), 1u);
  EXPECT_EQ(rows.value()[0].version, "20.4.81");
  for (const auto& r : server.requests()) EXPECT_EQ(r.host, mirror) << r.target;

  // The loader installs of a creation, a repair, a launch and a pack import all take their
  // context from one place, with this resolver and the job's cancellation.
  launcher_core::ManualClock clock;
  services::open_job_services(state, tmp.path() / "data", clock);
  auto job = state.jobs->start_job("launch:pack", launcher_core::shown_text("准备启动 Pack", "jobText.title.launch", {{"name", "Pack"}}),
                                   launcher_core::jobs::ProgressUnit::Items, {});
  ASSERT_TRUE(job.ok());
  auto ctx = services::loader_install_context(state, job.value(), nullptr, {});
  EXPECT_EQ(ctx.resolver, &resolver);
  state.jobs->cancel(job.value().id());
  EXPECT_TRUE(ctx.cancel.is_cancelled());
  job.value().finish_cancelled();
}
