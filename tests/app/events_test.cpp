#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/events.h"
#include "app/registry/types.h"
#include "app/log_capture.h"
#include "app/recording_sink.h"

using namespace launcher_app::events;
using launcher_app::registry::TypeDesc;
using launcher_app::registry::TypeMap;

namespace {

struct Bench {
  std::shared_ptr<const EventRegistry> registry = std::make_shared<EventRegistry>(EventRegistry::standard());
  std::shared_ptr<orvi_test::RecordingSink> sink = std::make_shared<orvi_test::RecordingSink>();
  EventEmitter emitter{registry, sink};
};

}  // namespace

TEST(Events, CatalogueNamesAreTheKebabCaseOfTheirRecords) {
  const char* expected[] = {"job-updated",          "transfer-telemetry-updated", "session-updated",
                            "game-log-batch",       "claim-updated",              "file-drag-hover",
                            "files-reading",        "files-dropped",              "launch-record-saved",
                            "launch-auth-blocked",  "auth-progress-updated",      "account-health-updated",
                            "instances-changed",    "update-progress",            "backup-ask",
                            "shortcut-play"};
  auto catalogue = event_catalogue();
  ASSERT_EQ(catalogue.size(), 16u);
  EventRegistry reg = EventRegistry::standard();
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(kebab_case(catalogue[i].type_name), expected[i]);
    EXPECT_EQ(reg.name_of(catalogue[i].kind), expected[i]);
    EXPECT_TRUE(is_valid_event_name(expected[i]));
  }
  // The registry lists the names in ascending order.
  ASSERT_EQ(reg.entries().size(), 16u);
  for (size_t i = 1; i < reg.entries().size(); ++i) EXPECT_LT(reg.entries()[i - 1].name, reg.entries()[i].name);
  EXPECT_FALSE(is_valid_event_name("bad name"));
  EXPECT_FALSE(is_valid_event_name("événement"));
}

TEST(Events, DuplicateEventNameStopsStartUp) {
  std::vector<EventCatalogueEntry> entries(event_catalogue().begin(), event_catalogue().end());
  entries.push_back({EventKind::FilesReading, "JobUpdated", "x", ""});
  auto built = EventRegistry::build(entries);
  ASSERT_FALSE(built.ok());
  EXPECT_NE(built.error().find("\"job-updated\""), std::string::npos);
}

