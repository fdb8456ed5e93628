#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/claims/claim.h"
#include "core/content/store.h"
#include "core/instance/config.h"
#include "core/modpack/import.h"
#include "core/modpack/pack_origin.h"
#include "core/modpack/pack_register.h"
#include "core/net/download/fixture.h"
#include "support/pack_files.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;

namespace launcher_core::modpack {

namespace {

// An engine on loopback, a pack archive, and installs of loader and game files that only record
// what they were asked.
struct ImportRig {
  // Owns the temporary folder and the server, and is declared first because game and work are
  // derived from its path.
  dl_test::Engine engine;
  stdfs::path game = engine.tmp.path() / "game";
  // Lies inside the game folder. The instance grows in its "instance" subfolder, and an import
  // given the same work folder again can pick up what an earlier one left there.
  stdfs::path work = game / ".qorn-tmp" / "import-file-1";
  // One game version per loader install, so the length shows whether the install ran at all.
  std::vector<std::string> loader_calls;
  // The ids handed to the game file install: the loader's id after a loader install.
  std::vector<std::string> game_file_versions;
  // Read when the callback runs, not when context() is called.
  bool fail_game_files = false;
  // The sink's calls in order of arrival, with a run of download reports kept as one entry.
  std::vector<std::string> events;

  // Writes the archive and registers both routes on each call, so a test that wants its own answer
  // for a route sets it after calling plan().
  PackImportPlan plan() {
    const auto archive = engine.tmp.path() / "pack.mrpack";
    // overrides/mods/b.jar targets the same instance path as the second download, with other
    // content, so a test can tell which of the two won. The saves entry and the library are there
    // to be kept out of the baseline.
    orvi_test::write_pack(archive, {{"modrinth.index.json", "{}"},
                                    {"overrides/config/a.toml", "a=1"},
                                    {"overrides/mods/b.jar", "override b"},
                                    {"overrides/saves/w/level.dat", "world"},
                                    {"libs/x.jar", "library"}});
    // Size and seed differ, so the two bodies cannot be confused. The tests call file_bytes(3000,
    // 1) again to get the expected content of a.jar.
    const std::string body_a = orvi_test::file_bytes(3000, 1), body_b = orvi_test::file_bytes(2000, 2);
    engine.server.route("/mods/a.jar", orvi_test::serve_file(body_a));
    engine.server.route("/mods/b.jar", orvi_test::serve_file(body_b));
    PackImportPlan p;
    p.preview.format = PackFormat::Modrinth;
    p.preview.name = "Sky Pack";
    p.preview.version = "2.0";
    p.preview.game_version = "1.20.1";
    p.preview.loader = instance::LoaderRef{instance::LoaderKind::Fabric, "0.15.0"};
    p.archive_path = archive;
    // Each download carries its size, target path, addresses and SHA-1. The second path is written
    // with a backslash and must still land on mods/b.jar, where the override replaces it.
    p.downloads = {{body_a.size(), "mods/a.jar", {engine.url("/mods/a.jar")}, orvi_test::sha1_hex(body_a)},
                   {body_b.size(), "mods\\b.jar", {engine.url("/mods/b.jar")}, orvi_test::sha1_hex(body_b)}};
    p.overrides = {{"overrides/config/a.toml", "config/a.toml"},
                   {"overrides/mods/b.jar", "mods/b.jar"},
                   {"overrides/saves/w/level.dat", "saves/w/level.dat"}};
    // Archive entry first, then the name under Orvi/libraries in the instance.
    p.patch_libraries = {{"libs/x.jar", "x.jar"}};
    // proj1 turns up in the instance's source record and ver1 in the baseline.
    p.remote = PackRemoteRef{"proj1", "ver1"};
    return p;
  }

