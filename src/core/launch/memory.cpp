/*
 * Works out how much memory a game start gets and whether the computer can spare it. Readings of
 * /proc and cgroup files become a SystemMemory; the number of mods and an optional recommendation
 * become a wanted size, which is then limited by free memory, half the total and 16384 MB.
 * launch_memory_mb, memory_status_of and compute_memory_check rest on the same limits and
 * rounding, so a change to one usually has to be made in the others. Separately,
 * scan_program_memory groups a process snapshot by program to name the largest ones.
 */
#include "core/launch/memory.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "base/log.h"
#include "core/launch/text_util.h"
#include "core/text/unicode.h"

namespace launcher_core::launch::memory {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kMemoryTarget = "launcher_core::launch::memory";
constexpr uint64_t kMiB = 1024 * 1024;

// Sizes are computed in 64 bits and narrowed here; a larger value is pinned to the maximum instead
// of wrapping.
uint32_t cap32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max())); }
// Rounds down to a multiple of 256 by clearing the low eight bits: 2900 becomes 2816.
uint64_t floor256(uint64_t v) { return v & ~uint64_t{255}; }
uint64_t at_least256(uint64_t v) { return v < 257 ? 256 : v; }
uint64_t sat_add(uint64_t a, uint64_t b) { return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b; }
uint64_t sat_mul(uint64_t a, uint64_t b) { return b && a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max() : a * b; }
// The size wanted for a number of mods, in MB: 100 mods give 100 * 24 + 2560 = 4960.
uint64_t by_mods(uint64_t mods) { return sat_add(sat_mul(mods, 24), 2560); }
// Keeps 1024 MB back for everything else. Below that the result is 0, as the unsigned subtraction
// would wrap.
uint64_t spare_of(const SystemMemory& m) { return m.available_mb < 1024 ? 0 : m.available_mb - 1024; }

std::optional<std::string> read_small(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  // Reads to the end without asking for the size first, because files in /proc report a size of 0.
  ss << in.rdbuf();
  return ss.str();
}

std::optional<uint64_t> parse_u64(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Text that starts with no digit, or a number too large for 64 bits, gives none. Reading stops
  // at the first other character, so "12 kB" gives 12.
  if (ec != std::errc() || p == s.data()) return std::nullopt;
  return v;
}

// "Key:   123 kB" of a /proc file, in bytes.
std::optional<uint64_t> kib_field(std::string_view text, std::string_view key) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // The key must start the line and be followed by the colon, so a longer field name with the
    // same beginning does not match.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
      std::string_view v = line.substr(key.size() + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      auto n = parse_u64(v.substr(0, v.find(' ')));
      if (n) return sat_mul(*n, 1024);
      return std::nullopt;
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::nullopt;
}

// The cgroup v2 limit and usage of this process's group, when it has a limit.
std::optional<std::pair<uint64_t, uint64_t>> cgroup_limit(const MemorySource& source) {
  auto self = read_small(source.self_cgroup);
  if (!self) return std::nullopt;
  // "0::/some/group"
  size_t at = self->find("0::");
  if (at == std::string::npos) return std::nullopt;
  std::string rel = self->substr(at + 3);
  rel = rel.substr(0, rel.find('\n'));
  // relative_path drops the leading slash; appending an absolute path would replace cgroup_root
  // altogether.
  stdfs::path dir = source.cgroup_root / stdfs::path(rel).relative_path();
  auto max = read_small(dir / "memory.max");
  auto current = read_small(dir / "memory.current");
  if (!max || !current) return std::nullopt;
  auto limit = parse_u64(*max);  // "max" does not parse: no limit
  auto used = parse_u64(*current);
  if (!limit || !used) return std::nullopt;
  return std::make_pair(*limit, *used);
}

}  // namespace

std::string debug_text(const std::optional<SystemMemory>& m) {
  if (!m) return "None";
  return "SystemMemory { total_mb: " + std::to_string(m->total_mb) + ", available_mb: " +
         std::to_string(m->available_mb) + " }";
}