TEST(Events, PayloadShapes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  DropItem bare{"t1", "a.jar", DropKind::Mod, {}, {}, {}, {}, 1024, {}, {}};
  DropItem unknown{"t2", "x.exe", DropKind::Unknown, DropProblem::NotGameFile, {}, {}, {}, 3, "pack.zip", {}};
  struct Case {
    std::string json, expected;
  } cases[] = {
      {encode_payload(JobUpdated{{R"({"id":"j"})"}}), R"({"id":"j"})"},
      {encode_payload(TransferTelemetryUpdated{{R"({"seq":1})"}}), R"({"seq":1})"},
      {encode_payload(SessionUpdated{{R"({"state":"inWorld"})"}}), R"({"state":"inWorld"})"},
      {encode_payload(ClaimUpdated{{R"({"claimId":"c"})"}}), R"({"claimId":"c"})"},
      {encode_payload(ShortcutPlay{{"i1", std::nullopt}}), R"({"instanceId":"i1","world":null})"},
      {encode_payload(ShortcutPlay{{"i1", "New World"}}), R"({"instanceId":"i1","world":"New World"})"},
      {encode_payload(FileDragHover{true}), "true"},
      {encode_payload(FileDragHover{false}), "false"},
      {encode_payload(FilesReading{}), "true"},
      {encode_payload(InstancesChanged{}), "null"},
      {encode_payload(GameLogBatch{"i1", {{R"({"text":"a"})"}, {R"({"text":"b"})"}}}),
       R"({"instanceId":"i1","lines":[{"text":"a"},{"text":"b"}]})"},
      {encode_payload(LaunchRecordSaved{"i1", "r1"}), R"({"instanceId":"i1","recordId":"r1"})"},
      {encode_payload(LaunchAuthBlocked{"i1", {}, {}, {}, "auth.relogin", "请重新登录"}),
       R"({"instanceId":"i1","world":null,"serverAddress":null,"memoryMb":null,"code":"auth.relogin","message":"请重新登录"})"},
      {encode_payload(AuthProgressUpdated{AuthStage::ExchangingToken, {}}),
       R"({"stage":"exchangingToken","expiresInSecs":null})"},
      {encode_payload(AuthProgressUpdated{AuthStage::WaitingBrowser, 300}),
       R"({"stage":"waitingBrowser","expiresInSecs":300})"},
      {encode_payload(AccountHealthUpdated{"a1", AccountHealthStatus::Verifying, {}, {}}),
       R"({"accountId":"a1","status":"verifying","verifiedAtMs":null,"errorCode":null})"},
      {encode_payload(AccountHealthUpdated{"a1", AccountHealthStatus::Ready, 1700000000000.0, {}}),
       R"({"accountId":"a1","status":"ready","verifiedAtMs":1700000000000.0,"errorCode":null})"},
      {encode_payload(AccountHealthUpdated{"a1", AccountHealthStatus::NeedsRelogin, nan, "auth.relogin"}),
       R"({"accountId":"a1","status":"needsRelogin","verifiedAtMs":null,"errorCode":"auth.relogin"})"},
      {encode_payload(UpdateProgress{1048576, {}}), R"({"downloaded":1048576.0,"total":null})"},
      {encode_payload(BackupAsk{"i1", "w", "世界", 5e9}),
       R"({"instanceId":"i1","folder":"w","worldName":"世界","bytes":5000000000.0})"},
      {encode_payload(FilesDropped{}), R"({"items":[],"rests":[]})"},
      {encode_payload(FilesDropped{{bare}, {}}),
       R"({"items":[{"token":"t1","name":"a.jar","kind":"mod","problem":null,"title":null,"version":null,"icon":null,"size":1024.0,"from":null,"folder":null}],"rests":[]})"},
      {encode_payload(FilesDropped{{unknown}, {{"pack.zip", 4}}}),
       R"({"items":[{"token":"t2","name":"x.exe","kind":"unknown","problem":"notGameFile","title":null,"version":null,"icon":null,"size":3.0,"from":"pack.zip","folder":null}],"rests":[{"name":"pack.zip","count":4}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.json, c.expected);
}

TEST(Events, EmitterSendsUnderTheRegisteredNameAndSurvivesDeliveryFailures) {
  Bench b;
  orvi_test::LogCapture logs;
  b.emitter.emit(FileDragHover{true});
  b.sink->fail_next(1);
  b.emitter.emit(FileDragHover{false});  // dropped, logged
  b.emitter.emit(InstancesChanged{});    // the next one goes out normally
  auto got = b.sink->events();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::make_pair(std::string("file-drag-hover"), std::string("true")));
  EXPECT_EQ(got[1], std::make_pair(std::string("instances-changed"), std::string("null")));
  auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, launcher_core::log::Level::Warn);
  EXPECT_EQ(records[0].target, "launcher_app_lib::events");
  EXPECT_EQ(records[0].message, "推送事件失败");
  EXPECT_EQ(records[0].field("error"), "view refused the event");

  // Without a mounted sink nobody listens, which is not a failure.
  EventEmitter silent(b.registry);
  silent.emit(FilesReading{});
}

TEST(Events, LaunchAuthBlockedOnlyForSignInFailures) {
  struct Case {
    std::string code;
    bool sent;
  } cases[] = {{"auth.relogin", true}, {"auth.timeout", true}, {"auth.", true},        {"auth.cancelled", false},
               {"network.failed", false}, {"Auth.relogin", false}, {"auth", false}, {"", false}};
  for (const auto& c : cases) {
    Bench b;
    LaunchRequestView req{"i1", std::nullopt, "mc.example.org", 4096};
    EXPECT_EQ(emit_launch_auth_blocked(b.emitter, req, c.code, "要重新登录"), c.sent) << c.code;
    auto got = b.sink->events();
    ASSERT_EQ(got.size(), c.sent ? 1u : 0u) << c.code;
    if (c.sent) {
      EXPECT_EQ(got[0].first, "launch-auth-blocked");
      EXPECT_EQ(got[0].second, R"({"instanceId":"i1","world":null,"serverAddress":"mc.example.org","memoryMb":4096,"code":")" +
                                   c.code + R"(","message":"要重新登录"})");
    }
  }
}