  // The callbacks capture this, so the rig has to outlive the context. Passing a token lets the
  // test cancel the import from outside, since copies of a token act on the same cancel state.
  PackImportContext context(jobs::CancelToken cancel = {}) {
    PackImportContext c;
    c.downloads = engine.context();
    c.cancel = cancel;
    // Returns a fixed id whatever loader is asked for, and creates the scratch folder so that a
    // test can see where the import placed it.
    c.install_loader = [this](const std::string& game_version, const instance::LoaderRef&, const stdfs::path& scratch)
        -> Result<std::string, install::InstallError> {
      loader_calls.push_back(game_version);
      stdfs::create_directories(scratch);
      return std::string("fabric-loader-0.15.0-1.20.1");
    };
    // Echoes the id, so game_file_versions shows exactly which version the import chose to
    // resolve.
    c.resolve_version = [](const std::string& id) -> Result<meta::VersionJson, install::InstallError> {
      meta::VersionJson v;
      v.id = id;
      return v;
    };
    c.install_game_files = [this](meta::VersionJson v) -> Status<install::InstallError> {
      // Noted before the failure check, so a failing call is recorded too.
      game_file_versions.push_back(v.id);
      if (fail_game_files)
        return err(install::InstallError::io_error(game / "versions", std::make_error_code(std::errc::io_error)));
      return ok_unit();
    };
    return c;
  }