std::optional<SystemMemory> system_memory_status(const MemorySource& source) {
  auto info = read_small(source.meminfo);
  if (!info) {
    launcher_core::log::warn(kMemoryTarget, "读不到电脑的内存情况", {{"error", "无法读取 " + source.meminfo.string()}});
    return std::nullopt;
  }
  auto total = kib_field(*info, "MemTotal");
  auto available = kib_field(*info, "MemAvailable");
  if (!total) return std::nullopt;
  // Without a MemAvailable line nothing counts as free, which leads to the smallest automatic
  // size.
  uint64_t t = *total, a = available.value_or(0);
  if (auto cg = cgroup_limit(source); cg && cg->first < t) {
    t = cg->first;
    // Free memory is the smaller of the computer's and the group's: with a 4 GiB limit, 3 GiB used
    // and 8 GiB free on the computer, 1 GiB is left. Usage above the limit gives 0.
    a = std::min(a, cg->first > cg->second ? cg->first - cg->second : 0);
  }
  SystemMemory m{t / kMiB, a / kMiB};
  if (m.total_mb == 0) return std::nullopt;
  return m;
}

// Looks only at the top level of the mods folder; a folder that is absent or cannot be opened
// gives 0.
uint64_t count_enabled_mods(const stdfs::path& game_dir) {
  std::error_code ec;
  stdfs::directory_iterator it(game_dir / "mods", ec), end;
  uint64_t n = 0;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!text::is_valid_utf8(name) || text::count_chars(name) < 4 || name.size() < 4) continue;
    // Only the last four bytes count, in any ASCII case, so "a.jar.disabled" is left out. The
    // length check above keeps the subtraction from wrapping.
    if (detail::ascii_lower(std::string_view(name).substr(name.size() - 4)) == ".jar") ++n;
  }
  return n;
}

// With 100 mods, no recommendation, 16000 MB in total and 6000 available: wanted 4960, spare 4976,
// half 8000, so 4960, rounded down to 4864.
uint32_t auto_memory_mb(uint64_t mods, std::optional<uint32_t> recommended, const std::optional<SystemMemory>& system) {
  uint64_t base = by_mods(mods);
  uint64_t wanted = recommended ? std::max<uint64_t>(base, *recommended) : base;
  uint64_t size;
  if (system) {
    uint64_t half = system->total_mb / 2;
    uint64_t x = std::min({wanted, spare_of(*system), half, uint64_t{16384}});
    // The lower bound wins over spare memory: with 16000 MB in total and 1500 available, only 476
    // are spare, yet the result is 2048.
    size = std::max(x, std::min(half, uint64_t{2048}));
  } else {
    // With no reading there is nothing to measure against, so even a large recommendation is held
    // to 4096.
    size = std::min<uint64_t>(wanted, 4096);
  }
  return cap32(at_least256(floor256(size)));
}

uint32_t launch_memory_mb(std::optional<uint32_t> fixed, std::optional<uint32_t> recommended,
                          const stdfs::path& game_dir, const MemoryReader& reader) {
  // A fixed size is returned as it is, neither rounded nor limited, before any mods are counted or
  // memory is read.
  if (fixed) return *fixed;
  uint64_t mods = count_enabled_mods(game_dir);
  auto system = reader ? reader() : std::nullopt;
  uint32_t mb = auto_memory_mb(mods, recommended, system);
  launcher_core::log::info(kMemoryTarget, "自动分配内存",
            {{"amount", std::to_string(mb)},
             {"mods", std::to_string(mods)},
             {"recommended", recommended ? "Some(" + std::to_string(*recommended) + ")" : "None"},
             {"system", debug_text(system)}});
  return mb;
}

std::vector<std::string> gc_flags(config::GcPreset preset, const std::vector<std::string>& user_jvm_args,
                                  uint32_t java_major) {
  // One collector chosen by the user, such as "-XX:+UseSerialGC", drops all flags from here, since
  // Java refuses to start with conflicting collectors. The length of 11 requires at least one
  // character between "-XX:+Use" and "GC".
  for (const auto& a : user_jvm_args)
    if (a.size() >= 11 && a.compare(0, 8, "-XX:+Use") == 0 && a.compare(a.size() - 2, 2, "GC") == 0) return {};
  // The unlock flag stays first: Java rejects experimental options, such as G1NewSizePercent, that
  // come before it.
  static const std::vector<std::string> kG1{"-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",
                                            "-XX:G1NewSizePercent=20",          "-XX:G1ReservePercent=20",
                                            "-XX:MaxGCPauseMillis=50",          "-XX:G1HeapRegionSize=32M"};
  switch (preset) {
    case config::GcPreset::Off: return {};
    case config::GcPreset::Auto: return kG1;
    case config::GcPreset::Zgc:
      // ZGC was still experimental before Java 15, so older versions get the G1 flags.
      if (java_major <= 14) return kG1;
      // Generational mode has to be asked for in Java 21 and 22; from 23 on it is the default.
      if (java_major == 21 || java_major == 22) return {"-XX:+UseZGC", "-XX:+ZGenerational"};
      return {"-XX:+UseZGC"};
  }
  return {};
}

