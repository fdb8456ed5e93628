/*
 * Lists candidate files, hashes them and turns a hash match into a stored, claimed entry. The
 * watcher and offer_claim_files both go through match_claim_file, which takes the claim's lock for
 * short steps and does its file work and requests between them. Outcomes other than a new claim
 * are left to the caller to signal and publish. wait_for_claims is the other end: it sleeps on
 * `changed` until the entries are claimed or skipped, so code that alters entries has to notify
 * that signal after the change.
 */
#include "core/claims/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/error_of.h"
#include "base/log.h"
#include "core/barrier.h"
#include "core/content/store.h"
#include "core/curseforge/fingerprint.h"
#include "core/curseforge/lookups.h"
#include "core/fs/read_file.h"
#include "core/fs/sha1.h"

namespace launcher_core::claims {
namespace {

using content::ContentError;
using StateKind = ClaimStateKind;

std::string claim_file_name(const std::filesystem::path& path) {
  return path.has_filename() ? claim_display_path(path.filename()) : std::string();
}

std::string claim_description(std::string_view project, std::string_view display_name) {
  return std::string(project) + " 的 " + std::string(display_name);
}

}  // namespace

// The key is chosen by comparing `lead` with the bare quoted name: 「a.jar」 gives the dropped-file
// wording, and a lead with anything before it gives the found-download wording. Changing the
// brackets in a caller but not here would switch the wording.
ShownText wrong_file_notice(const std::string& lead, const std::string& name, const MatchOutcome& outcome,
                            const std::string& wanted) {
  return ShownText(lead + "是 " + outcome.description + "，要的是 " + wanted,
                   local_text(lead == "「" + name + "」" ? "jobText.claim.wrongFile" : "jobText.claim.wrongDownload",
                              {{"name", name}, {"project", outcome.project}, {"version", outcome.version}, {"wanted", wanted}}));
}

namespace {

struct ClaimDirCloser {
  DIR* dir;
  ~ClaimDirCloser() {
    if (dir) ::closedir(dir);
  }
};

}  // namespace

namespace {

std::vector<ScannedFile> list_claim_folder(const std::filesystem::path& folder) {
  std::vector<ScannedFile> out;
  ClaimDirCloser d{::opendir(folder.c_str())};
  if (!d.dir) return out;
  while (const dirent* e = ::readdir(d.dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || !is_claim_candidate_name(name)) continue;
    struct stat st {};
    // The entry is examined relative to the open directory and without following links, so a link
    // shows up as a link and fails the regular-file test below. An entry that vanished since it
    // was read is skipped.
    if (::fstatat(::dirfd(d.dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    out.push_back({folder / e->d_name, static_cast<uint64_t>(st.st_size),
                   claim_time_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)});
  }
  return out;
}

}  // namespace

std::vector<ScannedFile> scan_claim_folder(const std::filesystem::path& folder) {
  auto listed = barrier::step("claim-folder-scan", log::Level::Warn, kClaimLogTarget, "扫描文件夹的任务异常结束",
                              [&] { return list_claim_folder(folder); });
  if (!listed) return {};
  return std::move(listed).value();
}

namespace {

MatchOutcome claim_failed(bool retry, ShownText why) {
  MatchOutcome out{MatchOutcome::Kind::Failed};
  out.retry = retry;
  out.why = std::move(why);
  return out;
}

// Why a file could not be read or stored: the Chinese words of the claim's own text, and the key
// that words the reason in the interface ("system", the system's own text, is a value of them).
struct ClaimWhy {
  std::string words;
  std::string key;
  std::string system;
};

ClaimWhy claim_why(const std::error_code& c) {
  std::string system = c.message();
  if (c == std::errc::no_such_file_or_directory) return {"文件不见了", "jobText.claimWhy.gone", std::move(system)};
  if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted)
    return {"没有权限", "jobText.claimWhy.denied", std::move(system)};
  if (c == std::errc::read_only_file_system) return {"磁盘是只读的", "jobText.claimWhy.readOnly", std::move(system)};
  if (c == std::errc::no_space_on_device) return {"磁盘空间不够", "jobText.claimWhy.diskFull", std::move(system)};
  if (c == std::errc::is_a_directory) return {"这是个文件夹", "jobText.claimWhy.folder", std::move(system)};
  if (c == fs::not_regular_file_error()) return {"这不是普通文件", "jobText.claimWhy.notRegular", std::move(system)};
  if (c == std::errc::device_or_resource_busy || c == std::errc::text_file_busy)
    return {"被别的程序占用", "jobText.claimWhy.busy", std::move(system)};
  if (c == std::errc::file_exists) return {"已经有同名文件", "jobText.claimWhy.exists", std::move(system)};
  return {"读写出错（错误码 " + std::to_string(c.value()) + "）", "jobText.claimWhy.other", std::move(system)};
}

// A store's failure: bytes that changed on the way are told as such, as moved or as copied.
ClaimWhy claim_store_why(const content::IoFailure& f, bool moved) {
  // Changed bytes are settled before `code` is looked at. For other failures a text from the store
  // replaces the words, while the key still follows the code.
  if (f.invalid_data)
    return {f.message(), moved ? "jobText.claimWhy.changedMoving" : "jobText.claimWhy.changedCopying", f.message()};
  ClaimWhy why = claim_why(f.code);
  if (!f.text.empty()) why.words = f.text;
  return why;
}

// `lead` and the reason's words, worded by `key` with the reason's values.
ShownText claim_why_text(std::string lead, std::string key, const ClaimWhy& why) {
  return ShownText(std::move(lead) + why.words,
                   LocalText{std::move(key), {{"why", why.system}, {"whyKey", why.key}, {"system", why.system}}});
}

ShownText claim_unreadable_notice(const std::string& name, const std::error_code& error) {
  ShownText notice = claim_why_text("读不了「" + name + "」：", "jobText.claim.unreadable", claim_why(error));
  notice.text.args["name"] = name;
  return notice;
}

}  // namespace

// Works as a ladder: SHA-1 against the entries, then the fingerprint against CurseForge, then the
// project against the entries, then the project's name for the message. It returns as soon as the
// file is settled, so only bytes that no entry expects cause a request.
MatchOutcome match_claim_file(Claim& claim, const std::filesystem::path& path, bool may_fingerprint,
                              bool in_watched_folder, FileDigests* known) {
  using Kind = MatchOutcome::Kind;
  const std::string file_text = claim_display_path(path);
  const std::string name = claim_file_name(path);
  FileDigests scratch;
  // Digests are written straight into the caller's struct when there is one, so they survive a
  // failed return and the watcher can keep them for its next try.
  FileDigests& digests = known ? *known : scratch;
  if (digests.sha1.empty()) {
    auto sha1 = fs::sha1_file(path);
    if (!sha1) {
      log::warn(kClaimLogTarget, "读不了这个文件，跳过", {{"error", sha1.error().message()}, {"file", file_text}});
      return claim_failed(false, claim_unreadable_notice(name, sha1.error()));
    }
    digests.sha1 = std::move(sha1).value();
  }
  const std::string& sha1 = digests.sha1;
  // The index stays usable after the lock is dropped because entries are never added, removed or
  // reordered. With several entries expecting these bytes the first is enough, since they are
  // claimed together below.
  const auto found = claim.with_state([&](Claim::State& s) -> std::optional<size_t> {
    for (size_t i = 0; i < s.entries.size(); ++i)
      if (fs::same_digest(s.entries[i].file.sha1, sha1)) return i;
    return std::nullopt;
  });
  if (found) {
    const bool already =
        claim.with_state([&](Claim::State& s) { return s.entries[*found].state.kind == StateKind::Claimed; });
    // Returns before the store is touched, so a second copy in the watched folder stays there even
    // when claimed files are moved.
    if (already) return {Kind::AlreadyClaimed};
    const bool move = in_watched_folder && claim.moves_claimed;
    const content::store::ContentStore store{claim.store_dir};
    // Bytes that are not the awaited ones after all stay where they lay, and nothing is stored.
    const Status<content::IoFailure> stored = move ? content::store::store_move_expecting(store, path, sha1)
                                                   : content::store::store_put_expecting(store, path, sha1);
    if (!stored) {
      const ClaimWhy why = claim_store_why(stored.error(), move);
      log::warn(kClaimLogTarget, "补件：复制进内容仓库失败", {{"error", stored.error().message()}, {"file", file_text}});
      auto notice = claim_why_text("复制文件失败：", "jobText.claim.storeFailed", why);
      claim.with_state([&](Claim::State& s) {
        s.notice = {notice};
        s.notice_of.reset();
      });
      // Bytes that changed on the way are another file now: only a change brings it back.
      const bool changed = stored.error().invalid_data;
      return claim_failed(!changed, std::move(notice));
    }
    // The stored object satisfies every entry that expects these bytes.
    claim.with_state([&](Claim::State& s) {
      // Skipped and Wrong entries with this digest turn Claimed too, so a skipped optional file
      // that turns up is still taken in.
      for (auto& e : s.entries)
        if (fs::same_digest(e.file.sha1, sha1)) e.state = ClaimState::claimed();
      s.notice.clear();
      s.notice_of.reset();
    });
    log::info(kClaimLogTarget, "补件：认领了一个文件", {{"file", file_text}, {"moved", move ? "true" : "false"}});
    // Notified after the entries are updated, so wait_for_claims sees the claim when it wakes.
    // Publishing takes the claim's lock itself and must stay outside with_state.
    claim.changed.notify();
    claim.publish();
    return {Kind::NewlyClaimed};
  }

  // When a look-up is not allowed or there is no key, the file counts as not wanted and not as
  // failed, so the watcher leaves it alone until its size or time changes.
  if (!may_fingerprint || !claim.curseforge || !claim.curseforge->key) return {Kind::NotWanted};
  // This reads the file a second time; a retry after a failed look-up brings the number along and
  // goes straight to the request.
  if (!digests.fingerprint) {
    auto fingerprint = curseforge::fingerprint_file(path);
    if (!fingerprint) {
      log::warn(kClaimLogTarget, "算指纹失败", {{"error", fingerprint.error().message()}, {"file", file_text}});
      return claim_failed(false, claim_unreadable_notice(name, fingerprint.error()));
    }
    digests.fingerprint = *fingerprint;
  }
  const uint32_t fingerprint = *digests.fingerprint;
  auto matches = curseforge::curseforge_match_fingerprints(*claim.curseforge, {fingerprint});
  if (!matches) {
    log::warn(kClaimLogTarget, "按指纹识别失败（可能断网）", {{"error", matches.error().to_string()}});
    return claim_failed(true, shown_text("问 CurseForge「" + name + "」是哪个文件失败（可能断网），过一会儿再试",
                                         "jobText.claim.lookupFailed", {{"name", name}}));
  }
  const auto hit = matches->find(fingerprint);
  if (hit == matches->end()) return {Kind::NotWanted};
  const curseforge::File& file = hit->second;
  auto wrong = claim.with_state([&](Claim::State& s) -> std::optional<MatchOutcome> {
    for (size_t i = 0; i < s.entries.size(); ++i) {
      auto& e = s.entries[i];
      // Claimed entries are passed over, so with two files awaited from one project, one claimed
      // and one waiting, a third file of that project is held against the waiting one.
      if (e.file.project_id != file.mod_id || e.state.kind == StateKind::Claimed) continue;
      // Only Waiting becomes Wrong. A skipped entry stays skipped, and one already Wrong keeps its
      // first `got` although the outcome names the new file.
      if (e.state.kind == StateKind::Waiting) e.state = ClaimState::wrong(file.display_name);
      return MatchOutcome{Kind::WrongFile, claim_description(e.file.project_name, file.display_name),
                          e.file.project_name, file.display_name, i};
    }
    return std::nullopt;
  });
  if (wrong) return *wrong;
  // Reached when no unclaimed entry belongs to the project. The extra request only serves the
  // message, so its failure is logged and costs just the name.
  auto mods = curseforge::curseforge_get_mods(*claim.curseforge, {file.mod_id});
  if (!mods) log::warn(kClaimLogTarget, "查项目名失败", {{"error", mods.error().to_string()}});
  if (mods) {
    if (auto it = mods->find(file.mod_id); it != mods->end())
      return {Kind::NotNeeded, claim_description(it->second.name, file.display_name), it->second.name, file.display_name};
  }
  // Without the project's name the file is told by its own.
  return {Kind::NotNeeded, file.display_name, "", file.display_name};
}

void offer_claim_files(Claim& claim, const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> files;
  for (const auto& p : paths) {
    std::error_code ec;
    // An error here counts as not a directory, so a missing path goes on as a file and gets its
    // message from the checks below.
    if (std::filesystem::is_directory(p, ec)) {
      for (auto& scanned : scan_claim_folder(p)) files.push_back(std::move(scanned.path));
    } else {
      files.push_back(p);
    }
  }
  std::vector<ShownText> messages;
  for (const auto& file : files) {
    const std::string name = claim_file_name(file);
    if (!is_claim_candidate_name(name)) {
      messages.push_back(shown_text("「" + name + "」不是 .jar 或 .zip 文件", "jobText.claim.notArchive", {{"name", name}}));
      continue;
    }
    // The player chose these files, so a fingerprint look-up is allowed whatever their age, and
    // nothing is moved.
    const auto outcome = match_claim_file(claim, file, true, false);
    switch (outcome.kind) {
      // A newly claimed file needs no words. One new file, one already claimed and one .txt leave
      // two messages.
      case MatchOutcome::Kind::NewlyClaimed: break;
      case MatchOutcome::Kind::AlreadyClaimed:
        messages.push_back(shown_text("「" + name + "」已经认领过了", "jobText.claim.alreadyClaimed", {{"name", name}}));
        break;
      case MatchOutcome::Kind::WrongFile: {
        const auto wanted =
            claim.with_state([&](Claim::State& s) { return s.entries[outcome.index].file.display_name; });
        messages.push_back(wrong_file_notice("「" + name + "」", name, outcome, wanted));
        break;
      }
      case MatchOutcome::Kind::NotNeeded:
        if (outcome.project.empty()) {
          messages.push_back(shown_text("「" + name + "」是 " + outcome.description + "，这次不需要它",
                                        "jobText.claim.notNeededFile", {{"name", name}, {"version", outcome.version}}));
        } else {
          messages.push_back(shown_text("「" + name + "」是 " + outcome.description + "，这次不需要它",
                                        "jobText.claim.notNeeded",
                                        {{"name", name}, {"project", outcome.project}, {"version", outcome.version}}));
        }
        break;
      case MatchOutcome::Kind::NotWanted:
        messages.push_back(shown_text("「" + name + "」不是要补的文件", "jobText.claim.notWanted", {{"name", name}}));
        break;
      case MatchOutcome::Kind::Failed:
        // What went wrong with this file, never a notice left from another.
        if (outcome.why) messages.push_back(*outcome.why);
        else messages.push_back(shown_text("「" + name + "」不是要补的文件", "jobText.claim.notWanted", {{"name", name}}));
        break;
    }
  }
  // Replaces whatever match_claim_file left in the notice, so a failed store appears among the
  // messages in order and not alone. With `notice_of` empty, the watcher does not take them for
  // one of its own failure notices.
  claim.with_state([&](Claim::State& s) {
    s.notice = std::move(messages);
    s.notice_of.reset();
  });
  claim.rescan.notify();
  claim.changed.notify();
  claim.publish();
}

Result<std::vector<ClaimedFile>, ContentError> wait_for_claims(const Claim& claim, const jobs::CancelToken& cancel,
                                                               const std::function<void()>& before_each_look) {
  // A cancellation wakes the wait at once.
  const WakeSignal& changed = claim.changed;
  // The callback holds a reference into the claim, so it must be gone before this function
  // returns; the guard below removes it on each return and on a throw.
  const uint64_t callback = cancel.on_cancel([&changed] { changed.notify(); });
  struct Unregister {
    const jobs::CancelToken& token;
    uint64_t id;
    ~Unregister() {
      if (id) token.remove_callback(id);
    }
  } unregister{cancel, callback};
  for (;;) {
    // Read before the look: a change that lands between the look and the wait has a newer
    // generation, so wait_after returns at once. Reading it later would leave such a change
    // unnoticed until the timeout.
    const uint64_t seen = claim.changed.generation();
    if (before_each_look) before_each_look();
    auto done = claim.with_state([&](const Claim::State& s) -> std::optional<std::vector<ClaimedFile>> {
      std::vector<ClaimedFile> out;
      for (const auto& e : s.entries) {
        // One open entry ends the look. Claimed and Skipped give a list of one file; Claimed and
        // Wrong keep the job waiting, since the right version can still arrive.
        if (e.state.kind == StateKind::Waiting || e.state.kind == StateKind::Wrong) return std::nullopt;
        if (e.state.kind == StateKind::Claimed) out.push_back({e.file.path, e.file.sha1});
      }
      return out;
    });
    // Completion is tested before closing and cancellation, so a claim whose last file has arrived
    // succeeds even if the job is cancelled at the same moment.
    if (done) return std::move(*done);
    if (claim.with_state([](const Claim::State& s) { return s.closed; })) return err(ContentError::refusal("补件已结束", "claim_closed"));
    if (cancel.is_cancelled()) return err(ContentError::refusal("已取消", "claim_cancelled"));
    claim.changed.wait_after(seen, std::chrono::milliseconds(500));
  }
}

}  // namespace launcher_core::claims