  // Leaves pack_download_done unset; the tests that need the end of the batch add it themselves.
  PackImportSink sink() {
    PackImportSink s;
    s.pack_download = [this](const net::download::ProgressSnapshot&) {
      // The number of progress snapshots depends on timing. Folding neighbours into one entry lets
      // tests compare the whole list exactly.
      if (events.empty() || events.back() != "download") events.push_back("download");
    };
    s.waiting_for_claims = [this](uint32_t n) { events.push_back("waiting " + std::to_string(n)); };
    s.extracting = [this] { events.push_back("extracting"); };
    return s;
  }
};

// Gives the folder names sorted, because directory iteration has no fixed order. A missing
// instances folder counts as empty; iterating over it would throw.
std::vector<std::string> instance_folders(const stdfs::path& game) {
  std::vector<std::string> out;
  if (!stdfs::exists(game / "instances")) return out;
  for (const auto& e : stdfs::directory_iterator(game / "instances")) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A loader install that waits until the import is cancelled, notes that it saw the cancel, and
// ends as a cancelled download does.
auto loader_waiting_for_cancel(jobs::CancelToken cancel, std::atomic<bool>& loader_stopped) {
  // The token is held by value but the flag by reference, so the flag must live until the install
  // has returned.
  return [cancel, &loader_stopped](const std::string&, const instance::LoaderRef&,
                                   const stdfs::path&) -> Result<std::string, install::InstallError> {
    std::promise<void> stopped;
    auto f = stopped.get_future();
    const uint64_t id = cancel.on_cancel([&stopped] { stopped.set_value(); });
    // Becomes false when no cancel arrives within the minute, which turns a hang into a failed
    // check.
    loader_stopped = f.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // The callback refers to the local promise, so it has to be removed before this function
    // returns.
    cancel.remove_callback(id);
    return err(install::InstallError::from_download({install::DownloadFailure::Kind::Cancelled, {}}));
  };
}

}  // namespace

// Three imports share one rig and one work folder, so the later ones also show that a finished
// import does not get in the way of the next.
TEST(PackImport, BuildsTheInstanceRecordsItsSourceAndBaselineAndLeavesNoWorkInstance) {
  ImportRig rig;
  const auto plan = rig.plan();
  auto done = execute_pack_plan(plan, rig.work, rig.game, std::nullopt, rig.context(), rig.sink());
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_EQ(done.value().instance.id, "Sky Pack");
  EXPECT_EQ(rig.loader_calls, std::vector<std::string>{"1.20.1"});
  // The game files are installed for the id the loader install returned, not for plain 1.20.1.
  EXPECT_EQ(rig.game_file_versions, std::vector<std::string>{"fabric-loader-0.15.0-1.20.1"});
  EXPECT_EQ(rig.events, (std::vector<std::string>{"download", "extracting"}));
  // The work instance was moved rather than copied, while the loader's scratch folder beside it
  // stays.
  EXPECT_FALSE(stdfs::exists(rig.work / "instance"));
  EXPECT_TRUE(stdfs::exists(rig.work / "loader"));

  const auto dir = rig.game / "instances" / "Sky Pack";
  const auto& config = done.value().instance.config;
  EXPECT_EQ(done.value().baseline_failure, std::nullopt);
  EXPECT_EQ(config.version_id, "fabric-loader-0.15.0-1.20.1");
  ASSERT_TRUE(config.source);
  EXPECT_EQ(config.source->kind, "mrpack");
  EXPECT_EQ(config.source->project_id, "proj1");
  EXPECT_EQ(config.recommended_memory_mb, std::nullopt);
  EXPECT_TRUE(stdfs::exists(dir / "Orvi/instance.json"));
  // The override replaced the downloaded file at the same path; libraries went to Orvi/libraries.
  EXPECT_EQ(orvi_test::read_file(dir / "mods/b.jar"), "override b");
  EXPECT_EQ(orvi_test::read_file(dir / "mods/a.jar"), orvi_test::file_bytes(3000, 1));
  EXPECT_EQ(orvi_test::read_file(dir / "Orvi/libraries/x.jar"), "library");

  auto origin = read_pack_origin(dir);
  ASSERT_TRUE(origin && origin.value());
  const auto& files = origin.value()->files;
  EXPECT_EQ(origin.value()->kind, "mrpack");
  EXPECT_EQ(origin.value()->version_id, "ver1");
  EXPECT_EQ(files.size(), 3u);  // no world, no library
  // The baseline hashes what finally lies in the folder: the override's bytes, not those of the
  // downloaded b.jar.
  EXPECT_EQ(files.at("mods/b.jar"), orvi_test::sha1_hex("override b"));
  EXPECT_EQ(files.at("mods/a.jar"), orvi_test::sha1_hex(orvi_test::file_bytes(3000, 1)));
  EXPECT_EQ(files.at("config/a.toml"), orvi_test::sha1_hex("a=1"));

  // The same pack again takes a second folder; a skipped loader install records the loader but
  // launches the game version; a requested name and a CurseForge memory value are kept.
  auto second = rig.plan();
  second.skip_loader_install = true;
  second.preview.recommended_memory_mb = 4096;
  // Without a remote reference the source is still recorded, but has no project id.
  second.remote.reset();
  auto again = execute_pack_plan(second, rig.work, rig.game, std::nullopt, rig.context(), rig.sink());
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(again.value().instance.id, "Sky Pack (2)");
  EXPECT_EQ(again.value().instance.config.version_id, "1.20.1");
  EXPECT_TRUE(again.value().instance.config.loader.has_value());
  EXPECT_EQ(again.value().instance.config.recommended_memory_mb, 4096u);
  EXPECT_EQ(again.value().instance.config.source->project_id, std::nullopt);
  // Still one call, from the first import. This has to be checked before the third import, whose
  // plan does not skip the loader.
  EXPECT_EQ(rig.loader_calls.size(), 1u);
  auto named = execute_pack_plan(rig.plan(), rig.work, rig.game, std::string("Mine"), rig.context(), rig.sink());
  ASSERT_TRUE(named);
  EXPECT_EQ(instance_folders(rig.game), (std::vector<std::string>{"Mine", "Sky Pack", "Sky Pack (2)"}));
}

// Covers a late failure with a retry first, then plans that are refused, each on a rig of its own.
TEST(PackImport, FailuresLeaveNoInstanceAndARetryReusesTheWorkFolder) {
  ImportRig rig;
  rig.fail_game_files = true;
  // The game's files fail once the pack's are fetched (a failure before would end their batch).
  std::promise<void> fetched_all;
  // Shared, so that the copyable std::function below can hold it; a plain future can only be
  // moved.
  auto batch_ended = fetched_all.get_future().share();
  auto failing = rig.context();
  // The capture copies the rig's callback before the assignment replaces it, so inner is the old
  // function and does not call itself.
  failing.install_game_files = [batch_ended, inner = failing.install_game_files](meta::VersionJson v) {
    batch_ended.wait_for(std::chrono::seconds(60));  // a bound against a hang only
    return inner(std::move(v));
  };
  auto failing_sink = rig.sink();
  // A promise can be set once, so this sink serves a single import; the retry below gets a fresh
  // one.
  failing_sink.pack_download_done = [&fetched_all] { fetched_all.set_value(); };
  auto failed = execute_pack_plan(rig.plan(), rig.work, rig.game, std::nullopt, failing, failing_sink);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ModpackError::Kind::Install);
  EXPECT_TRUE(instance_folders(rig.game).empty());
  // What was fetched stays in the work folder, although nothing reached instances.
  EXPECT_TRUE(stdfs::exists(rig.work / "instance/mods/a.jar"));
  const size_t fetched = rig.engine.server.count("/mods/a.jar");