// The last value is the largest automatic size, as if any amount were wanted: 16000 MB in total
// with 6000 available gives 4976, rounded down to 4864.
MemoryStatus memory_status_of(const SystemMemory& m) {
  uint64_t half = m.total_mb / 2;
  uint64_t cap = std::min({spare_of(m), half, uint64_t{16384}});
  uint64_t y = floor256(std::max(std::min(half, uint64_t{2048}), cap));
  return MemoryStatus{cap32(m.total_mb), cap32(m.available_mb), cap32(at_least256(y))};
}

MemoryCheck compute_memory_check(const SystemMemory& m, uint64_t mods, bool auto_mode, uint32_t manual_mb,
                                 std::optional<uint32_t> recommended, std::string_view instance_id) {
  MemoryCheck c;
  uint64_t half = m.total_mb / 2;
  uint64_t spare = spare_of(m);
  uint64_t floor = std::min(half, uint64_t{2048});
  uint64_t spare_mb = at_least256(floor256(spare));
  c.auto_ = auto_mode;
  c.mods = cap32(mods);
  if (auto_mode) {
    uint64_t base = by_mods(c.mods);
    uint64_t want = recommended ? std::max<uint64_t>(base, *recommended) : base;
    // True only when the recommendation really raises the size above what the mods alone ask for.
    c.from_pack = recommended && base < *recommended;
    uint64_t cap = std::min({want, half, uint64_t{16384}});
    c.wanted_mb = cap32(at_least256(floor256(cap)));
    // The wanted size ignores free memory, the fallback respects it: with 100 mods, 16000 MB in
    // total and 3000 available, wanted is 4864, spare is 1976, and the fallback is the lower bound
    // of 2048.
    c.fallback_mb = cap32(at_least256(floor256(std::max(floor, std::min(cap, spare)))));
  } else {
    c.wanted_mb = manual_mb;
    // The fallback is never above the player's own choice.
    c.fallback_mb = cap32(std::min<uint64_t>(manual_mb, std::max(floor, spare_mb)));
  }
  c.spare_mb = cap32(spare_mb);
  // Compares with the unrounded spare memory, as spare_mb is at least 256 even when nothing is
  // spare.
  c.enough = c.wanted_mb <= spare;
  c.total_mb = cap32(m.total_mb);
  c.available_mb = cap32(m.available_mb);
  if (!c.enough) {
    launcher_core::log::info(kMemoryTarget, "启动前检查：空闲内存不够",
              {{"instance", std::string(instance_id)},
               {"wanted_mb", std::to_string(c.wanted_mb)},
               {"spare_mb", std::to_string(c.spare_mb)}});
  }
  return c;
}

