// Claims: the written records (nulls present, sha1 and path never written, sizes as floats, the
// state's tag), the name test, the folder scan, matching and offering files (claimed, already
// claimed, not a jar, unknown without a key, another version of an awaited project through the
// fingerprint fake), and the job's wait.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "core/claims/scan.h"
#include "core/content/store.h"
#include "core/curseforge/fingerprint.h"
#include "core/fs/sha1.h"
#include "fakes/curseforge_api.h"
#include "support/english_text.h"
#include "support/temp_dir.h"

using namespace launcher_core;
using namespace launcher_core::claims;

namespace {

std::filesystem::path put_claim_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

ManualFile manual(uint32_t project, uint32_t file, std::string sha1, bool required = true) {
  ManualFile m;
  m.project_id = project;
  m.file_id = file;
  m.project_name = "Project " + std::to_string(project);
  m.display_name = "v" + std::to_string(file);
  m.file_name = "f" + std::to_string(file) + ".jar";
  m.size = 512;
  m.required = required;
  m.sha1 = std::move(sha1);
  m.path = "mods/" + m.file_name;
  return m;
}

std::shared_ptr<Claim> open_claim(const std::filesystem::path& store, std::vector<ManualFile> files,
                                  std::optional<curseforge::CurseForgeClient> cf = std::nullopt,
                                  std::vector<ClaimSnapshot>* published = nullptr) {
  ClaimOpening o;
  o.id = "c1";
  o.job_id = "j1";
  o.title = launcher_core::shown_text("装模组", "jobText.title.named", {{"name", "装模组"}});
  for (auto& f : files) o.entries.push_back({std::move(f), ClaimState::waiting()});
  o.store_dir = store;
  o.curseforge = std::move(cf);
  if (published) o.on_snapshot = [published](const ClaimSnapshot& s) { published->push_back(s); };
  return std::make_shared<Claim>(std::move(o));
}

}  // namespace

TEST(ClaimRecords, WrittenForm) {
  ManualFile m = manual(1, 2, "abc");
  m.size = 1048576;
  EXPECT_EQ(json::to_json(m),
            R"({"projectId":1,"fileId":2,"projectName":"Project 1","displayName":"v2","fileName":"f2.jar",)"
            R"("size":1048576.0,"required":true,"kind":"mod","pageUrl":null,"iconUrl":null})");
  ClaimSnapshot s{"c", "j", "t", std::nullopt,
                  {{manual(1, 2, "abc"), ClaimState::wrong("")}, {manual(1, 3, "d"), ClaimState::skipped()}},
                  {}, std::nullopt, {}, false, true};
  const std::string text = json::to_json(s);
  EXPECT_NE(text.find(R"("state":{"kind":"wrong","got":""})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("state":{"kind":"skipped"})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("watching":[],"notice":null,"closed":false,"movesClaimed":true})"), std::string::npos) << text;
  EXPECT_EQ(text.find("sha1"), std::string::npos);
  EXPECT_EQ(text.find("\"path\""), std::string::npos);
}

TEST(ClaimRecords, CandidateNames) {
  for (const char* yes : {"Mod.JAR", "pack.Zip", ".jar", "A.JAR"}) EXPECT_TRUE(is_claim_candidate_name(yes)) << yes;
  for (const char* no : {"jar", "a.jar.part", "a.jar.disabled", "a.rar", "", "ab", "x.tmp", "a.\xef\xbd\x8a" "ar"})
    EXPECT_FALSE(is_claim_candidate_name(no)) << no;
}