  rig.fail_game_files = false;
  auto retried = execute_pack_plan(rig.plan(), rig.work, rig.game, std::nullopt, rig.context(), rig.sink());
  ASSERT_TRUE(retried) << retried.error().to_string();
  // An unchanged request count proves that the retry took a.jar from the work folder instead of
  // fetching it again.
  EXPECT_EQ(rig.engine.server.count("/mods/a.jar"), fetched);

  // Each case spoils one thing in a valid plan. An empty text means that only the kind of error is
  // compared.
  struct Case {
    const char* name;
    std::function<void(PackImportPlan&)> change;
    ModpackError::Kind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"unsafe file path", [](PackImportPlan& p) { p.downloads[0].path = "../escape.jar"; }, ModpackError::Kind::UnsafePath, ""},
      {"unsafe override", [](PackImportPlan& p) { p.overrides[0].rel_path = "config/../../x"; }, ModpackError::Kind::UnsafePath, ""},
      {"manual files without a claim",
       [](PackImportPlan& p) { p.manual_files.push_back(claims::ManualFile{.file_id = 7, .sha1 = std::string(40, 'a'), .path = "mods/m.jar"}); },
       ModpackError::Kind::Invalid, "整合包有问题：有需要手动下载的文件，但没有开始补件"},
      {"missing archive", [](PackImportPlan& p) { p.archive_path = p.archive_path.parent_path() / "gone.mrpack"; },
       ModpackError::Kind::Io, ""},
  };
  for (const auto& c : cases) {
    // A new rig for each case keeps folders and request counts from carrying over.
    ImportRig r;
    auto p = r.plan();
    c.change(p);
    auto result = execute_pack_plan(p, r.work, r.game, std::nullopt, r.context(), r.sink());
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().to_string();
    if (!c.text.empty()) {
      EXPECT_EQ(result.error().to_string(), c.text) << c.name;
    }
    EXPECT_TRUE(instance_folders(r.game).empty()) << c.name;
    // Only the target path was changed, so the address still points at /mods/a.jar. No request
    // there means the path was refused before anything was fetched.
    if (std::string(c.name) == "unsafe file path") {
      EXPECT_EQ(r.engine.server.count("/mods/a.jar"), 0u);
    }
  }
}

