/*
 * Keeps a table from descriptor number to real path, under one mutex, and answers questions about
 * paths from it. The lookups share one split, which copies the name out while the lock is held, so
 * an answer stays valid after the hold is forgotten. The table opens and closes no descriptor.
 */
#include "core/fs/holds.h"

#include <charconv>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace launcher_core::fs {

namespace stdfs = std::filesystem;

namespace {

// guards: live_holds
std::mutex holds_mutex;
// The live holds of this process: the descriptor each one's `path` names, and its real path.
std::map<int, stdfs::path> live_holds;

// `p` split at a live hold's `path`: that hold's descriptor, its real path and the rest below it.
struct SplitAtHold {
  int fd;
  stdfs::path named;
  stdfs::path rest;
};
std::optional<SplitAtHold> split_at_hold(const stdfs::path& p) {
  if (!is_descriptor_path(p)) return std::nullopt;
  // Normalised first, so `7/a/../b` under the descriptor folder splits into descriptor 7 and the
  // rest `b`.
  const stdfs::path rel = p.lexically_normal().lexically_relative(kDescriptorFolder);
  auto part = rel.begin();
  if (part == rel.end()) return std::nullopt;
  const std::string number = part->string();
  int fd = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), fd);
  // The whole component must be a number that fits an int: `12` passes, `12x` stops early and is
  // no hold.
  if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  stdfs::path rest;
  for (++part; part != rel.end(); ++part) rest /= *part;
  std::lock_guard lock(holds_mutex);
  const auto found = live_holds.find(fd);
  if (found == live_holds.end()) return std::nullopt;
  return SplitAtHold{fd, found->second, std::move(rest)};
}

}  // namespace

void remember_hold(int fd, const stdfs::path& named) {
  std::lock_guard lock(holds_mutex);
  // A number already listed takes the new name, as the system reuses descriptor numbers.
  live_holds.insert_or_assign(fd, named);
}

void forget_hold(int fd) {
  std::lock_guard lock(holds_mutex);
  live_holds.erase(fd);
}

bool is_descriptor_path(const stdfs::path& p) {
  const std::string text = p.lexically_normal().string();
  return text == kDescriptorFolder || text.starts_with(std::string(kDescriptorFolder) + "/");
}

stdfs::path named_path(const stdfs::path& p) {
  auto split = split_at_hold(p);
  if (!split) return p;
  // Joining an empty rest would add a trailing separator to the real path.
  return split->rest.empty() ? split->named : split->named / split->rest;
}

std::optional<stdfs::path> held_stage_of(const stdfs::path& p) {
  auto split = split_at_hold(p);
  if (!split) return std::nullopt;
  return split->named;
}

std::optional<BelowHold> below_hold(const stdfs::path& p) {
  auto split = split_at_hold(p);
  if (!split) return std::nullopt;
  return BelowHold{split->fd, std::move(split->rest)};
}

}  // namespace launcher_core::fs
