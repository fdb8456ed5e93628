#include "core/net/disks.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/net/ascii.h"

namespace launcher_core::net {

namespace stdfs = std::filesystem;

std::string_view to_string(DiskMediaKind kind) {
  switch (kind) {
    case DiskMediaKind::Ssd: return "ssd";
    case DiskMediaKind::Hdd: return "hdd";
    case DiskMediaKind::Unknown: return "unknown";
  }
  return "unknown";
}

std::string disk_path_key(const stdfs::path& path) {
  std::string s = path.string();
  if (s.rfind("\\\\?\\", 0) == 0) s.erase(0, 4);
  return ascii_lower(s);
}

namespace {

// mountinfo escapes blanks and a few other bytes as \ooo.
std::string unescape_mount(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    auto octal = [&](size_t k) { return s[k] >= '0' && s[k] <= '7'; };
    if (s[i] == '\\' && i + 3 < s.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A disk on a paravirtual bus (virtio, Xen) or an emulated disk that names a hypervisor as its
// vendor.
bool virtual_block_device(const stdfs::path& disk) {
  for (const auto& part : disk) {
    const std::string name = part.string();
    if (name.rfind("virtio", 0) == 0 || name == "xen" || name.rfind("vbd-", 0) == 0) return true;
  }
  std::ifstream in(disk / "device" / "vendor");
  std::string vendor;
  if (!(in >> vendor)) return false;
  for (const char* v : {"QEMU", "VMware", "VMWARE", "VBOX", "Msft", "Google", "Virtual"})
    if (vendor == v) return true;
  return false;
}

DiskMediaKind kind_of_device(const stdfs::path& sys_root, unsigned major_no, unsigned minor_no) {
  std::error_code ec;
  stdfs::path dev = sys_root / "dev" / "block" / (std::to_string(major_no) + ":" + std::to_string(minor_no));
  stdfs::path real = stdfs::canonical(dev, ec);
  if (ec) return DiskMediaKind::Unknown;
  // A partition has no queue of its own; its disk is the parent folder.
  if (stdfs::exists(real / "partition", ec)) real = real.parent_path();
  std::ifstream in(real / "queue" / "rotational");
  std::string v;
  if (!(in >> v)) return DiskMediaKind::Unknown;
  // A paravirtual or emulated disk reports itself as rotating whatever lies behind it (the
  // hypervisor's drivers set the flag by default), so it says nothing about the medium.
  if (v == "1") return virtual_block_device(real) ? DiskMediaKind::Unknown : DiskMediaKind::Hdd;
  if (v == "0") return DiskMediaKind::Ssd;
  return DiskMediaKind::Unknown;
}

}  // namespace

std::vector<DiskEntry> read_disk_table(const stdfs::path& mountinfo, const stdfs::path& sys_root) {
  std::vector<DiskEntry> out;
  std::ifstream in(mountinfo);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, mount_point;
    if (!(fields >> id >> parent >> devno >> root >> mount_point)) continue;
    unsigned maj = 0, min = 0;
    if (std::sscanf(devno.c_str(), "%u:%u", &maj, &min) != 2) continue;
    // Only volumes on block devices: no virtual, network or memory file systems, no optical
    // drives (11), loop devices (7) or RAM disks (1).
    if (maj == 0 || maj == 1 || maj == 7 || maj == 11) continue;
    std::string key = disk_path_key(unescape_mount(mount_point));
    if (key.empty() || key.back() != '/') key += '/';
    DiskEntry entry{key, kind_of_device(sys_root, maj, min)};
    // A later mount on the same point hides the earlier one.
    auto same = std::find_if(out.begin(), out.end(), [&](const DiskEntry& e) { return e.prefix == key; });
    if (same != out.end()) out.erase(same);
    out.push_back(std::move(entry));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const DiskEntry& a, const DiskEntry& b) { return a.prefix.size() > b.prefix.size(); });
  return out;
}

DiskMediaKind DiskTable::kind_of(const stdfs::path& path) const {
  std::error_code ec;
  stdfs::path p = path;
  // Walk up to the first ancestor that exists.
  while (!p.empty() && !stdfs::exists(p, ec)) {
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  if (p.empty() || !stdfs::exists(p, ec)) p = path;
  stdfs::path canonical = stdfs::canonical(p, ec);
  std::string key = disk_path_key(ec ? p : canonical);
  if (key.empty() || key.back() != '/') key += '/';
  for (const auto& d : disks_)
    if (key.compare(0, d.prefix.size(), d.prefix) == 0) return d.kind;
  return DiskMediaKind::Unknown;
}

std::string FileLocks::canonical_parent(const stdfs::path& parent) {
  const std::string spelled = parent.string();
  {
    std::lock_guard lock(folders_mutex_);
    if (auto it = folders_.find(spelled); it != folders_.end()) return it->second;
  }
  std::error_code ec;
  stdfs::path resolved = stdfs::canonical(parent, ec);
  if (!ec) {
    std::string out = resolved.string();
    std::lock_guard lock(folders_mutex_);
    if (folders_.size() >= 4096) folders_.clear();
    folders_.emplace(spelled, out);
    return out;
  }
  // Weakly, and not remembered: a folder made later (by the download that holds the lock) gives
  // the same key.
  resolved = stdfs::weakly_canonical(parent, ec);
  return ec ? spelled : resolved.string();
}

std::shared_ptr<AsyncSemaphore> FileLocks::lock_for(const stdfs::path& target) {
  std::string key;
  if (target.has_parent_path()) {
    const stdfs::path parent = canonical_parent(target.parent_path());
    key = (target.has_filename() ? parent / target.filename() : parent).string();
  } else {
    key = target.string();
  }
  std::lock_guard lock(mutex_);
  for (auto it = locks_.begin(); it != locks_.end();)
    it = it->second.expired() ? locks_.erase(it) : std::next(it);
  if (auto it = locks_.find(key); it != locks_.end())
    if (auto held = it->second.lock()) return held;
  auto made = AsyncSemaphore::create(1);
  locks_[key] = made;
  return made;
}

double DiskPace::ewma_ms() const {
  std::lock_guard lock(mutex_);
  return ewma_ms_;
}

void DiskPace::set_ewma_ms(double value) {
  std::lock_guard lock(mutex_);
  ewma_ms_ = value;
}

bool DiskPace::record(double latency_ms, uint64_t bytes, std::chrono::steady_clock::time_point now) {
  double old_ewma, new_ewma;
  {
    std::lock_guard lock(mutex_);
    old_ewma = ewma_ms_;
    double x = latency_ms;
    if (bytes > 1048576) x = latency_ms / (static_cast<double>(bytes) / 1048576.0);
    new_ewma = 0.7 * old_ewma + 0.3 * std::clamp(x, 0.1, 2000.0);
    ewma_ms_ = new_ewma;
  }
  if (!(old_ewma < 50.0 && new_ewma >= 50.0)) return false;
  std::lock_guard lock(event_mutex_);
  if (last_event_ && (now < *last_event_ || now - *last_event_ < std::chrono::seconds(10))) return false;
  last_event_ = now;
  return true;
}

}  // namespace launcher_core::net
