/*
 * Checks the app's events from their declarations to the text and bindings the interface receives.
 * The first tests compare the generated catalogue with the registry built from it and with the
 * names derived from the record types. Others turn sample events into JSON, or send them through
 * an emitter into a recording sink while the log is captured. The last one builds the command
 * surface and reads each event's payload type from its binding catalogue. The tests share no
 * mutable fixture: the one that sends events makes its own bench.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "app/events.h"
#include "app/log_capture.h"
#include "app/recording_sink.h"
#include "app/registry/surface.h"
#include "app/registry/types.h"
#include "app/shell/registry_bindings.h"
#include "core/auth/events.h"
#include "core/instance/events.h"
#include "core/jobs/events.h"
#include "core/launch/events.h"
#include "core/launch/log/events.h"
#include "core/launch/record/events.h"
#include "core/net/events.h"
#include "core/shortcut/events.h"
#include "core/update/events.h"

using namespace launcher_app::events;
namespace core = launcher_core;
namespace ojson = launcher_core::json;

namespace {

// Members are initialised in declaration order, and the emitter's initialiser reads the two
// pointers, so it has to stay last.
struct Bench {
  std::shared_ptr<const EventRegistry> registry = std::make_shared<EventRegistry>(EventRegistry::standard());
  // The bench keeps its own handle to the sink, so a test can make it fail and read back what
  // arrived after the emitter has used it.
  std::shared_ptr<orvi_test::RecordingSink> sink = std::make_shared<orvi_test::RecordingSink>();
  EventEmitter emitter{registry, sink};
};

// Gives the payload's JSON alone, without the event name, so a payload's shape can be compared
// without an emitter or sink.
template <ojson::Event E>
std::string wire(const E& event) {
  return ojson::payload_to_json(ojson::event_payload(event));
}

}  // namespace

// The generated catalogue holds every event the interface listens to, once, under the kebab-case
// form of its name; an event that is its own record carries the record's declared name. A module
// that adds an event adds it to the catalogue without touching this test.
TEST(Events, GeneratedCatalogueMatchesTheRecords) {
  // Checked as a subset further down: a name missing from the catalogue fails, while a catalogue
  // entry that is not listed here is accepted.
  const std::set<std::string> listened = {
      "job-updated",          "transfer-telemetry-updated", "session-updated",   "game-log-batch",
      "launch-record-saved",  "launch-auth-blocked",        "auth-progress-updated",
      "account-health-updated", "instances-changed",        "update-progress",   "shortcut-play"};
  std::set<std::string> names;
  for (const auto& e : event_catalogue()) {
    const std::string name = kebab_case(e.name);
    // The set holds the kebab-case forms, so two declared names that differ but convert to the
    // same form also count as a duplicate.
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
    EXPECT_TRUE(is_valid_event_name(name)) << name;
    EXPECT_FALSE(e.doc.empty()) << name;
  }
  for (const auto& name : listened) EXPECT_TRUE(names.contains(name)) << name << " is not in the catalogue";

  // For these three the event's declared name must equal the record's, since the record itself is
  // the payload.
  EXPECT_EQ(ojson::record_name<core::launch::log::GameLogBatch>(), ojson::event_decl<core::launch::log::GameLogBatch>().name);
  EXPECT_EQ(ojson::record_name<core::launch::LaunchAuthBlocked>(), ojson::event_decl<core::launch::LaunchAuthBlocked>().name);
  EXPECT_EQ(ojson::record_name<core::update::UpdateProgress>(), ojson::event_decl<core::update::UpdateProgress>().name);
  EXPECT_EQ(event_name<core::jobs::JobUpdated>(), "job-updated");
  EXPECT_EQ(event_name<core::net::TransferTelemetryUpdated>(), "transfer-telemetry-updated");

  // The registry lists the names in ascending order.
  EventRegistry reg = EventRegistry::standard();
  ASSERT_EQ(reg.entries().size(), names.size());
  // The strict comparison rules out equal neighbours as well as a wrong order.
  for (size_t i = 1; i < reg.entries().size(); ++i) EXPECT_LT(reg.entries()[i - 1].name, reg.entries()[i].name);
  EXPECT_FALSE(is_valid_event_name("bad name"));
  EXPECT_FALSE(is_valid_event_name("événement"));
}

TEST(Events, DuplicateEventNameStopsStartUp) {
  // A copy of the catalogue, so the extra entry does not reach the other tests.
  std::vector<EventCatalogueEntry> entries(event_catalogue().begin(), event_catalogue().end());
  entries.push_back(catalogue_entry<core::jobs::JobUpdated>());
  auto built = EventRegistry::build(entries);
  ASSERT_FALSE(built.ok());
  // The quotes are part of the search, so the error has to name the whole event and not just
  // contain a longer name with these words in it.
  EXPECT_NE(built.error().find("\"job-updated\""), std::string::npos);
}

// The wire forms the interface reads, written by the records' declarations.
TEST(Events, PayloadShapes) {
  // JSON has no NaN; the NeedsRelogin case below expects null in its place.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  core::launch::log::LogLine a, b;
  a.message = "a";
  b.message = "b";
  // The expected batch is put together from these texts, so the case fixes the object around the
  // lines and their order, and a new LogLine field does not break it.
  const std::string line_a = ojson::to_json(a), line_b = ojson::to_json(b);
  core::jobs::JobSnapshot job;
  job.id = "j";
  using core::auth::AccountHealthStatus;
  using core::auth::AuthStage;
  // Both sides are compared as exact text, so key order, spacing and number form count: the byte
  // counts read 10.0 and 20.0, while memoryMb reads 4096. Empty optionals are written as null and
  // their keys stay.
  struct Case {
    std::string json, expected;
  } cases[] = {
      {wire(core::jobs::JobUpdated{job}), ojson::to_json(job)},
      {wire(core::shortcut::ShortcutPlay{{"i1", std::nullopt}}), R"({"instanceId":"i1","world":null})"},
      {wire(core::shortcut::ShortcutPlay{{"i1", "New World"}}), R"({"instanceId":"i1","world":"New World"})"},
      {wire(core::instance::InstancesChanged{}), "null"},
      {wire(core::launch::log::GameLogBatch{"i1", {a, b}}),
       R"({"instanceId":"i1","lines":[)" + line_a + "," + line_b + "]}"},
      {wire(core::launch::record::LaunchRecordSaved{"i1", "r1"}), R"({"instanceId":"i1","recordId":"r1"})"},
      {wire(core::launch::LaunchAuthBlocked{"i1", {}, "mc.example.org", 4096, "auth.relogin", "请重新登录"}),
       R"({"instanceId":"i1","world":null,"serverAddress":"mc.example.org","memoryMb":4096,"code":"auth.relogin","message":"请重新登录"})"},
      {wire(core::auth::AuthProgressUpdated{AuthStage::ExchangingToken, {}}),
       R"({"stage":"exchangingToken","expiresInSecs":null})"},
      {wire(core::auth::AuthProgressUpdated{AuthStage::WaitingBrowser, 300}),
       R"({"stage":"waitingBrowser","expiresInSecs":300})"},
      {wire(core::auth::AuthProgressUpdated{AuthStage::SyncingProfile, {}}),
       R"({"stage":"syncingProfile","expiresInSecs":null})"},
      {wire(core::auth::AccountHealthUpdated{"a1", AccountHealthStatus::Verifying, {}, {}}),
       R"({"accountId":"a1","status":"verifying","verifiedAtMs":null,"errorCode":null})"},
      {wire(core::auth::AccountHealthUpdated{"a1", AccountHealthStatus::Ready, 1700000000000.0, {}}),
       R"({"accountId":"a1","status":"ready","verifiedAtMs":1700000000000.0,"errorCode":null})"},
      {wire(core::auth::AccountHealthUpdated{"a1", AccountHealthStatus::NeedsRelogin, nan, "auth.relogin"}),
       R"({"accountId":"a1","status":"needsRelogin","verifiedAtMs":null,"errorCode":"auth.relogin"})"},
      {wire(core::update::UpdateProgress{1048576, {}}), R"({"downloaded":1048576.0,"total":null})"},
      {wire(core::update::UpdateProgress{10, 20}), R"({"downloaded":10.0,"total":20.0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.json, c.expected);
}

// Three events are emitted and the second is refused, so two arrive, in order, and one warning is
// logged. The refusal must neither reach the caller nor stop later events.
TEST(Events, EmitterSendsUnderTheRegisteredNameAndSurvivesDeliveryFailures) {
  Bench b;
  // Has to exist before the first emit, so that the warning of the refused event is caught.
  orvi_test::LogCapture logs;
  b.emitter.emit(core::update::UpdateProgress{1, {}});
  b.sink->fail_next(1);
  b.emitter.emit(core::update::UpdateProgress{2, {}});  // dropped, logged
  b.emitter.emit(core::instance::InstancesChanged{});    // the next one goes out normally
  auto got = b.sink->events();
  // Stops the test here on a wrong count, because the next lines index both entries.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::make_pair(std::string("update-progress"), std::string(R"({"downloaded":1.0,"total":null})")));
  EXPECT_EQ(got[1], std::make_pair(std::string("instances-changed"), std::string("null")));
  auto records = logs.records();
  // Exactly one record also shows that the two delivered events logged nothing.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, launcher_core::log::Level::Warn);
  EXPECT_EQ(records[0].target, "launcher_app_lib::events");
  EXPECT_EQ(records[0].message, "推送事件失败");
  EXPECT_EQ(records[0].field("error"), "view refused the event");

  // Without a mounted sink nobody listens, which is not a failure.
  EventEmitter silent(b.registry);
  silent.emit(core::instance::InstancesChanged{});
}

// The codes that block start with "auth." in lower case, dot included: "auth" and "Auth.relogin"
// do not match, a bare "auth." does. "auth.cancelled" has the prefix and is still excluded.
TEST(Events, LaunchAuthBlockedOnlyForSignInFailures) {
  struct Case {
    std::string code;
    bool sent;
  } cases[] = {{"auth.relogin", true}, {"auth.timeout", true}, {"auth.", true},        {"auth.cancelled", false},
               {"network.failed", false}, {"Auth.relogin", false}, {"auth", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(core::launch::blocks_on_sign_in(c.code), c.sent) << c.code;
}

// The interface's bindings carry each event with its payload's own type, described from the
// record's declaration (the same type a command returning that record names).
TEST(Events, BindingsCarryEachPayloadsType) {
  // The callback registers no commands, so the events found below do not depend on any command
  // added here.
  auto surface = launcher_app::registry::build_command_surface([](launcher_app::registry::CommandRegistry&) {});
  ASSERT_TRUE(surface.ok()) << surface.error();
  auto catalog = launcher_app::shell::catalog_from_registry(*surface->commands, surface->commands->types());
  std::map<std::string, std::string> payloads;
  for (const auto& e : catalog.events) payloads[e.name] = e.payload_ts;
  const std::map<std::string, std::string> expected = {
      {"job-updated", "JobSnapshot"},
      {"transfer-telemetry-updated", "TransferTelemetry"},
      {"session-updated", "SessionSnapshot"},
      {"game-log-batch", "GameLogBatch"},
      {"launch-record-saved", "LaunchRecordSaved"},
      {"launch-auth-blocked", "LaunchAuthBlocked"},
      {"auth-progress-updated", "AuthProgressUpdated"},
      {"account-health-updated", "AccountHealthUpdated"},
      {"instances-changed", "null"},
      {"update-progress", "UpdateProgress"},
      {"shortcut-play", "PlayRequest"},
  };
  // Indexing a missing name yields an empty string, so an absent event shows up as a mismatch with
  // its name printed.
  for (const auto& [name, payload] : expected) EXPECT_EQ(payloads[name], payload) << name;
  // Measured against the catalogue and not the table above, so a new event needs no new row but
  // must have a binding.
  EXPECT_EQ(payloads.size(), event_catalogue().size());
  std::string declarations;
  for (const auto& d : catalog.declarations) declarations += d;
  // Payload types alone are not enough: the types nested in them, such as LogLine inside
  // GameLogBatch, and the enum's wire strings must be declared too.
  for (const char* needle : {"GameLogBatch", "LogLine", "AuthStage", "\"waitingBrowser\"", "AccountHealthStatus"}) {
    EXPECT_NE(declarations.find(needle), std::string::npos) << needle;
  }
}