std::vector<ProgramMemory> scan_program_memory(const ProcessSource& source) {
  auto snapshot = source.processes ? source.processes() : std::nullopt;
  if (!snapshot) {
    launcher_core::log::warn(kMemoryTarget, "读不到进程列表", {{"error", "无法读取 /proc"}});
    return {};
  }
  std::map<int, int> parents;
  for (const auto& p : *snapshot)
    if (p.parent) parents[p.pid] = *p.parent;
  // Leaves out this process and what it started, directly or through others, such as a running
  // game.
  auto descends_from_own = [&](int pid) {
    int cur = pid;
    // The step limit ends the walk even if the parent links form a loop.
    for (int step = 0; step < 16; ++step) {
      if (cur == source.own_pid) return true;
      auto it = parents.find(cur);
      if (it == parents.end() || it->second == cur) return false;
      cur = it->second;
    }
    return false;
  };
  struct Group {
    std::string fallback;
    std::optional<std::string> name;
    uint64_t memory = 0;
    uint32_t processes = 0;
    bool window = false;
  };
  std::map<std::string, Group> groups;
  for (const auto& p : *snapshot) {
    if (!p.exe || descends_from_own(p.pid)) continue;
    // Processes of one executable path share a group, so a program with many processes is measured
    // as a whole.
    std::string key = detail::ascii_lower(text::from_utf8_lossy(p.exe->native()));
    auto [it, fresh] = groups.try_emplace(key);
    Group& g = it->second;
    if (fresh) g.fallback = text::from_utf8_lossy(p.exe->stem().native());
    g.memory = sat_add(g.memory, p.memory_bytes);
    ++g.processes;
    if (p.window_name) {
      g.window = true;
      std::string trimmed(text::trim(text::from_utf8_lossy(*p.window_name)));
      if (!g.name && !trimmed.empty()) g.name = std::move(trimmed);
    }
  }
  std::vector<ProgramMemory> out;
  for (auto& [key, g] : groups) {
    // Tested on the finished group: one process with a window is enough, and the 64 MiB apply to
    // the sum of its processes.
    if (!g.window || g.memory < 64 * kMiB) continue;
    out.push_back(ProgramMemory{g.name.value_or(g.fallback), cap32(g.memory / kMiB), g.processes});
  }
  // Groups come out of the map in path order, and a stable sort keeps that order for equal sizes.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.memory_mb > b.memory_mb; });
  if (out.size() > 6) out.resize(6);
  return out;
}

namespace {

// Whether a process runs in a graphical session: its environment names a display. Reading
// another user's environment fails, and such processes are not the player's programs.
bool has_display(const stdfs::path& proc) {
  auto env = read_small(proc / "environ");
  if (!env) return false;
  std::string_view e = *env;
  size_t pos = 0;
  while (pos < e.size()) {
    // The entries of environ are separated by null bytes, not line feeds.
    size_t end = e.find('\0', pos);
    std::string_view var = e.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (var.rfind("DISPLAY=", 0) == 0 || var.rfind("WAYLAND_DISPLAY=", 0) == 0) return true;
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return false;
}

}  // namespace

ProcessSource system_process_source() {
  ProcessSource s;
  s.own_pid = static_cast<int>(::getpid());
  s.processes = []() -> std::optional<std::vector<ProcessInfo>> {
    std::error_code ec;
    stdfs::directory_iterator it("/proc", ec), end;
    if (ec) return std::nullopt;
    std::vector<ProcessInfo> out;
    for (; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      auto pid = parse_u64(name);
      // Entries that are not processes, such as "self", have no number and are skipped.
      if (!pid) continue;
      auto status = read_small(it->path() / "status");
      // A process may end between the listing and this read; it is then left out and the scan goes
      // on.
      if (!status) continue;
      ProcessInfo p;
      p.pid = static_cast<int>(*pid);
      // kib_field multiplies by 1024, but a process id is no size, so the division restores it: 42
      // becomes 43008, then 42 again.
      if (auto pp = kib_field(*status, "PPid")) p.parent = static_cast<int>(*pp / 1024);
      std::error_code lec;
      auto exe = stdfs::read_symlink(it->path() / "exe", lec);
      if (!lec) p.exe = exe;
      uint64_t rss = kib_field(*status, "VmRSS").value_or(0);
      uint64_t priv = rss;
      if (auto roll = read_small(it->path() / "smaps_rollup")) {
        // Counts private pages only, so memory shared by a program's processes is not added once
        // for each of them. Where this file cannot be read, the resident size stands in.
        priv = sat_add(kib_field(*roll, "Private_Clean").value_or(0), kib_field(*roll, "Private_Dirty").value_or(0));
      }
      p.memory_bytes = std::min(rss, priv);
      // The empty name marks the process as having a window, while scan_program_memory falls back
      // to the executable's name for display.
      if (p.exe && has_display(it->path())) p.window_name = std::string();
      out.push_back(std::move(p));
    }
    return out;
  };
  return s;
}

}  // namespace launcher_core::launch::memory
