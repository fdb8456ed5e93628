// The dispatcher alone: selecting a command, decoding its arguments and writing its answer,
// for an inline command and for a task command's round trip through the pool.
#include <benchmark/benchmark.h>

#include "app/dispatch.h"
#include "app/runtime.h"

namespace {

using namespace launcher_app;
using registry::ExecMode;
using registry::make_command;

// Each benchmark builds its own registry here. It stays mutable only until `finish()` has
// succeeded, then is handed out as pointer to const.
std::shared_ptr<const registry::CommandRegistry> make_registry() {
  auto reg = std::make_shared<registry::CommandRegistry>();
  reg->add(make_command("content_list", ExecMode::Inline, {"instance_id", "kind"}, "",
                        [](CommandContext&, std::string id, std::string kind)
                            -> launcher_core::Result<std::vector<std::string>, AppError> {
                          // The answer holds the id first and the kind second, the order in which
                          // the argument names are declared above.
                          return std::vector<std::string>{std::move(id), std::move(kind)};
                        }));
  reg->add(make_command("storage_scan", ExecMode::Task, {"instance_id"}, "",
                        [](CommandContext&, std::string id) { return id; }));
  // A registry that fails to finish stops the whole process, so no figure is ever reported for a
  // broken command table.
  if (!reg->finish().ok()) std::abort();
  return reg;
}

void BM_InlineCommand(benchmark::State& state) {
  AppState app;
  Dispatcher d(make_registry(), app);
  const CallerContext page{true};
  for (auto _ : state) {
    d.invoke("content_list", R"({"instanceId":"a1b2c3","kind":"mod"})", page,
             [](DispatchOutcome o) { benchmark::DoNotOptimize(o.json.data()); });
  }
}
BENCHMARK(BM_InlineCommand);

void BM_UnknownCommand(benchmark::State& state) {
  AppState app;
  Dispatcher d(make_registry(), app);
  const CallerContext page{true};
  for (auto _ : state) {
    // The name differs from the registered "content_list" only in the case of its last letter.
    d.invoke("content_lisT", "{}", page, [](DispatchOutcome o) { benchmark::DoNotOptimize(o.json.data()); });
  }
}
BENCHMARK(BM_UnknownCommand);

void BM_TaskCommandRoundTrip(benchmark::State& state) {
  AppState app;
  Runtime runtime(2, 1);
  // Declared after `runtime`, so the dispatcher is destroyed before the runtime whose pools it was
  // given.
  Dispatcher d(make_registry(), app, runtime.tasks(), runtime.blocking());
  const CallerContext page{true};
  for (auto _ : state) {
    // `get()` waits for the answer, so one command is in flight at a time and the figure is
    // latency, not throughput.
    auto out = d.invoke("storage_scan", R"({"instanceId":"a1b2c3"})", page).get();
    benchmark::DoNotOptimize(out.json.data());
  }
  runtime.shutdown();
}
BENCHMARK(BM_TaskCommandRoundTrip);

}  // namespace
