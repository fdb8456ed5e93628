// The claim service: opening (none for no files, entries already in the store claimed, the
// opening snapshot, the id's form), the list in opening order, the guard's release (closed last
// snapshot, unlisted), the player's skip by its table, and the watcher's pass (which files it
// looks at: expected sizes, files newer than the claim, a file unchanged since the last pass).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "core/claims/scan.h"
#include "core/claims/service.h"
#include "core/content/store.h"
#include "core/curseforge/fingerprint.h"
#include "core/fs/sha1.h"
#include "fakes/curseforge_api.h"
#include "support/temp_dir.h"

using namespace launcher_core;
using namespace launcher_core::claims;

namespace {

constexpr int64_t kServiceOpenedUnix = 2'000'000'000;  // files written by the test are older

std::string service_sha1(const std::string& bytes) {
  orvi_test::TempDir t;
  orvi_test::write_file(t / "x", bytes);
  return fs::sha1_file(t / "x").value();
}

ManualFile service_manual(uint32_t file, const std::string& bytes, bool required = true, double size = -1) {
  ManualFile m;
  m.project_id = file / 10;
  m.file_id = file;
  m.project_name = "P" + std::to_string(file / 10);
  m.display_name = "v" + std::to_string(file);
  m.file_name = "f" + std::to_string(file) + ".jar";
  m.size = size >= 0 ? size : static_cast<double>(bytes.size());
  m.required = required;
  m.sha1 = service_sha1(bytes);
  m.path = "mods/" + m.file_name;
  return m;
}

struct ServiceFixture {
  orvi_test::TempDir tmp;
  std::vector<ClaimSnapshot> published;
  // The ids the service listed while each snapshot was being told.
  std::vector<std::vector<std::string>> listed_when_published;
  ManualClock clock;
  std::shared_ptr<ClaimService> service = std::make_shared<ClaimService>(
      ClaimService::Options{{}, [] { return claim_time_from_unix(kServiceOpenedUnix, 0); }, kWatchPeriod, &clock});
  jobs::CancelToken job;
  std::optional<curseforge::CurseForgeClient> curseforge;