// The loader and the game files do not wait for the pack's downloads: a mod's answer is held back
// until the game's files are being installed (a sequential import would never get there), and the
// job's progress hears when the pack's batch has ended.
TEST(PackImport, TheGameSideRunsWhileThePacksFilesDownload) {
  ImportRig rig;
  auto plan = rig.plan();
  std::promise<void> game_started;
  auto started = game_started.get_future().share();
  std::atomic<bool> held_until_game{false};
  const std::string body_a = orvi_test::file_bytes(3000, 1);
  // Replaces the route that plan() set. The answer waits for game_started, so the download can
  // finish in time only if the game side is already running; otherwise the wait runs out and
  // held_until_game stays false.
  rig.engine.server.route("/mods/a.jar", [&, started](const orvi_test::RecordedRequest&) {
    // A bound only against a hang: the game side starts at once.
    held_until_game = started.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    orvi_test::FakeResponse r;
    r.body = body_a;
    return r;
  });
  auto ctx = rig.context();
  std::once_flag once;
  ctx.install_game_files = [&, inner = ctx.install_game_files](meta::VersionJson v) {
    // Setting a promise twice throws, so call_once lets the callback run more than once without
    // harm.
    std::call_once(once, [&] { game_started.set_value(); });
    return inner(std::move(v));
  };
  auto sink = rig.sink();
  bool batch_ended = false;
  sink.pack_download_done = [&] { batch_ended = true; };
  auto done = execute_pack_plan(plan, rig.work, rig.game, std::nullopt, ctx, sink);
  ASSERT_TRUE(done) << done.error().to_string();
  // The rename was noted beside the work instance it moved, for a start after a stop.
  EXPECT_EQ(orvi_test::read_file(rig.work / std::string(kImportedAsFile)), done.value().instance.id);
  EXPECT_FALSE(stdfs::exists(rig.work / "instance"));
  EXPECT_TRUE(held_until_game);
  EXPECT_TRUE(batch_ended);
  EXPECT_EQ(rig.game_file_versions, std::vector<std::string>{"fabric-loader-0.15.0-1.20.1"});
  EXPECT_EQ(orvi_test::read_file(rig.game / "instances/Sky Pack/mods/a.jar"), body_a);
}

// A failure of either side ends the other and is the one reported: a loader that fails does
// not let the pack's files download or wait for files fetched by hand, and a pack file that
// fails stops the loader's installation.
TEST(PackImport, AFailureOfEitherSideEndsTheOtherAndIsReported) {
  // Holds a copy of the import's token and cancels through it if the scope lasts longer than a
  // minute.
  struct Ended {
    jobs::CancelToken token;
    std::promise<void> done;
    std::thread watchdog;
    // A bound against a hang only: a side that never ends is cancelled after a minute.
    explicit Ended(jobs::CancelToken t) : token(std::move(t)) {
      watchdog = std::thread([this, f = done.get_future()] {
        if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) token.cancel();
      });
    }
    ~Ended() {
      // Wakes the watchdog at once, so a passing test does not sit out the minute. The join must
      // follow, because destroying a thread that is still joinable terminates the program.
      done.set_value();
      watchdog.join();
    }
  };

  {
    SCOPED_TRACE("the loader fails");
    ImportRig rig;
    auto plan = rig.plan();
    claims::ManualFile m{.file_id = 7, .file_name = "m.jar", .sha1 = std::string(40, 'c'), .path = "mods/m.jar"};
    plan.manual_files = {m};
    claims::ClaimOpening opening;
    opening.id = "c1";
    // The file stays waiting and nobody supplies it, so an import that reached the claim step
    // would report "waiting 1".
    opening.entries = {{m, claims::ClaimState::waiting()}};
    opening.store_dir = content::store::store_for_game_dir(rig.game).root;
    // The pack's files wait for the loader's end, so a download after its failure would show.
    std::promise<void> loader_failed;
    // Both routes wait on the same event, which needs a shared future.
    auto failed_future = loader_failed.get_future().share();
    for (const char* path : {"/mods/a.jar", "/mods/b.jar"}) {
      rig.engine.server.route(path, [failed_future](const orvi_test::RecordedRequest&) {
        failed_future.wait_for(std::chrono::seconds(60));
        return orvi_test::FakeResponse::text("late");
      });
    }
    jobs::CancelToken token;
    auto ctx = rig.context(token);
    ctx.claim = std::make_shared<claims::Claim>(std::move(opening));
    // Releases the held downloads and then fails. It replaces the rig's own callback, so
    // loader_calls stays empty here.
    ctx.install_loader = [&](const std::string&, const instance::LoaderRef&, const stdfs::path&)
        -> Result<std::string, install::InstallError> {
      loader_failed.set_value();
      return err(install::InstallError::unsupported_loader("Fabric 0.15.0"));
    };
    Ended bound(token);
    auto result = execute_pack_plan(plan, rig.work, rig.game, std::nullopt, ctx, rig.sink());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ModpackError::Kind::Install) << result.error().to_string();
    // Ending the pack side must not hide the cause: the result is the loader's failure, not a
    // cancellation.
    EXPECT_FALSE(result.error().is_cancelled());
    EXPECT_EQ(std::count(rig.events.begin(), rig.events.end(), "waiting 1"), 0);
    EXPECT_TRUE(instance_folders(rig.game).empty());
  }
  {
    SCOPED_TRACE("a pack file fails");
    ImportRig rig;
    auto plan = rig.plan();
    // Set after plan(), which would otherwise put the good answer back.
    rig.engine.server.route("/mods/a.jar", orvi_test::FakeResponse::status_only(404));
    jobs::CancelToken token;
    auto ctx = rig.context(token);
    std::atomic<bool> loader_stopped{false};
    // The loader listens on the same token the import is given, so the pack side's failure reaches
    // it as a cancel of that token.
    ctx.install_loader = loader_waiting_for_cancel(ctx.cancel, loader_stopped);
    Ended bound(token);
    auto result = execute_pack_plan(plan, rig.work, rig.game, std::nullopt, ctx, rig.sink());
    ASSERT_FALSE(result);
    EXPECT_TRUE(loader_stopped);
    // The loader ends with a cancelled error of its own, yet the 404 that came first is what gets
    // reported.
    EXPECT_EQ(result.error().kind, ModpackError::Kind::Download) << result.error().to_string();
    EXPECT_FALSE(result.error().is_cancelled()) << result.error().to_string();
  }
}

