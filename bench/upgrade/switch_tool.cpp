// The version switch benchmark: the pre-check plus the in-place switch of an instance with 300
// mods (200 of them with a newer version for the target) through the release launcher's bridge,
// against the Modrinth fake on loopback TLS, and in the same run `curl --parallel
// --parallel-max 8` fetching the same 200 new files from the same fake: the floor of the
// downloads alone. The target version and loader are installed beforehand by the switch of a
// small instance, so the timed switch measures the pre-check, the downloads, the dependency
// look-ups, the journalled change and the record.
//
//   orvi-switch-bench [--mods N] [--upgraded N] [--kib N] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fakes/http_server.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/loader_fakes.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  int mods = 300;
  int upgraded = 200;
  int kib = 256;
  int runs = 3;
};

Options parse(int argc, char** argv) {
  Options o;
  // Arguments are taken as flag and value pairs. A last flag without a value never enters the
  // loop, so its default stays.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--mods") o.mods = value;
    else if (flag == "--upgraded") o.upgraded = value;
    else if (flag == "--kib") o.kib = value;
    else if (flag == "--runs") o.runs = value;
    else throw std::runtime_error("unknown flag " + flag);
  }
  // Only existing mods can have a newer version; without this cap, the count of new jars in `main`
  // could never reach `upgraded`.
  if (o.upgraded > o.mods) o.upgraded = o.mods;
  return o;
}

// The prefix keeps the kinds of id apart for one number: for mod 7, `P0000007` is the project,
// `O0000007` and `N0000007` its old and new versions, and `M0000007` begins its file names.
std::string id_of(char prefix, int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%07d", prefix, i);
  return buf;
}

// Distinct bytes of `kib` KiB for mod `i` in generation `gen`.
std::string mod_bytes(int i, int gen, int kib) {
  std::string out(static_cast<size_t>(kib) * 1024, '\0');
  // With `gen` 0 or 1, `i * 2 + gen + 1` differs for each pair: mod 3 gives 7 and 8. It starts at
  // 1, because a zero state would stay zero through the shifts below and fill the file with zeros.
  uint64_t x = 0x9e3779b97f4a7c15ULL * static_cast<uint64_t>(i * 2 + gen + 1);
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Only the low byte of each state is kept. The sequence depends on nothing but `i` and `gen`,
    // so separate calls give identical files.
    c = static_cast<char>(x);
  }
  return out;
}

// Any status but 200 becomes an exception carrying the body. A 200 whose body is not JSON does not
// throw here: the parse returns a discarded value.
json bench_call(orvi_test::RunningLauncher& l, std::string_view command, const json& args) {
  auto [status, body] = l.invoke(command, args.dump());
  if (status != 200) throw std::runtime_error(std::string(command) + ": " + std::to_string(status) + " " + body);
  return json::parse(body, nullptr, false);
}

// `id` serves as both folder name and instance name, and is what `switch_once` later passes as
// `instanceId`. Without mods the instance still gets an empty `mods` folder.
void write_instance(const stdfs::path& data, const std::string& id, const Options& o, bool with_mods) {
  const stdfs::path dir = data / "minecraft/instances" / id;
  orvi_test::write_file(dir / "Orvi/instance.json",
                        json{{"format", 2}, {"name", id}, {"gameVersion", "1.19.2"},
                             {"loader", {{"kind", "fabric"}, {"version", "0.15.0"}}}, {"createdAt", 1}}
                            .dump());
  stdfs::create_directories(dir / "mods");
  if (!with_mods) return;
  // Name and bytes must equal those of the old version that `main` registers with the fake:
  // generation 0 and the same `kib`.
  for (int i = 0; i < o.mods; ++i) orvi_test::write_file(dir / "mods" / (id_of('M', i) + "-old.jar"), mod_bytes(i, 0, o.kib));
}

// Pre-check plus switch in place; the seconds of each.
std::pair<double, double> switch_once(orvi_test::RunningLauncher& l, const std::string& id) {
  // The loader is the one the instance already has, so only the game version changes, from 1.19.2
  // to 1.20.1.
  const json fabric = {{"kind", "fabric"}, {"version", "0.15.0"}};
  const auto t0 = Clock::now();
  json choice = bench_call(l, "instances_upgrade_preview",
                           {{"instanceId", id}, {"gameVersion", "1.20.1"}, {"loader", fabric}, {"requestId", id}});
  const auto t1 = Clock::now();
  // The start call takes the token from the preview's answer, so the two calls cannot be swapped
  // or run apart.
  json started = bench_call(l, "instances_upgrade_start",
                            {{"token", choice["token"]},
                             {"options", {{"mode", "inPlace"}, {"cloneName", nullptr}, {"includeWorlds", false},
                                          {"updateMods", true}, {"disableIncompatible", false}}}});
  // The start call answers with a job id, and the switch is over only when that job ends; the wait
  // therefore belongs to the second time.
  json job = orvi_test::wait_for_job(l, started["jobId"].get<std::string>(), std::chrono::minutes(10));
  const auto t2 = Clock::now();
  if (job.is_null() || job["state"] != "succeeded") throw std::runtime_error("the switch did not succeed: " + job.dump());
  // Where the time went: each step's start after the job's.
  std::string steps;
  for (const auto& step : job["steps"]) {
    char buf[160];
    // The job's times are in milliseconds: a step at 1,500 after the start prints as `+1.500 s`. A
    // label too long for the buffer is cut off.
    std::snprintf(buf, sizeof buf, "  +%.3f s %s\n", (step["at"].get<double>() - job["startedAt"].get<double>()) / 1000.0,
                  step["label"].get<std::string>().c_str());
    steps += buf;
  }
  std::printf("%s steps:\n%s", id.c_str(), steps.c_str());
  return {std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count()};
}