TEST(Events, PayloadDescriptionsMatchTheWireShapes) {
  TypeMap types;
  EventRegistry::standard(&types);
  auto def = [&](const std::string& key) -> const TypeDesc& {
    const auto* t = types.find(key);
    EXPECT_NE(t, nullptr) << key;
    return *t->definition;
  };
  const TypeDesc& job = def("launcher_app::events::JobUpdated");
  EXPECT_EQ(job.shape, TypeDesc::Shape::Unnamed);
  EXPECT_EQ(job.fields.size(), 1u);
  EXPECT_EQ(def("launcher_app::events::InstancesChanged").shape, TypeDesc::Shape::Unit);

  const TypeDesc& auth = def("launcher_app::events::AuthProgressUpdated");
  ASSERT_EQ(auth.fields.size(), 2u);
  EXPECT_EQ(auth.fields[1].name, "expires_in_secs");
  EXPECT_TRUE(auth.fields[1].nullable);
  EXPECT_EQ(auth.attributes.at(0).second, "camelCase");

  const TypeDesc& dropped = def("launcher_app::events::FilesDropped");
  EXPECT_TRUE(dropped.attributes.empty());  // its keys are single words
  EXPECT_FALSE(dropped.fields.at(1).doc.empty());
  EXPECT_EQ(def("launcher_app::drops::DropItem").fields.size(), 10u);
  EXPECT_EQ(def("launcher_core::auth::AuthStage").variants.size(), 6u);
}

TEST(Events, BackupQuestionsWaitForTheInterfaceAndKeepTheirOrder) {
  Bench b;
  BackupPrompts prompts;
  for (const char* folder : {"w1", "w2", "w3"}) prompts.ask(b.emitter, BackupAsk{"i1", folder, folder, 1e9});
  EXPECT_TRUE(b.sink->events().empty());
  EXPECT_EQ(prompts.queued(), 3u);
  prompts.replay(b.emitter);
  prompts.ask(b.emitter, BackupAsk{"i1", "w4", "w4", 1e9});  // listening: at once
  prompts.stop_listening();
  prompts.ask(b.emitter, BackupAsk{"i1", "w5", "w5", 1e9});  // released: queued again
  auto got = b.sink->events();
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].first, "backup-ask");
    EXPECT_NE(got[i].second.find("\"folder\":\"w" + std::to_string(i + 1) + "\""), std::string::npos) << got[i].second;
  }
  EXPECT_EQ(prompts.queued(), 1u);
}

TEST(Events, PayloadsReferToRecordsAlreadyDescribedByTheirModules) {
  TypeMap types;
  types.register_named("launcher_core::jobs::center::JobSnapshot", "JobSnapshot", "launcher_core::jobs::center", "", {},
                       [](TypeMap&) { return launcher_app::registry::record_struct({}); });
  EventRegistry::standard(&types);
  const TypeDesc& job = *types.find("launcher_app::events::JobUpdated")->definition;
  EXPECT_EQ(job.fields.at(0).type.at(0).name, "launcher_core::jobs::center::JobSnapshot");
}

TEST(Events, AccountHealthKeepsTheLastViewAndSurvivesAFailedEmit) {
  Bench b;
  AccountHealthTable table;
  table.update(b.emitter, "a1", AccountHealthStatus::Verifying, {}, {});
  b.sink->fail_next(1);
  auto view = table.update(b.emitter, "a1", AccountHealthStatus::Ready, 1700000000123.0, {});
  EXPECT_EQ(table.get("a1"), view);
  EXPECT_EQ(table.get("a1")->status, AccountHealthStatus::Ready);
  EXPECT_FALSE(table.get("a2"));
  auto got = b.sink->events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second, R"({"accountId":"a1","status":"verifying","verifiedAtMs":null,"errorCode":null})");
}