// A throw on the pack side (here its progress sink) ends the game side and waits for it before it
// goes on up to the job's barrier: the game side's thread never outlives what it works on.
TEST(PackImport, AThrowOnThePackSideEndsTheGameSideFirst) {
  ImportRig rig;
  jobs::CancelToken token;
  auto ctx = rig.context(token);
  std::atomic<bool> loader_stopped{false};
  ctx.install_loader = loader_waiting_for_cancel(ctx.cancel, loader_stopped);
  auto sink = rig.sink();
  // Throws on the first progress report, while the loader is still waiting for its cancel.
  sink.pack_download = [](const net::download::ProgressSnapshot&) { throw std::runtime_error("sink fault"); };
  EXPECT_THROW(execute_pack_plan(rig.plan(), rig.work, rig.game, std::nullopt, ctx, sink), std::runtime_error);
  // The flag is set on the game side, so finding it true right after the throw shows that the
  // loader had seen the cancel before the exception got here.
  EXPECT_TRUE(loader_stopped);
  EXPECT_TRUE(instance_folders(rig.game).empty());
}

// The token is cancelled before the import starts, and the result must say so instead of looking
// like a failed download.
TEST(PackImport, CancelledDownloadIsReportedAsCancelled) {
  ImportRig rig;
  jobs::CancelToken cancel;
  cancel.cancel();
  auto result = execute_pack_plan(rig.plan(), rig.work, rig.game, std::nullopt, rig.context(cancel), rig.sink());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_cancelled());
  EXPECT_TRUE(instance_folders(rig.game).empty());
}