double curl_once(const std::vector<std::string>& urls, uint16_t port, const stdfs::path& out) {
  // Emptying the folder first makes every run create its files anew instead of overwriting those
  // of the run before.
  stdfs::remove_all(out);
  stdfs::create_directories(out);
  const stdfs::path config = out / "curl.cfg";
  {
    // The enclosing block closes the stream, which flushes the list to disk before curl reads it.
    std::ofstream f(config);
    for (size_t i = 0; i < urls.size(); ++i) f << "url = \"" << urls[i] << "\"\noutput = \"" << (out / std::to_string(i)).string() << "\"\n";
  }
  // `--connect-to` sends the CDN host's connections to the fake's port while the URLs and the TLS
  // name stay as they are, and `--cacert` lets curl accept the test authority's certificate.
  // `--fail` makes an HTTP error count as a failed transfer instead of a saved error page.
  const std::string cmd = "curl --silent --fail --parallel --parallel-max 8 --cacert '" +
                          orvi_test::TestCa::shared().ca_file().string() + "' --connect-to " +
                          std::string(orvi_test::kModrinthCdnHost) + ":443:127.0.0.1:" + std::to_string(port) +
                          " -K '" + config.string() + "'";
  const auto t0 = Clock::now();
  const int rc = std::system(cmd.c_str());
  const auto t1 = Clock::now();
  if (rc != 0) throw std::runtime_error("curl failed: " + std::to_string(rc));
  return std::chrono::duration<double>(t1 - t0).count();
}

// Works on a copy, so the caller's values keep their run order. Three values give the middle one;
// four give index 2, the upper of the middle pair. The list must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// The `try` covers the whole body, so after an exception the locals, among them the launcher, the
// fakes and the work folder, are destroyed before the handler prints the message.
int main(int argc, char** argv) try {
  const Options o = parse(argc, argv);
  orvi_test::FakeModrinthApi api;
  std::vector<std::string> urls;
  for (int i = 0; i < o.mods; ++i) {
    const std::string project = id_of('P', i);
    api.add_project({.id = project, .slug = "mod" + std::to_string(i), .title = "Mod " + std::to_string(i), .icon_url = {}});
    const bool upgraded = i < o.upgraded;
    // A mod that is not upgraded has an old version that already lists 1.20.1, so it fits the
    // target as it is. An upgraded one lists only 1.19.2 and needs the new version added below.
    auto old_version = orvi_test::FakeModrinthApi::version(
        project, id_of('O', i), {"fabric"}, upgraded ? std::vector<std::string>{"1.19.2"} : std::vector<std::string>{"1.19.2", "1.20.1"});
    old_version.files.front().filename = id_of('M', i) + "-old.jar";
    api.add_version(old_version, mod_bytes(i, 0, o.kib));
    if (!upgraded) continue;
    auto new_version = orvi_test::FakeModrinthApi::version(project, id_of('N', i), {"fabric"}, {"1.20.1"});
    new_version.files.front().filename = id_of('M', i) + "-new.jar";
    api.add_version(new_version, mod_bytes(i, 1, o.kib));
    // Project, version id and file name must match the version just added, so that curl fetches
    // the very files the switch downloads.
    urls.push_back("https://" + std::string(orvi_test::kModrinthCdnHost) + "/data/" + project + "/versions/" +
                   id_of('N', i) + "/" + id_of('M', i) + "-new.jar");
  }

  auto server = orvi_test::serve_with_loaders();
  orvi_test::route_fabric_loader(*server);
  auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
  // The loader hosts and the Modrinth fake are separate servers; both sets of redirections go into
  // one comma-separated variable.
  for (auto& [name, value] : env)
    if (name == "ORVI_TEST_CONNECT_TO") value += "," + api.connect_to_env();

  std::vector<double> prechecks, switches, totals, curls;
  orvi_test::TempDir work;
  for (int run = 0; run < o.runs; ++run) {
    // Each run writes both instances again, so `big` starts from the old jars every time.
    orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
      write_instance(data, "warm", o, false);
      write_instance(data, "big", o, true);
    });
    (void)switch_once(launcher, "warm");  // installs the target version and loader
    const auto [pre, sw] = switch_once(launcher, "big");
    const stdfs::path mods = launcher.data_dir() / "minecraft/instances/big/mods";
    int fresh = 0;
    // Each comparison adds 0 or 1, giving the number of new jars. A job can report success with
    // fewer mods upgraded, and its time would then not compare with curl's downloads.
    for (const auto& e : stdfs::directory_iterator(mods)) fresh += e.path().filename().string().ends_with("-new.jar");
    if (fresh != o.upgraded) throw std::runtime_error("upgraded " + std::to_string(fresh) + " mods");
    const double c = curl_once(urls, api.server().port(), work / "curl");
    prechecks.push_back(pre);
    switches.push_back(sw);
    // The sum is kept per run, so its median need not be the sum of the other two: pre-checks 1,
    // 5, 2 and switches 1, 2, 9 have medians 2 and 2, but totals 2, 7, 11 with median 7.
    totals.push_back(pre + sw);
    curls.push_back(c);
    std::printf("run %d: pre-check %.3f s, switch %.3f s, together %.3f s; curl %.3f s\n", run + 1, pre, sw, pre + sw, c);
  }
  const double total = median(totals), curl = median(curls);
  std::printf("%d mods of %d KiB, %d upgraded; medians of %d runs: pre-check %.3f s, switch %.3f s, together %.3f s; "
              "curl --parallel --parallel-max 8 on the same %zu files %.3f s; ratio %.2f\n",
              o.mods, o.kib, o.upgraded, o.runs, median(prechecks), median(switches), total, urls.size(), curl,
              total / curl);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "orvi-switch-bench: %s\n", e.what());
  return 1;
}
