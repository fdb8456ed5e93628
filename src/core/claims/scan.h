// Turning files on the player's disk into claimed entries: the folder scan (one level, names that
// end in .jar or .zip, no folders or links), matching one file against a claim (by SHA-1, else by
// CurseForge fingerprint: another version of an awaited project marks its entry wrong), files the
// player hands over (dropped or picked: copied, never moved) with the notice that tells what came
// of them, and the wait of the job that opened the claim. Every function here blocks (files and
// requests): run them on the blocking pool or a task of their own, never under the claim's lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/claims/claim.h"
#include "core/content/records.h"
#include "core/jobs/cancel.h"

namespace launcher_core::claims {

inline constexpr std::string_view kClaimLogTarget = "launcher_core::content::claim";

struct ScannedFile {
  std::filesystem::path path;
  uint64_t size = 0;
  int64_t modified = 0;  // last write, 100-nanosecond intervals since 1601-01-01 UTC
  bool operator==(const ScannedFile&) const = default;
};

// The candidate files of one folder, in the order the system lists them; a folder that cannot be
// listed gives none, and so does a listing that fails itself (it threw: the warning
// "扫描文件夹的任务异常结束").
std::vector<ScannedFile> scan_claim_folder(const std::filesystem::path& folder);

struct MatchOutcome {
  // Failed: the file could not be read, stored or looked up this time.
  enum class Kind { NewlyClaimed, AlreadyClaimed, WrongFile, NotNeeded, NotWanted, Failed };
  Kind kind = Kind::NotWanted;
  std::string description{};  // WrongFile, NotNeeded: "<project> 的 <display name>" (NotNeeded: or the display name)
  std::string project{};      // WrongFile, NotNeeded: the two names of the description (project empty when
  std::string version{};      // the project's name could not be learnt)
  size_t index = 0;         // WrongFile: the entry it was taken for
  // Failed: whether the same unchanged bytes may go otherwise another time (a store or a look-up
  // failed); a file that cannot be read stays so until it changes.
  bool retry = false;
  std::optional<ShownText> why{};  // Failed: what the player reads
};

// What looking at a file computed, kept by the watcher while the file stays the same size and
// time, so that trying it again reads nothing.
struct FileDigests {
  std::string sha1;  // empty: not computed yet
  std::optional<uint32_t> fingerprint;
};

// The notice of a wrong version given for an entry: "<lead>是 <description>，要的是 <wanted>", with
// `lead` "「<name>」" for a file the player dropped or "下载文件夹里的「<name>」" for one found.
ShownText wrong_file_notice(const std::string& lead, const std::string& name, const MatchOutcome& outcome,
                            const std::string& wanted);

// Checks one file against the claim (never fails: failures are logged and give Failed, a failed
// store with the claim's notice set). A file with an entry's SHA-1 is put into the store (moved
// when it lies in the watched folder and the claim moves claimed files, else copied) and every
// entry expecting that SHA-1 becomes Claimed; a moved file whose bytes changed on the way is put
// back where it lay. Without a match, and when allowed and the claim has a key, the file's
// fingerprint is looked up on CurseForge. `known` (optional) gives digests computed earlier for
// the same file and takes those computed now.
MatchOutcome match_claim_file(Claim& claim, const std::filesystem::path& path, bool may_fingerprint,
                              bool in_watched_folder, FileDigests* known = nullptr);

// Files the player dropped or picked (a folder stands for its first level): each is matched in
// turn, the notice tells what came of them (cleared when nothing needs saying), then `rescan`
// and `changed` are signalled and a snapshot is published.
void offer_claim_files(Claim& claim, const std::vector<std::filesystem::path>& paths);

struct ClaimedFile {
  std::string path;  // relative place in the instance
  std::string sha1;
  bool operator==(const ClaimedFile&) const = default;
};

// Waits until no entry is Waiting or Wrong and returns the Claimed files in entry order; fails
// with "补件已结束" when the claim closes first and "已取消" when the job is cancelled.
// `before_each_look` runs before each look at the entries (at each wake, or every half second).
Result<std::vector<ClaimedFile>, content::ContentError> wait_for_claims(
    const Claim& claim, const jobs::CancelToken& cancel, const std::function<void()>& before_each_look = {});

}  // namespace launcher_core::claims
