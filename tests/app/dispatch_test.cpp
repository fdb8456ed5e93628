/*
 * Registers a small set of commands and drives them through a Dispatcher by name and JSON text,
 * then checks the kind and exact JSON of the answer. The command bodies write what they saw into a
 * shared Calls record, which the tests read back to tell whether a body ran and with which
 * arguments. Inline commands need no pools, while the Task ones get the two pools of a Runtime,
 * which has to be shut down after the answers are in. Further tests read the registry's own
 * description of names, arguments and result types, and follow exceptions from a body into the log
 * and the answer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/dispatch.h"
#include "app/log_capture.h"
#include "app/main_loop.h"
#include "app/registry/surface.h"
#include "app/runtime.h"

using namespace launcher_app;
using registry::ExecMode;
using registry::make_command;
using Kind = DispatchOutcome::Kind;
using launcher_core::Result;
using launcher_core::Unit;

namespace {

// Filled by the command bodies and read by the tests after the answer has arrived. That order
// matters for the plain fields: task_thread is written on a pool thread without a lock, and
// waiting on the answer's future is what makes it visible to the test.
struct Calls {
  // Atomic because storage_scan counts from a pool thread while the other bodies count on the
  // inline path.
  std::atomic<int> bodies{0};
  std::optional<std::string> world;
  std::optional<std::string> server;
  std::optional<uint32_t> memory;
  std::thread::id task_thread;
};

// The bodies keep a reference to calls, so it must outlive the registry and anything still running
// from it. The order of registration is part of the contract too: the description test looks
// commands up by index, for example 2 for launch_start and 4 for app_ready, so a new command
// belongs at the end and changes the expected count of six.
void add_test_commands(registry::CommandRegistry& reg, Calls& calls) {
  reg.add(make_command("app_info", ExecMode::Inline, {}, "", [&calls](CommandContext&) -> std::string {
    ++calls.bodies;
    return "info";
  }));
  // The doc text starts with a space on purpose; the description test expects it back unchanged.
  reg.add(make_command("jobs_cancel", ExecMode::Inline, {"id"}, " 取消任务",
                       [&calls](CommandContext&, std::string id) -> bool {
                         ++calls.bodies;
                         return id == "job-1";
                       }));
  // Stores the optional arguments as decoded, so a test can tell an absent value from a given one.
  // Unit on success becomes JSON null.
  reg.add(make_command(
      "launch_start", ExecMode::Inline, {"instance_id", "world", "server", "memory_mb"}, "",
      [&calls](CommandContext&, std::string, std::optional<std::string> world, std::optional<std::string> server,
               std::optional<uint32_t> memory) -> Result<Unit, AppError> {
        ++calls.bodies;
        calls.world = world;
        calls.server = server;
        calls.memory = memory;
        return Unit{};
      }));
  reg.add(make_command("content_list", ExecMode::Inline, {"instance_id", "kind"}, "",
                       [&calls](CommandContext&, std::string instance, std::string kind)
                           -> Result<std::vector<std::string>, AppError> {
                         ++calls.bodies;
                         // The one instance id that makes the body itself fail, which gives the
                         // tests an AppError from a command whose arguments were all fine.
                         if (instance == "gone")
                           return launcher_core::err(AppError::make("instance.not_found", "找不到这个实例，可能已经被删除"));
                         return std::vector<std::string>{instance, kind};
                       }));
  // A body returning void: it answers null like launch_start does, but its description has no
  // result at all.
  reg.add(make_command("app_ready", ExecMode::Inline, {}, "", [&calls](CommandContext&) { ++calls.bodies; }));
  reg.add(make_command("storage_scan", ExecMode::Task, {"instance_id"}, "",
                       [&calls](CommandContext& ctx, std::string id) -> Result<std::string, AppError> {
                         calls.task_thread = std::this_thread::get_id();
                         ++calls.bodies;
                         // File work goes to the blocking pool.
                         return ctx.run_blocking([id] { return "scanned " + id; });
                       }));
}

// The registered bodies point at the calls member of this very object, so a Fixture has to stay
// where it was built; a copy's commands would go on counting in the first one. calls is declared
// before registry and so is destroyed after it.
struct Fixture {
  Calls calls;
  AppState state;
  std::shared_ptr<const registry::CommandRegistry> registry;
  Fixture() {
    auto surface = registry::build_command_surface([this](registry::CommandRegistry& reg) {
      add_test_commands(reg, calls);
    });
    EXPECT_TRUE(surface.ok());
    registry = surface->commands;
  }
};

// The caller that is let through; the same context built with false is answered Forbidden.
const CallerContext kPage{true};

// Blocks until the outcome is there, so for Task commands the pools must be running when this is
// called.
DispatchOutcome call(const Dispatcher& d, std::string_view name, std::string args) {
  return d.invoke(name, std::move(args), kPage).get();
}

}  // namespace

TEST(Dispatch, RoutesByExactNameOnly) {
  Fixture f;
  Dispatcher d(f.registry, f.state);
  auto ok = call(d, "app_info", "{}");
  EXPECT_EQ(ok.kind, Kind::Ok);
  EXPECT_EQ(ok.json, "\"info\"");

  // Near misses of a real name: other case, spaces around it, camel case, one letter short, a
  // trailing newline, a prefix, and the empty name.
  for (std::string name : {"App_info", "app_info ", " app_info", "appInfo", "APP_INFO", "app_inf", "app_info\n",
                           "plugin:app|app_info", ""}) {
    std::optional<DispatchOutcome> got;
    // An unknown name makes invoke return false, yet the callback still gets an answer, and before
    // invoke returns: got is checked right after, with no waiting.
    bool taken = d.invoke(name, "{}", kPage, [&](DispatchOutcome o) { got = std::move(o); });
    EXPECT_FALSE(taken) << name;
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->kind, Kind::NotFound);
    // The expected text goes through json_string because one of the names holds a newline, which
    // has to be escaped in JSON.
    EXPECT_EQ(got->json, registry::json_string("Command " + name + " not found"));
  }
  // The one count comes from the successful call at the top; none of the wrong names reached a
  // body.
  EXPECT_EQ(f.calls.bodies, 1);
}

TEST(Dispatch, DecodesArgumentsByCamelCaseKeyWithExactRejectionTexts) {
  Fixture f;
  Dispatcher d(f.registry, f.state);
  struct Case {
    std::string command, args;
    Kind kind;
    std::string json;  // exact, or a prefix when `prefix`
    // Set where the end of the message is left open: the answer is cut to the length of the
    // expected text before comparing.
    bool prefix = false;
  } cases[] = {
      // snake_case spelling of a key is not the key
      {"content_list", R"({"instance_id":"a","kind":"mod"})", Kind::RejectedString,
       "\"command content_list missing required key instanceId\""},
      // first failure in declaration order wins
      {"content_list", R"({"kind":5})", Kind::RejectedString,
       "\"command content_list missing required key instanceId\""},
      {"content_list", R"({"instanceId":"a","kind":5})", Kind::RejectedString,
       "\"invalid args `kind` for command `content_list`: ", true},
      {"jobs_cancel", R"({"id":5})", Kind::RejectedString,
       "\"invalid args `id` for command `jobs_cancel`: invalid type: integer `5`, expected a string\""},
      {"jobs_cancel", R"({"id":null})", Kind::RejectedString, "\"invalid args `id` for command `jobs_cancel`: ", true},
      {"jobs_cancel", R"([])", Kind::RejectedString, "\"command jobs_cancel missing required key id\""},
      {"jobs_cancel", R"(not json)", Kind::RejectedString, "\"command jobs_cancel missing required key id\""},
      // extra keys are ignored; results in their JSON form
      {"jobs_cancel", R"({"id":"job-1","extra":[1,2]})", Kind::Ok, "true"},
      {"jobs_cancel", R"({"id":"job-2"})", Kind::Ok, "false"},
      {"content_list", R"({"instanceId":"a","kind":"mod"})", Kind::Ok, R"(["a","mod"])"},
      {"app_ready", "{}", Kind::Ok, "null"},
      {"launch_start", R"({"instanceId":"a"})", Kind::Ok, "null"},
      // the command's own failure is an AppError object, never a string
      {"content_list", R"({"instanceId":"gone","kind":"mod"})", Kind::RejectedAppError,
       R"({"code":"instance.not_found","message":"找不到这个实例，可能已经被删除","detail":null})"},
  };
  for (const auto& c : cases) {
    auto got = call(d, c.command, c.args);
    EXPECT_EQ(got.kind, c.kind) << c.command << " " << c.args;
    if (c.prefix)
      EXPECT_EQ(got.json.substr(0, c.json.size()), c.json) << got.json;
    else
      EXPECT_EQ(got.json, c.json) << c.command << " " << c.args;
  }
}

// Covers both ways of failing: an id of the wrong type, and a kind that is missing after
// instanceId was already decoded. The body has to wait until the whole list of arguments is
// decoded.
TEST(Dispatch, BodyDoesNotRunAfterAnArgumentFailure) {
  Fixture f;
  Dispatcher d(f.registry, f.state);
  call(d, "jobs_cancel", R"({"id":5})");
  call(d, "content_list", R"({"instanceId":"a"})");
  EXPECT_EQ(f.calls.bodies, 0);
}

TEST(Dispatch, OptionalArgumentsTakeMissingOrNullAsAbsent) {
  Fixture f;
  Dispatcher d(f.registry, f.state);
  // world is null while server and memoryMb are left out; both spellings must end as an empty
  // optional.
  ASSERT_EQ(call(d, "launch_start", R"({"instanceId":"a","world":null})").kind, Kind::Ok);
  EXPECT_FALSE(f.calls.world);
  EXPECT_FALSE(f.calls.server);
  EXPECT_FALSE(f.calls.memory);
  ASSERT_EQ(call(d, "launch_start", R"({"instanceId":"a","world":"w","server":"s","memoryMb":4096})").kind, Kind::Ok);
  EXPECT_EQ(f.calls.world, "w");
  EXPECT_EQ(f.calls.server, "s");
  EXPECT_EQ(f.calls.memory, 4096u);
  // Optional does not mean lenient: a value that is present but does not fit u32 is rejected, not
  // treated as absent.
  auto bad = call(d, "launch_start", R"({"instanceId":"a","memoryMb":-1})");
  EXPECT_EQ(bad.kind, Kind::RejectedString);
  EXPECT_EQ(bad.json, "\"invalid args `memoryMb` for command `launch_start`: invalid value: integer `-1`, expected u32\"");
}

TEST(Dispatch, RefusesCallersThatAreNotTheLaunchersOwnPage) {
  Fixture f;
  Dispatcher d(f.registry, f.state);
  std::optional<DispatchOutcome> got;
  // app_info exists and takes no arguments, so the refusal can come from nothing but the caller.
  // As with an unknown name, the callback runs before invoke returns false.
  EXPECT_FALSE(d.invoke("app_info", "{}", CallerContext{false}, [&](DispatchOutcome o) { got = o; }));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind, Kind::Forbidden);
  EXPECT_EQ(f.calls.bodies, 0);
}

TEST(Dispatch, TaskCommandsRunOnThePoolAndAnswerFromThere) {
  Fixture f;
  Runtime runtime(2, 2);
  Dispatcher d(f.registry, f.state, runtime.tasks(), runtime.blocking());

  // A missing argument still counts as taken; the rejection comes from the task.
  std::promise<DispatchOutcome> rejected;
  // The callback runs on another thread and refers to the promise on this stack, so the test must
  // wait for the future before leaving the scope.
  EXPECT_TRUE(d.invoke("storage_scan", "{}", kPage, [&](DispatchOutcome o) { rejected.set_value(o); }));
  auto r = rejected.get_future().get();
  EXPECT_EQ(r.kind, Kind::RejectedString);
  EXPECT_EQ(r.json, "\"command storage_scan missing required key instanceId\"");

  auto ok = call(d, "storage_scan", R"({"instanceId":"x"})");
  EXPECT_EQ(ok.kind, Kind::Ok);
  EXPECT_EQ(ok.json, "\"scanned x\"");
  // Reading task_thread is sound here because call has already waited for the answer, which comes
  // after the body wrote it.
  EXPECT_NE(f.calls.task_thread, std::this_thread::get_id());
  runtime.shutdown();
}

TEST(Registry, DuplicateCommandNameStopsStartUp) {
  Calls calls;
  auto surface = registry::build_command_surface([&](registry::CommandRegistry& reg) {
    add_test_commands(reg, calls);
    // Differs from the first jobs_cancel in mode and arguments, which shows that the name alone
    // makes a duplicate.
    reg.add(make_command("jobs_cancel", ExecMode::Task, {}, "", [](CommandContext&) -> bool { return true; }));
  });
  ASSERT_FALSE(surface.ok());
  EXPECT_EQ(surface.error(),
            "Command 'jobs_cancel' is registered multiple times. Remove the duplicate registration.");
}

TEST(Registry, DescribesArgumentsAndResultsFromTheBodysSignature) {
  Fixture f;
  const auto& cmds = f.registry->commands();
  ASSERT_EQ(cmds.size(), 6u);
  EXPECT_EQ(cmds[0].name, "app_info");  // registration order
  EXPECT_TRUE(cmds[0].args.empty());
  EXPECT_FALSE(cmds[0].fallible);

  const auto& launch = cmds[2];
  ASSERT_EQ(launch.args.size(), 4u);
  EXPECT_EQ(launch.args[0].name, "instance_id");
  EXPECT_EQ(launch.args[0].key, "instanceId");
  EXPECT_EQ(launch.args[3].key, "memoryMb");
  // std::optional<uint32_t> in the body's parameters is described as a nullable u32; the type is
  // read from the signature, while the name comes from the list given at registration.
  EXPECT_EQ(launch.args[3].type, registry::TypeDesc::nullable(registry::TypeDesc::prim(registry::Primitive::U32)));
  EXPECT_TRUE(launch.fallible);
  // fallible with nothing on success: Result<(), AppError>; declared without result: none
  ASSERT_TRUE(launch.result);
  EXPECT_EQ(launch.result->name, registry::kResultKey);
  EXPECT_EQ(launch.result->type_args.at(0).desc.at(0), registry::TypeDesc::unit());
  EXPECT_FALSE(cmds[4].result.has_value());
  EXPECT_EQ(cmds[1].doc, " 取消任务");

  // AppError and the generic Result are entered once, however many commands use them.
  const auto& types = f.registry->types();
  const auto* app_error = types.find(registry::kAppErrorKey);
  ASSERT_NE(app_error, nullptr);
  ASSERT_TRUE(app_error->definition);
  ASSERT_EQ(app_error->definition->fields.size(), 4u);
  EXPECT_EQ(app_error->definition->fields[2].name, "detail");
  EXPECT_TRUE(app_error->definition->fields[2].nullable);
  // The wording's values are sent only when there are some.
  EXPECT_EQ(app_error->definition->fields[3].name, "args");
  EXPECT_TRUE(app_error->definition->fields[3].optional);
  const auto* result = types.find(registry::kResultKey);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->definition->variants.size(), 2u);
  EXPECT_EQ(result->definition->variants[0].name, "Ok");
  EXPECT_EQ(result->definition->variants[1].name, "Err");
  // content_list and launch_start succeed with different types but share the same description of
  // the error type.
  EXPECT_EQ(cmds[3].result->type_args.at(1).desc.at(0), launch.result->type_args.at(1).desc.at(0));
}

// A set has no JSON form of its own, so it is described as a list, with the uniqueness kept as an
// attribute.
TEST(Registry, SetsAreUniqueLists) {
  registry::TypeMap types;
  auto d = registry::describe<std::set<std::string>>(types);
  EXPECT_EQ(d.kind, registry::TypeDesc::Kind::List);
  EXPECT_EQ(d.attributes.at(0).first, "unique");
}

TEST(Registry, CamelCaseKeys) {
  EXPECT_EQ(registry::camel_case("source_instance_id"), "sourceInstanceId");
  EXPECT_EQ(registry::camel_case("id"), "id");
  EXPECT_EQ(registry::camel_case("png_base64"), "pngBase64");
  EXPECT_EQ(registry::state_not_managed_text("app_info", "state"),
            "state not managed for field `state` on command `app_info`. You must call `.manage()` before using "
            "this command");
  EXPECT_EQ(registry::bytes_payload_text("app_log", "message"),
            "command app_log expected a value for key message but the IPC call used a bytes payload");
}

TEST(Dispatch, ShutdownLetsRunningTasksFinishTheirFileWork) {
  AppState state;
  auto reg = std::make_shared<registry::CommandRegistry>();
  std::atomic<bool> started{false};
  reg->add(make_command("storage_scan", ExecMode::Task, {}, "", [&](CommandContext& ctx) -> Result<bool, AppError> {
    // Tells the test that the body is running. Without this handshake shutdown could come before
    // the task had begun, and the test would check something else.
    started = true;
    return ctx.run_blocking([] {
      // Long enough that shutdown is normally called while the file work is still going on.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return true;
    });
  }));
  ASSERT_TRUE(reg->finish().ok());
  Runtime runtime(1, 1);
  Dispatcher d(reg, state, runtime.tasks(), runtime.blocking());
  auto answer = d.invoke("storage_scan", "{}", kPage);
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  runtime.shutdown();
  // A wait of zero seconds: the answer must already be there when shutdown returns. Stopping here
  // on failure also keeps the get below from blocking.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(answer.get().json, "true");
}

namespace {

// Bodies that throw, in every way a body can: inline, on the task pool, inside the file work it
// waits for, with a non-standard value, and file work the pool never runs.
std::shared_ptr<const registry::CommandRegistry> throwing_registry() {
  auto reg = std::make_shared<registry::CommandRegistry>();
  reg->add(make_command("app_info", ExecMode::Inline, {}, "", [](CommandContext&) { return std::string("info"); }));
  reg->add(make_command("throws_inline", ExecMode::Inline, {}, "", [](CommandContext&) -> bool {
    // The text carries a token-like pair so that the test can see its value redacted in the log.
    throw std::runtime_error("inline body failed access_token=secret123");
  }));
  reg->add(make_command("throws_task", ExecMode::Task, {}, "", [](CommandContext&) -> Result<bool, AppError> {
    throw std::logic_error("task body failed");
  }));
  reg->add(make_command("throws_in_file_work", ExecMode::Task, {}, "", [](CommandContext& ctx) -> bool {
    // Thrown on the blocking pool, but it has to surface in the body waiting in run_blocking, so
    // that it is reported under this command's name.
    return ctx.run_blocking([]() -> bool { throw std::runtime_error("file work failed"); });
  }));
  // An int has no what() to log, so the record carries a fixed text for an unknown exception
  // instead.
  reg->add(make_command("throws_a_number", ExecMode::Inline, {}, "", [](CommandContext&) { throw 7; }));
  EXPECT_TRUE(reg->finish().ok());
  return reg;
}

}  // namespace

TEST(Dispatch, ABodyThatThrowsAnswersAnInternalErrorWithTheLoggedReference) {
  AppState state;
  auto reg = throwing_registry();
  Runtime runtime(2, 2);
  MainLoop loop;
  const Poster main_loop = [&loop](std::function<void()> fn) { loop.post(std::move(fn)); };
  const Dispatcher direct(reg, state, runtime.tasks(), runtime.blocking());
  // Same registry and pools, but with a poster to the main loop, so inline bodies that throw are
  // tried with and without one.
  const Dispatcher looped(reg, state, runtime.tasks(), runtime.blocking(), main_loop);
  struct Case {
    const Dispatcher* dispatcher;
    const char* command;
    std::string logged;
  };
  const Case cases[] = {
      {&direct, "throws_inline", "inline body failed access_token=<redacted>"},
      {&looped, "throws_inline", "inline body failed access_token=<redacted>"},
      {&direct, "throws_task", "task body failed"},
      {&direct, "throws_in_file_work", "file work failed"},
      {&looped, "throws_a_number", "未知异常"},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case, so the count of one record below covers this command alone.
    orvi_test::LogCapture log;
    auto got = call(*c.dispatcher, c.command, "{}");
    ASSERT_EQ(got.kind, Kind::RejectedAppError) << c.command << ": " << got.json;
    auto error = AppError::from_json(got.json);
    ASSERT_TRUE(error) << got.json;
    EXPECT_EQ(error->code, "app.internal");
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u) << c.command;
    EXPECT_EQ(records[0].field("place"), c.command);
    EXPECT_EQ(records[0].field("error"), c.logged);
    // The reference is taken from the log and then looked for in the message and the detail; this
    // is what lets a reported error be matched to its record.
    const std::string reference = records[0].field("reference");
    EXPECT_NE(error->message.find("参考编号 " + reference), std::string::npos) << error->message;
    ASSERT_TRUE(error->detail);
    EXPECT_EQ(*error->detail, std::string("命令 ") + c.command + " 异常结束，参考编号 " + reference);
    EXPECT_EQ(got.json.find("failed"), std::string::npos) << "the exception's text stays in the log";
    // The launcher goes on.
    EXPECT_EQ(call(*c.dispatcher, "app_info", "{}").json, "\"info\"") << c.command;
  }
  loop.stop();
  runtime.shutdown();
}

TEST(Dispatch, FileWorkThePoolDropsEndsTheWaitWithAnInternalError) {
  AppState state;
  auto reg = throwing_registry();
  Runtime runtime(1, 1);
  const Poster drops = [](std::function<void()>) {};  // a stopped pool drops what it is given
  // Tasks still run on the real pool, and just the file work is dropped. The body is then waiting
  // for something that will not run, so the call returns only if dropping the function ends that
  // wait.
  const Dispatcher d(reg, state, runtime.tasks(), drops);
  orvi_test::LogCapture log;
  auto got = call(d, "throws_in_file_work", "{}");
  ASSERT_EQ(got.kind, Kind::RejectedAppError);
  EXPECT_EQ(AppError::from_json(got.json)->code, "app.internal");
  runtime.shutdown();
}