TEST(PackImport, ClaimedFilesComeFromTheStoreAndABaselineThatCannotBeWrittenDoesNotFailTheImport) {
  ImportRig rig;
  auto plan = rig.plan();
  const std::string manual = "hand fetched";
  orvi_test::write_file(rig.engine.tmp.path() / "m.jar", manual);
  const auto store = content::store::store_for_game_dir(rig.game);
  // A claimed file is taken from the content store, so its bytes have to be there before the
  // import runs.
  ASSERT_TRUE(content::store::store_put_file(store, rig.engine.tmp.path() / "m.jar"));
  claims::ManualFile m{.file_id = 7, .file_name = "m.jar", .sha1 = orvi_test::sha1_hex(manual), .path = "mods/m.jar"};
  // Optional and skipped, with a hash that nothing was stored under. The import has to leave it
  // out instead of looking for it.
  claims::ManualFile skipped{.file_id = 8, .file_name = "o.jar", .required = false, .sha1 = std::string(40, 'b'),
                             .path = "mods/o.jar.disabled"};
  plan.manual_files = {m, skipped};
  claims::ClaimOpening opening;
  opening.id = "c1";
  opening.entries = {{m, claims::ClaimState::claimed()}, {skipped, claims::ClaimState::skipped()}};
  opening.store_dir = store.root;
  auto ctx = rig.context();
  ctx.claim = std::make_shared<claims::Claim>(std::move(opening));
  // A folder where the baseline file would go.
  stdfs::create_directories(rig.work / "instance/Orvi/pack-origin.json");

  auto done = execute_pack_plan(plan, rig.work, rig.game, std::nullopt, ctx, rig.sink());
  ASSERT_TRUE(done) << done.error().to_string();
  // Of the two manual files one is counted. The claim step comes after the pack's downloads and
  // before extraction.
  EXPECT_EQ(rig.events, (std::vector<std::string>{"download", "waiting 1", "extracting"}));
  const auto dir = rig.game / "instances" / done.value().instance.id;
  EXPECT_EQ(orvi_test::read_file(dir / "mods/m.jar"), manual);
  EXPECT_FALSE(stdfs::exists(dir / "mods/o.jar.disabled"));
  // The blocking folder moved along with the instance, so the baseline was given up and nothing
  // was deleted to make room.
  EXPECT_TRUE(stdfs::is_directory(dir / "Orvi/pack-origin.json"));
  // The import succeeds and hands the reason back beside the instance, for the caller to show.
  ASSERT_TRUE(done.value().baseline_failure);
  EXPECT_EQ(*done.value().baseline_failure, "保存文件失败");
}

// Unlike the baseline, instance.json is required: if it cannot be written the import fails, and it
// is written before the move so that instances never holds a folder without a record.
TEST(PackImport, TheRecordTravelsWithTheFolderSoAFailedRecordLeavesNothingInInstances) {
  ImportRig rig;
  // A folder where the record would go: the record cannot be written.
  stdfs::create_directories(rig.work / "instance/Orvi/instance.json");
  auto failed = execute_pack_plan(rig.plan(), rig.work, rig.game, std::nullopt, rig.context(), rig.sink());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ModpackError::Kind::Instance);
  EXPECT_TRUE(instance_folders(rig.game).empty());
  EXPECT_TRUE(stdfs::exists(rig.work / "instance/mods/a.jar"));  // kept for the retry

  // Clears the obstacle but leaves the rest of the work folder, so the second import continues
  // from it.
  stdfs::remove_all(rig.work / "instance/Orvi/instance.json");
  auto done = execute_pack_plan(rig.plan(), rig.work, rig.game, std::nullopt, rig.context(), rig.sink());
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_EQ(instance_folders(rig.game), std::vector<std::string>{done.value().instance.id});
  const auto dir = rig.game / "instances" / done.value().instance.id;
  // Asks for a regular file because a plain existence check would also accept a folder of that
  // name.
  EXPECT_TRUE(stdfs::is_regular_file(dir / "Orvi/instance.json"));
  EXPECT_TRUE(stdfs::is_regular_file(dir / "Orvi/pack-origin.json"));
  // Reads the record back from disk, which shows that the moved folder works as an instance and
  // not just that the returned value is right.
  auto listed = launcher_core::instance::load_instance_config(rig.game, done.value().instance.id);
  ASSERT_TRUE(listed && listed.value());
  EXPECT_EQ(listed.value()->config.version_id, "fabric-loader-0.15.0-1.20.1");
  EXPECT_EQ(listed.value()->config.source->name, "Sky Pack");
}

}  // namespace launcher_core::modpack