TEST(ClaimScan, OneLevelRegularCandidatesOnly) {
  orvi_test::TempDir dir;
  put_claim_file(dir / "a.jar", "a");
  put_claim_file(dir / "B.ZIP", "bb");
  put_claim_file(dir / "notes.txt", "n");
  put_claim_file(dir / "sub.jar" / "inner.jar", "i");
  std::filesystem::create_symlink(dir / "a.jar", dir / "link.jar");
  auto found = scan_claim_folder(dir.path());
  std::vector<std::string> names;
  for (const auto& f : found) {
    names.push_back(f.path.filename().string());
    EXPECT_GT(f.modified, claim_time_from_unix(0, 0));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.ZIP", "a.jar"}));
  EXPECT_TRUE(scan_claim_folder(dir / "missing").empty());
  EXPECT_EQ(claim_time_from_unix(0, 0), 116444736000000000);
}

TEST(ClaimMatching, OfferedFilesAndTheirNotices) {
  orvi_test::TempDir dir;
  const auto wanted = put_claim_file(dir / "drops" / "Wanted.JAR", "wanted bytes");
  const auto sha = *fs::sha1_file(wanted);
  std::string upper = sha;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<ClaimSnapshot> published;
  auto claim = open_claim(dir / "store", {manual(1, 10, upper), manual(2, 20, std::string(40, 'e'), false)},
                          std::nullopt, &published);

  put_claim_file(dir / "drops" / "notes.txt", "n");
  put_claim_file(dir / "drops" / "deep" / "x.jar", "deep");
  put_claim_file(dir / "other.jar", "unknown");
  offer_claim_files(*claim, {dir / "drops", dir / "other.jar"});
  auto s = claim_snapshot(*claim);
  EXPECT_EQ(s.entries[0].state, ClaimState::claimed());
  EXPECT_EQ(s.entries[1].state, ClaimState::waiting());
  EXPECT_TRUE(std::filesystem::exists(wanted));  // offered files are copied
  EXPECT_TRUE(content::store::has_object({dir / "store"}, sha));
  EXPECT_EQ(s.notice, "「other.jar」不是要补的文件");  // the folder's notes.txt is not listed
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(published.back(), s);

  offer_claim_files(*claim, {wanted, dir / "drops" / "notes.txt"});
  const auto both = claim_snapshot(*claim);
  EXPECT_EQ(both.notice, "「Wanted.JAR」已经认领过了；「notes.txt」不是 .jar 或 .zip 文件");
  // Each notice travels with its wording for the English interface.
  EXPECT_EQ(both.notice_texts,
            (std::vector<launcher_core::LocalText>{
                launcher_core::local_text("jobText.claim.alreadyClaimed", {{"name", "Wanted.JAR"}}),
                launcher_core::local_text("jobText.claim.notArchive", {{"name", "notes.txt"}})}));
  EXPECT_EQ(both.title_text, launcher_core::local_text("jobText.title.named", {{"name", "装模组"}}));
}

TEST(ClaimMatching, AnotherVersionOfAnAwaitedProjectIsWrong) {
  orvi_test::TempDir dir;
  orvi_test::FakeCurseForgeApi api;
  const auto old1 = put_claim_file(dir / "old-1.jar", "old version one");
  const auto old2 = put_claim_file(dir / "old-2.jar", "old version two");
  const auto stranger = put_claim_file(dir / "stranger.jar", "some other project");
  api.add_file({{"id", 11}, {"modId", 1}, {"fileName", "a"}, {"displayName", "Alpha 0.9"},
                {"fileFingerprint", *curseforge::curseforge_fingerprint(old1)}});
  api.add_file({{"id", 12}, {"modId", 1}, {"fileName", "b"}, {"displayName", "Alpha 0.8"},
                {"fileFingerprint", *curseforge::curseforge_fingerprint(old2)}});
  api.add_file({{"id", 30}, {"modId", 3}, {"fileName", "c"}, {"displayName", "Gamma 1"},
                {"fileFingerprint", *curseforge::curseforge_fingerprint(stranger)}});
  api.add_mod({{"id", 3}, {"name", "Gamma"}});
  auto http = api.client();
  auto claim = open_claim(dir / "store", {manual(1, 10, std::string(40, 'a'))},
                          curseforge::CurseForgeClient{"k", [http] { return http; }});

  offer_claim_files(*claim, {old1, stranger});
  auto s = claim_snapshot(*claim);
  EXPECT_EQ(s.entries[0].state, ClaimState::wrong("Alpha 0.9"));
  EXPECT_EQ(s.notice, "「old-1.jar」是 Project 1 的 Alpha 0.9，要的是 v10；「stranger.jar」是 Gamma 的 Gamma 1，这次不需要它");
  offer_claim_files(*claim, {old2});
  s = claim_snapshot(*claim);
  EXPECT_EQ(s.entries[0].state, ClaimState::wrong("Alpha 0.9"));  // the first got stays
  EXPECT_EQ(s.notice, "「old-2.jar」是 Project 1 的 Alpha 0.8，要的是 v10");

  // Without a key nothing is asked.
  api.server().clear_requests();
  auto keyless = open_claim(dir / "store", {manual(1, 10, std::string(40, 'a'))},
                            curseforge::CurseForgeClient{std::nullopt, [http] { return http; }});
  offer_claim_files(*keyless, {old1});
  EXPECT_EQ(claim_snapshot(*keyless).notice, "「old-1.jar」不是要补的文件");
  EXPECT_TRUE(api.server().requests().empty());
}

// What an offer tells of a file whose check went wrong is about that file: a failed look-up says
// so (not a notice left from another file), and a project whose name cannot be learnt is told
// by the file's own name in both languages.
TEST(ClaimMatching, AFailedCheckIsToldForItsOwnFile) {
  orvi_test::TempDir dir;
  orvi_test::FakeCurseForgeApi api;
  const auto stranger = put_claim_file(dir / "stranger.jar", "some other project");
  api.add_file({{"id", 30}, {"modId", 3}, {"fileName", "c"}, {"displayName", "Gamma 1"},
                {"fileFingerprint", *curseforge::curseforge_fingerprint(stranger)}});
  api.add_mod({{"id", 3}, {"name", "Gamma"}});
  auto http = api.client();
  auto claim = open_claim(dir / "store", {manual(1, 10, std::string(40, 'a'))},
                          curseforge::CurseForgeClient{"k", [http] { return http; }});
  claim->with_state([](Claim::State& s) {
    s.notice = {launcher_core::shown_text("复制文件失败：磁盘满了", "jobText.claim.storeFailed", {{"why", "磁盘满了"}})};
  });

  api.answer("/fingerprints/432", orvi_test::FakeResponse::status_only(500));
  offer_claim_files(*claim, {stranger});
  auto s = claim_snapshot(*claim);
  EXPECT_EQ(s.notice, "问 CurseForge「stranger.jar」是哪个文件失败（可能断网），过一会儿再试");
  EXPECT_EQ(s.notice_texts, (std::vector<launcher_core::LocalText>{
                                launcher_core::local_text("jobText.claim.lookupFailed", {{"name", "stranger.jar"}})}));

  api.clear_answer("/fingerprints/432");
  api.answer("/mods", orvi_test::FakeResponse::status_only(500));
  offer_claim_files(*claim, {stranger});
  s = claim_snapshot(*claim);
  EXPECT_EQ(s.notice, "「stranger.jar」是 Gamma 1，这次不需要它");
  EXPECT_EQ(s.notice_texts, (std::vector<launcher_core::LocalText>{launcher_core::local_text(
                                "jobText.claim.notNeededFile", {{"name", "stranger.jar"}, {"version", "Gamma 1"}})}));
}

// A file moved out of the download folder whose bytes are not the ones looked at stays where it
// lay: the player's file is never lost to a claim, and the store keeps no copy of it.
TEST(ClaimMatching, AMovedFileThatChangedOnTheWayIsPutBack) {
  orvi_test::TempDir dir;
  const auto file = put_claim_file(dir / "watch" / "w.jar", "bytes that came later");
  const std::string awaited = *fs::sha1_file(put_claim_file(dir / "awaited.jar", "the awaited bytes"));
  ClaimOpening o;
  o.entries.push_back({manual(1, 10, awaited), ClaimState::waiting()});
  o.store_dir = dir / "store";
  o.moves_claimed = true;
  Claim claim(std::move(o));
  FileDigests looked{awaited, std::nullopt};  // what the first read of the file found
  const auto outcome = match_claim_file(claim, file, false, true, &looked);
  EXPECT_EQ(outcome.kind, MatchOutcome::Kind::Failed);
  EXPECT_FALSE(outcome.retry);
  ASSERT_TRUE(std::filesystem::exists(file));
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes that came later");
  EXPECT_FALSE(launcher_core::content::store::has_object({dir / "store"}, *fs::sha1_file(file)));
  EXPECT_EQ(claim_snapshot(claim).entries[0].state, ClaimState::waiting());
  EXPECT_EQ(claim_snapshot(claim).notice, "复制文件失败：移动途中文件内容变了，请重新下载");
  ASSERT_EQ(claim_snapshot(claim).notice_texts.size(), 1u);
  EXPECT_EQ(orvi_test::english_text(claim_snapshot(claim).notice_texts[0]),
            "Copying the file failed: its content changed while it was being moved; download it again");
}

// A file the claim cannot read is told with the reason in the player's language: the English
// interface shows no Chinese, the Chinese words no system text in English.
TEST(ClaimMatching, AnUnreadableFileIsToldInEachLanguage) {
  orvi_test::TempDir dir;
  std::filesystem::create_directories(dir / "folder.jar");
  const struct {
    std::filesystem::path path;
    const char* words;
    const char* english;
  } cases[] = {
      {dir / "gone.jar", "读不了「gone.jar」：文件不见了", "gone.jar cannot be read: the file is gone"},
      {dir / "folder.jar", "读不了「folder.jar」：这是个文件夹", "folder.jar cannot be read: it is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    auto claim = open_claim(dir / "store", {manual(1, 10, std::string(40, 'a'))});
    const auto outcome = match_claim_file(*claim, c.path, true, false);
    ASSERT_EQ(outcome.kind, MatchOutcome::Kind::Failed);
    ASSERT_TRUE(outcome.why);
    EXPECT_EQ(outcome.why->words, c.words);
    const std::string english = orvi_test::english_text(outcome.why->text);
    EXPECT_EQ(english, c.english);
    EXPECT_FALSE(orvi_test::has_chinese(english)) << english;
  }
}

TEST(ClaimMatching, WatchedFolderFilesMoveOnlyWhenTheClaimMovesThem) {
  orvi_test::TempDir dir;
  for (bool moves : {false, true}) {
    const auto file = put_claim_file(dir / "watch" / "w.jar", "watched bytes");
    ClaimOpening o;
    o.entries.push_back({manual(1, 10, *fs::sha1_file(file)), ClaimState::waiting()});
    o.store_dir = dir / "store";
    o.moves_claimed = moves;
    Claim claim(std::move(o));
    EXPECT_EQ(match_claim_file(claim, file, false, true).kind, MatchOutcome::Kind::NewlyClaimed);
    EXPECT_EQ(std::filesystem::exists(file), !moves);
    std::filesystem::remove(file);
  }
}

TEST(ClaimWaiting, CompleteClosedAndCancelled) {
  orvi_test::TempDir dir;
  auto claim = open_claim(dir / "store", {manual(1, 10, "s1"), manual(2, 20, "s2", false), manual(3, 30, "s3")});
  jobs::CancelToken token;
  claim->with_state([](Claim::State& s) {
    s.entries[0].state = ClaimState::claimed();
    s.entries[1].state = ClaimState::skipped();
    s.entries[2].state = ClaimState::wrong("x");
  });
  // Wrong still waits: closing ends the wait.
  std::thread closer([&] {
    claim->with_state([](Claim::State& s) { s.closed = true; });
    claim->changed.notify();
  });
  auto closed = wait_for_claims(*claim, token);
  closer.join();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().to_string(), "补件已结束");

  claim->with_state([](Claim::State& s) { s.closed = false; });
  std::thread canceller([&] { token.cancel(); });
  auto cancelled = wait_for_claims(*claim, token);
  canceller.join();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().to_string(), "已取消");

  // Complete wins over closed and cancelled; skipped entries are left out.
  claim->with_state([](Claim::State& s) {
    s.entries[2].state = ClaimState::claimed();
    s.closed = true;
  });
  auto done = wait_for_claims(*claim, token);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(*done, (std::vector<ClaimedFile>{{"mods/f10.jar", "s1"}, {"mods/f30.jar", "s3"}}));
}
