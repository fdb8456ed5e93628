/*
 * Keeps the failed files of download batches by job id, and builds the key, title and label of the
 * job that fetches them again. Each method that touches the map takes the mutex itself and hands
 * out copies, so no reference into the map outlives the lock. The text functions hold no state;
 * they recognise earlier refetch titles by the same two constants that write them.
 */
#include "core/jobs/receipts.h"

#include <limits>

namespace launcher_core::jobs {
namespace {
// Used both to write titles and to find the prefix again, so a changed text would no longer be
// stripped from titles made before the change.
constexpr std::string_view kRefetchPrefix = "补齐失败文件 (";
constexpr std::string_view kRefetchSeparator = ") · ";
}  // namespace

ReceiptOutcome PartialFailureReceipts::store(const std::string& job_id, const ShownText& label,
                                             RefetchItemsPtr items,
                                             const std::vector<FailedFile>& failures,
                                             uint64_t now_unix_ms) {
  std::optional<net::diagnosis::FailureDiagnosis> candidate;
  for (const auto& f : failures) {
    if (f.diagnosis) {
      candidate = f.diagnosis;
      break;
    }
  }
  ReceiptOutcome out;
  // Clamped rather than just cast: where size_t has 64 bits, a count of 2^32 would otherwise wrap
  // to 0.
  out.failed_count = failures.size() > std::numeric_limits<uint32_t>::max()
                         ? std::numeric_limits<uint32_t>::max()
                         : static_cast<uint32_t>(failures.size());
  if (items && items->size() > 0) {
    PartialFailureReceipt r{job_id, label, std::move(items), now_unix_ms, candidate,
                            out.failed_count};
    std::lock_guard lock(mutex_);
    // Only a new job's receipt makes room: replacing one keeps every other job's.
    if (!map_.contains(job_id) && map_.size() >= kCapacity) {
      // With 32 receipts held, a 33rd job id erases the one with the smallest time, leaving 31
      // before the insert. On equal times the first one met in hash order goes.
      auto oldest = map_.begin();
      for (auto it = map_.begin(); it != map_.end(); ++it)
        if (it->second.created_at < oldest->second.created_at) oldest = it;
      map_.erase(oldest);
    }
    map_[job_id] = std::move(r);
  }
  if (candidate) {
    out.diagnosis = candidate;
  } else if (!failures.empty() && !failures.front().cause_unknown) {
    // Reached only when no failure carries a diagnosis. If the first failure's cause is unknown
    // too, the caller gets just the count.
    out.use_active_diagnosis = true;
  }
  return out;
}

std::optional<PartialFailureReceipt> PartialFailureReceipts::get(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = map_.find(id);
  if (it == map_.end()) return std::nullopt;
  // The copy shares the item list, so the caller can still use it after the receipt is evicted or
  // removed.
  return it->second;
}

bool PartialFailureReceipts::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  return map_.erase(id) > 0;
}

void PartialFailureReceipts::clear() {
  std::lock_guard lock(mutex_);
  map_.clear();
}

size_t PartialFailureReceipts::size() const {
  std::lock_guard lock(mutex_);
  return map_.size();
}

std::string refetch_key(std::string_view old_id) {
  return "retry-failed:" + std::string(old_id);
}

std::string strip_refetch_prefixes(std::string_view title) {
  // Each pass drops one prefix: "补齐失败文件 (3) · 补齐失败文件 (2) · X" becomes "补齐失败文件 (2) · X", then "X".
  while (title.size() >= kRefetchPrefix.size() && title.substr(0, kRefetchPrefix.size()) == kRefetchPrefix) {
    auto sep = title.find(kRefetchSeparator, kRefetchPrefix.size());
    // Without a separator the title cannot get shorter, so stopping here also keeps the loop from
    // running forever.
    if (sep == std::string_view::npos) break;
    title = title.substr(sep + kRefetchSeparator.size());
  }
  return std::string(title);
}

std::string refetch_title(size_t failed_count, std::string_view old_title) {
  return std::string(kRefetchPrefix) + std::to_string(failed_count) + std::string(kRefetchSeparator) +
         strip_refetch_prefixes(old_title);
}

LocalText refetch_title_text(size_t failed_count, std::string_view old_title, const std::optional<LocalText>& old_text) {
  LocalText out{"jobText.title.refetch", {}};
  if (old_text) {
    // A retry of a retry keeps the first job's wording.
    out.args = old_text->args;
    // When the old title is itself a refetch title, the copied args already hold the first job's
    // key; writing the refetch key over it would make the title refer to itself.
    if (old_text->key != out.key) out.args["titleKey"] = old_text->key;
  } else {
    out.args["title"] = strip_refetch_prefixes(old_title);
  }
  // Set last so that it replaces a count copied from the old args.
  out.args["count"] = std::to_string(failed_count);
  return out;
}

ShownText refetch_label(const std::optional<ShownText>& receipt_label) {
  if (receipt_label && !receipt_label->words.empty()) return *receipt_label;
  return ShownText("补齐失败文件", local_text("jobText.step.refetch"));
}

}  // namespace launcher_core::jobs