  std::optional<ClaimGuard> open(std::vector<ManualFile> files, std::optional<std::filesystem::path> folder = {}) {
    ClaimRequest r;
    r.job_id = "job-1";
    r.job_cancel = job;
    r.title = launcher_core::shown_text("安装 P", "jobText.title.installContent", {{"title", "P"}});
    r.files = std::move(files);
    r.folder = std::move(folder);
    r.store_dir = tmp / "store";
    r.curseforge = curseforge;
    r.on_snapshot = [this](const ClaimSnapshot& s) {
      published.push_back(s);
      auto& ids = listed_when_published.emplace_back();
      for (const auto& listed : service->list()) ids.push_back(listed.id);
    };
    return service->start_claim(std::move(r));
  }
};

void set_claim_mtime(const std::filesystem::path& p, int64_t unix_seconds) {
  const timespec times[2] = {{unix_seconds, 0}, {unix_seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

std::vector<ClaimStateKind> service_states(const Claim& c) {
  return c.with_state([](const Claim::State& s) {
    std::vector<ClaimStateKind> out;
    for (const auto& e : s.entries) out.push_back(e.state.kind);
    return out;
  });
}

}  // namespace

TEST(ClaimService, OpenListAndRelease) {
  ServiceFixture f;
  EXPECT_FALSE(f.open({}));
  EXPECT_TRUE(f.published.empty());
  EXPECT_TRUE(f.service->list().empty());

  // A file the store already holds is claimed from the start.
  orvi_test::write_file(f.tmp / "held.jar", "held bytes");
  ASSERT_TRUE(content::store::store_put_expecting(content::store::ContentStore{f.tmp / "store"}, f.tmp / "held.jar",
                                                  service_sha1("held bytes")));
  auto first = f.open({service_manual(11, "held bytes"), service_manual(12, "other")}, f.tmp / "dl");
  ASSERT_TRUE(first);
  auto second = f.open({service_manual(21, "x")});
  ASSERT_TRUE(second);
  const std::string id = first->claim()->id;
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  ASSERT_EQ(f.published.size(), 2u);
  EXPECT_EQ(f.published[0].entries[0].state, ClaimState::claimed());
  EXPECT_EQ(f.published[0].entries[1].state, ClaimState::waiting());
  EXPECT_EQ(f.published[0].watching, std::vector<std::string>{(f.tmp / "dl").string()});
  EXPECT_TRUE(f.published[1].watching.empty());
  // What a snapshot tells, the list answers from that moment: an opened claim is listed already.
  EXPECT_EQ(f.listed_when_published[0], std::vector<std::string>{id});
  auto listed = f.service->list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, id);
  EXPECT_EQ(listed[0], claim_snapshot(*first->claim()));

  // The release: one last snapshot, closed, entries as they were; then the claim is gone.
  auto claim = first->claim();
  first.reset();
  ASSERT_EQ(f.published.size(), 3u);
  EXPECT_TRUE(f.published[2].closed);
  EXPECT_EQ(f.published[2].entries[1].state, ClaimState::waiting());
  EXPECT_EQ(f.listed_when_published[2], std::vector<std::string>{second->claim()->id})
      << "the closed claim was still listed when its closing was told";
  EXPECT_EQ(f.service->find(id), nullptr);
  EXPECT_EQ(f.service->list().size(), 1u);
  EXPECT_EQ(f.service->skip(id, 12, true), SkipOutcome::NotFound);
  EXPECT_TRUE(claim_snapshot(*claim).closed);
}

TEST(ClaimService, SkipByItsTable) {
  using K = ClaimStateKind;
  struct Case {
    ClaimState before;
    bool required;
    bool skipped;
    SkipOutcome outcome;
    K after;
  };
  const std::vector<Case> cases{
      {ClaimState::waiting(), false, true, SkipOutcome::Changed, K::Skipped},
      {ClaimState::wrong("v9"), false, true, SkipOutcome::Changed, K::Skipped},
      {ClaimState::skipped(), false, true, SkipOutcome::Unchanged, K::Skipped},
      {ClaimState::claimed(), false, true, SkipOutcome::Unchanged, K::Claimed},
      {ClaimState::skipped(), false, false, SkipOutcome::Changed, K::Waiting},
      {ClaimState::waiting(), false, false, SkipOutcome::Unchanged, K::Waiting},
      {ClaimState::waiting(), true, true, SkipOutcome::Changed, K::Waiting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(json::enum_to_string(c.before.kind)) + (c.required ? " required" : "") +
                 (c.skipped ? " skip" : " unskip"));
    ServiceFixture f;
    // Two optional entries share the file id: only the first is changed.
    auto guard = f.open({service_manual(11, "a", c.required), service_manual(11, "b", false)});
    auto& claim = *guard->claim();
    claim.with_state([&](Claim::State& s) { s.entries[0].state = c.before; });
    const size_t before = f.published.size();
    const uint64_t rescans = claim.rescan.generation();
    EXPECT_EQ(f.service->skip(claim.id, 11, c.skipped), c.outcome);
    const auto states = service_states(claim);
    if (c.required) {
      // The required entry is passed over for the optional one of the same id.
      EXPECT_EQ(states, (std::vector<K>{K::Waiting, K::Skipped}));
      continue;
    }
    EXPECT_EQ(states, (std::vector<K>{c.after, K::Waiting}));
    const bool changed = c.outcome == SkipOutcome::Changed;
    EXPECT_EQ(f.published.size(), before + (changed ? 1 : 0));
    EXPECT_EQ(claim.rescan.generation(), rescans + (changed ? 1 : 0));
    if (changed) { EXPECT_EQ(f.published.back().entries[0].state.got, std::nullopt); }
  }
  ServiceFixture f;
  auto guard = f.open({service_manual(11, "a"), service_manual(12, "b")});
  EXPECT_EQ(f.service->skip(guard->claim()->id, 11, true), SkipOutcome::Required);
  EXPECT_EQ(f.service->skip(guard->claim()->id, 99, true), SkipOutcome::Required);
  EXPECT_EQ(f.service->skip("no-such-claim", 11, true), SkipOutcome::NotFound);
}

TEST(ClaimWatcher, PassLooksAtExpectedSizesAndNewerFilesOnce) {
  ServiceFixture f;
  const auto dl = f.tmp / "dl";
  // Expected: "sized" at its size; "late" with a wrong expected size; "empty" (0 bytes) likewise.
  auto guard = f.open({service_manual(11, "sized bytes"), service_manual(12, "late bytes", true, 999),
                       service_manual(13, "", true, 999)},
                      dl);
  auto& claim = *guard->claim();
  orvi_test::write_file(dl / "sized.jar", "sized bytes");  // older than the claim, of an expected size
  orvi_test::write_file(dl / "late.jar", "late bytes");    // older, of no expected size
  orvi_test::write_file(dl / "empty.jar", "");
  orvi_test::write_file(dl / "notes.txt", "sized bytes");
  set_claim_mtime(dl / "empty.jar", kServiceOpenedUnix + 10);

  watch_claim_pass(claim);
  using K = ClaimStateKind;
  EXPECT_EQ(service_states(claim), (std::vector<K>{K::Claimed, K::Waiting, K::Waiting}));
  EXPECT_EQ(claim.with_state([](const Claim::State& s) { return s.seen.size(); }), 3u);

  // Unchanged, it stays unexamined; touched after the opening it is examined and claimed.
  watch_claim_pass(claim);
  EXPECT_EQ(service_states(claim)[1], K::Waiting);
  set_claim_mtime(dl / "late.jar", kServiceOpenedUnix + 5);
  watch_claim_pass(claim);
  EXPECT_EQ(service_states(claim), (std::vector<K>{K::Claimed, K::Claimed, K::Waiting}));
  // Copied, not moved (the claim does not move claimed files).
  EXPECT_TRUE(std::filesystem::exists(dl / "late.jar"));
}

// A file that could not be stored is looked at again after a back-off, not at every pass: the
// player reads why once, and once the store works again the same unchanged file is claimed.
TEST(ClaimWatcher, AFailedStoreIsTriedAgainAfterAWaitAndSaysWhyOnce) {
  ServiceFixture f;
  const auto dl = f.tmp / "dl";
  auto guard = f.open({service_manual(11, "mod bytes")}, dl);
  auto& claim = *guard->claim();
  orvi_test::write_file(dl / "mod.jar", "mod bytes");
  orvi_test::write_file(f.tmp / "store" / "objects", "not a folder");  // the store cannot take it
  const size_t before = f.published.size();

  watch_claim_pass(claim);
  using K = ClaimStateKind;
  EXPECT_EQ(service_states(claim), std::vector<K>{K::Waiting});
  ASSERT_EQ(f.published.size(), before + 1);
  ASSERT_TRUE(f.published.back().notice.has_value());
  EXPECT_TRUE(f.published.back().notice->starts_with("复制文件失败：")) << *f.published.back().notice;
  // Still failing after the first wait: tried, but not told again.
  f.clock.advance(kRetryFirstWait);
  watch_claim_pass(claim);
  EXPECT_EQ(f.published.size(), before + 1);

  std::filesystem::remove(f.tmp / "store" / "objects");
  f.clock.advance(kWatchPeriod);
  watch_claim_pass(claim);  // the wait has doubled: not yet
  EXPECT_EQ(service_states(claim), std::vector<K>{K::Waiting});
  f.clock.advance(kRetryFirstWait * 2);
  watch_claim_pass(claim);
  EXPECT_EQ(service_states(claim), std::vector<K>{K::Claimed});
}

// A claim waiting for other bytes, whose download folder holds one file CurseForge cannot be
// asked about (every fingerprint look-up answers 500).
struct FailingLookUpClaim {
  orvi_test::FakeCurseForgeApi api;
  ServiceFixture f;
  std::optional<ClaimGuard> guard;
  std::filesystem::path other;

  FailingLookUpClaim() {
    api.answer("/fingerprints/432", orvi_test::FakeResponse::status_only(500));
    auto http = api.client();
    f.curseforge = curseforge::CurseForgeClient{"k", [http] { return http; }};
    const auto dl = f.tmp / "dl";
    guard = f.open({service_manual(11, "the awaited bytes")}, dl);
    other = dl / "other.jar";
    orvi_test::write_file(other, "another mod's bytes");
    set_claim_mtime(other, kServiceOpenedUnix + 10);
  }
  Claim& claim() { return *guard->claim(); }
};

// The notice of a failed look-up names its file: the file deleted, the notice goes at the next
// pass, and the dialog hears of it once.
TEST(ClaimWatcher, ALookUpNoticeGoesWithItsDeletedFile) {
  FailingLookUpClaim look_up;
  auto& [api, f, guard, other] = look_up;
  auto& claim = look_up.claim();
  watch_claim_pass(claim);
  ASSERT_TRUE(claim_snapshot(claim).notice);
  const size_t published = f.published.size();

  std::filesystem::remove(other);
  watch_claim_pass(claim);
  EXPECT_FALSE(claim_snapshot(claim).notice) << *claim_snapshot(claim).notice;
  ASSERT_EQ(f.published.size(), published + 1);
  EXPECT_FALSE(f.published.back().notice);
  EXPECT_TRUE(f.published.back().notice_texts.empty());
  // Told once: the next pass says nothing more.
  f.clock.advance(kRetryLongestWait);
  watch_claim_pass(claim);
  EXPECT_EQ(f.published.size(), published + 1);
}

// CurseForge cannot be asked about a new jar in the download folder: the passes of the next
// seconds neither read it nor ask again, the player is told once, the tries after each wait send
// the fingerprint computed the first time (the unchanged file is not read again), and a file
// CurseForge then does not know is left alone.
TEST(ClaimWatcher, AFailedLookUpWaitsLongerEachTimeAndReadsTheFileOnce) {
  FailingLookUpClaim look_up;
  auto& [api, f, guard, other] = look_up;
  auto& claim = look_up.claim();
  const uint32_t first_print = *curseforge::curseforge_fingerprint(other);
  const auto asked = [&] {
    std::vector<uint32_t> prints;
    for (const auto& r : api.requests_to("api.curseforge.com"))
      if (r.path == "/v1/fingerprints/432") {
        const auto body = nlohmann::json::parse(r.body);
        for (const auto& p : body.at("fingerprints")) prints.push_back(p.get<uint32_t>());
      }
    return prints;
  };
  const size_t before = f.published.size();

  watch_claim_pass(claim);
  EXPECT_EQ(asked(), std::vector<uint32_t>{first_print});
  ASSERT_EQ(f.published.size(), before + 1);
  EXPECT_EQ(f.published.back().notice, "问 CurseForge「other.jar」是哪个文件失败（可能断网），过一会儿再试");
  ASSERT_EQ(f.published.back().notice_texts.size(), 1u);
  EXPECT_EQ(f.published.back().notice_texts[0], local_text("jobText.claim.lookupFailed", {{"name", "other.jar"}}));

  // Same size and time, other bytes: a read would show in the fingerprint sent.
  orvi_test::write_file(other, "ANOTHER MOD'S BYTES");
  set_claim_mtime(other, kServiceOpenedUnix + 10);
  for (int i = 0; i < 5; ++i) {
    f.clock.advance(kWatchPeriod);
    watch_claim_pass(claim);
  }
  EXPECT_EQ(asked().size(), 1u);
  f.clock.advance(kRetryFirstWait);
  watch_claim_pass(claim);
  EXPECT_EQ(asked(), (std::vector<uint32_t>{first_print, first_print}));
  f.clock.advance(kRetryFirstWait);
  watch_claim_pass(claim);  // the second wait is twice as long
  EXPECT_EQ(asked().size(), 2u);
  f.clock.advance(kRetryFirstWait);
  watch_claim_pass(claim);
  EXPECT_EQ(asked().size(), 3u);
  EXPECT_EQ(f.published.size(), before + 1);

  // CurseForge answers again and does not know it: nothing more is asked, however long it waits.
  api.clear_answer("/fingerprints/432");
  f.clock.advance(kRetryLongestWait);
  watch_claim_pass(claim);
  EXPECT_EQ(asked().size(), 4u);
  // Nothing will be tried again: the notice saying it would goes, and the dialog hears of it.
  ASSERT_EQ(f.published.size(), before + 2);
  EXPECT_FALSE(f.published.back().notice) << *f.published.back().notice;
  EXPECT_TRUE(f.published.back().notice_texts.empty());
  f.clock.advance(kRetryLongestWait * 2);
  watch_claim_pass(claim);
  EXPECT_EQ(asked().size(), 4u);
  EXPECT_EQ(service_states(claim), std::vector<ClaimStateKind>{ClaimStateKind::Waiting});
}
