// Partial-failure receipts: the failed files of a job's last download batch, kept in memory per
// job id (at most 32, the oldest evicted), so that the task center can fetch just those files
// again. The files are the download engine's own list, held here behind `RefetchItems`.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/jobs/records.h"

namespace launcher_core::jobs {

// The failed files of a batch that can be fetched again, as the download engine keeps them. The
// engine subclasses this with its own item list and casts back to it (only the engine makes and
// reads them); the job center only holds the list and asks its size (for the refetch job's
// title). Immutable once made: receipts and refetch jobs share it.
class RefetchItems {
 public:
  virtual ~RefetchItems() = default;
  virtual size_t size() const = 0;
};
using RefetchItemsPtr = std::shared_ptr<const RefetchItems>;

struct PartialFailureReceipt {
  std::string job_id;
  std::optional<ShownText> label;  // the batch's step; none: the refetch job's own
  RefetchItemsPtr items;        // the failed files that can be fetched again (never empty)
  uint64_t created_at = 0;      // Unix milliseconds
  std::optional<net::diagnosis::FailureDiagnosis> diagnosis;
  uint32_t failed_count = 0;
};

// What the receipt store needs of one failed file besides the file itself (which is in the
// engine's `RefetchItems` when it can be fetched again).
struct FailedFile {
  std::optional<net::diagnosis::FailureDiagnosis> diagnosis;  // the failure's own, if any
  bool cause_unknown = true;
};

struct ReceiptOutcome {
  uint32_t failed_count = 0;
  // The first diagnosis among the failures; the caller makes it the active one of the network
  // status and gives it to the job.
  std::optional<net::diagnosis::FailureDiagnosis> diagnosis;
  // No diagnosis among the failures but the first failure's cause is known: the job takes the
  // diagnosis that the network status is showing now.
  bool use_active_diagnosis = false;
};

class PartialFailureReceipts {
 public:
  static constexpr size_t kCapacity = 32;

  // Keeps `items` under the job id when there is at least one (replacing an earlier receipt of
  // the job) and works out the job's failed count and diagnosis from `failures`.
  ReceiptOutcome store(const std::string& job_id, const ShownText& label, RefetchItemsPtr items,
                       const std::vector<FailedFile>& failures, uint64_t now_unix_ms);
  std::optional<PartialFailureReceipt> get(const std::string& job_id) const;
  bool remove(const std::string& job_id);
  void clear();
  size_t size() const;

 private:
  mutable std::mutex mutex_;  // guards: map_
  std::unordered_map<std::string, PartialFailureReceipt> map_;
};

// Busy key and title of the job that fetches the failed files of `old_id` again; the title counts
// the files the batch failed. Earlier "补齐失败文件 (N) · " prefixes are removed from the old title
// first, so they never stack.
std::string refetch_key(std::string_view old_id);
std::string strip_refetch_prefixes(std::string_view title);
std::string refetch_title(size_t failed_count, std::string_view old_title);
// Its wording: the count and the first job's title (its wording when it had one, else its words).
LocalText refetch_title_text(size_t failed_count, std::string_view old_title, const std::optional<LocalText>& old_text);
// Label of the refetch job's downloads: the receipt's label, or "补齐失败文件" when it has none.
ShownText refetch_label(const std::optional<ShownText>& receipt_label);

}  // namespace launcher_core::jobs
