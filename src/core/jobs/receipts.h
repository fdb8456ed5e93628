// Partial-failure receipts: the failed files of a job's last download batch, kept in memory per
// job id (at most 32, the oldest evicted), so that the task center can fetch just those files
// again. Items are the download engine's own records, held type-erased here.
#pragma once

#include <any>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/jobs/records.h"

namespace launcher_core::jobs {

struct PartialFailureReceipt {
  std::string job_id;
  std::string label;
  std::vector<std::any> items;  // the failed files that can be fetched again
  uint64_t created_at = 0;      // Unix milliseconds
  std::optional<net::diagnosis::FailureDiagnosis> diagnosis;
  uint32_t failed_count = 0;
};

// What the receipt store needs of one failed file.
struct FailedFile {
  std::any item;            // empty when the failure is not tied to a downloadable item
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

  ReceiptOutcome store(const std::string& job_id, std::string_view label,
                       const std::vector<FailedFile>& failures, uint64_t now_unix_ms);
  std::optional<PartialFailureReceipt> get(const std::string& job_id) const;
  bool remove(const std::string& job_id);
  void clear();
  size_t size() const;

 private:
  mutable std::mutex mutex_;  // guards: map_
  std::unordered_map<std::string, PartialFailureReceipt> map_;
};

// Busy key and title of the job that fetches the failed files of `old_id` again. Earlier
// "补齐失败文件 (N) · " prefixes are removed from the old title first, so they never stack.
std::string refetch_key(std::string_view old_id);
std::string strip_refetch_prefixes(std::string_view title);
std::string refetch_title(size_t item_count, std::string_view old_title);
// Label of the refetch job's downloads: the receipt's label, or "补齐失败文件" when it is empty.
std::string refetch_label(std::string_view receipt_label);

}  // namespace launcher_core::jobs
