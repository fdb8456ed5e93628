// The per-file executor: obtains one item for a batch. It accepts a target already in place,
// tries to fill it from an identical local file, then walks the file's candidate addresses (hosts
// the resolver avoids last), per address choosing the segmented path, the small-file lane or one
// stream, with at most two attempts of each kind, a short back-off, and an early move to the next
// address when a failure asks for it. It feeds the batch's counters and answers one FileOutcome;
// a file that could not be obtained carries the last reason, diagnosis and HTTP status. The work
// runs in stages: present, reuse, plan, transfer (which verifies and moves each file into place
// through finish.h), commit. Every stage after the start runs in the target's transfer turn (the
// network state's lock of the target's `.part` path): two downloads of one target, from one batch
// or two, take turns, and the later one finds the file in place. A streamed file of at least
// 512 KiB over at least 1.5 s is offered to the edge optimiser.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/asio.h"
#include "core/jobs/cancel.h"
#include "core/net/download/records.h"
#include "core/net/download/runner.h"

namespace launcher_core::net::download {

// What the segmented path and the small-file lane receive (they plug in through EngineHooks).
struct SegmentedCall {
  const DownloadContext* ctx;
  const std::string* url;
  const DownloadItem* item;
  ProgressCredit* credit;
  BatchProgress* batch;
};
struct LaneCall {
  const DownloadContext* ctx;
  const std::string* url;
  const DownloadItem* item;
  ProgressCredit* credit;
  BatchProgress* batch;
  SmallFileStats* stats;
  std::chrono::milliseconds hedge_deadline;
};

// `in_place_checked`: the batch already ran the present stage for this item (and found it missing
// or wrong), so the file goes straight to reuse and the transfers.
boost::asio::awaitable<FileOutcome> download_one(Runner& run, const DownloadContext& ctx, const DownloadItem& item,
                                                BatchProgress& batch, SmallFileStats& stats,
                                                bool in_place_checked = false);

// The present stage on its own (blocking): the target exists and passes verification as it is.
// A cancel ends the check of a large file at once (not present).
bool target_present(const DownloadItem& item, const jobs::CancelToken& cancel);
// The present stage as a step of the batch ("present-check"): a check that fails itself (it threw)
// counts as a target it could not read, so the file is downloaded; its line says why.
inline constexpr std::string_view kPresentCheckPlace = "present-check";
inline constexpr std::string_view kPresentCheckFailed = "检查已有文件的任务异常结束，照常下载";
// The count of a target found in place, as download_one makes it.
FileOutcome commit_in_place(BatchProgress& batch, EngineServices* net, const DownloadItem& item);

// The addresses an item may be fetched from. A binary file (jar, zip, native library, ...) without
// a SHA-1 is only ever fetched over https: an http:// address of a known host is upgraded, any
// other http:// address is dropped.
std::vector<std::string> secure_candidates(const DownloadItem& item, const std::vector<std::string>& urls);
// The hosts whose plain-http addresses are upgraded for such files.
bool is_known_download_host(std::string_view host);

// The lane's hedge deadline: 2.5 × the small-file average (1500 ms without a sample), 800..3000 ms.
std::chrono::milliseconds hedge_deadline_for(SmallFileStats& stats);

}  // namespace launcher_core::net::download
