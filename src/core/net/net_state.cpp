#include "core/net/net_state.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "core/net/ascii.h"
#include "core/net/telemetry.h"
#include "platform/process.h"

namespace launcher_core::net {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// ProxyWatch

ProxyWatch::ProxyWatch(SystemProxy snapshot, const Clock& clock)
    : checked_{clock.now_unix_ms(), clock.now_steady()}, system_proxy_(std::move(snapshot)) {}

SystemProxy ProxyWatch::current() const {
  std::shared_lock lock(proxy_mu_);
  return system_proxy_;
}

void ProxyWatch::replace(SystemProxy snapshot) {
  std::unique_lock lock(proxy_mu_);
  system_proxy_ = std::move(snapshot);
}

ProxyWatch::Checked ProxyWatch::last_check() const {
  std::lock_guard lock(clock_mu_);
  return checked_;
}

void ProxyWatch::set_last_check(Checked at) {
  std::lock_guard lock(clock_mu_);
  checked_ = at;
}

SystemProxy current_system_proxy(const ProxyWatch& watch) { return watch.current(); }

// ---------------------------------------------------------------------------------------------
// Disks

std::string_view to_string(DiskMediaKind kind) {
  switch (kind) {
    case DiskMediaKind::Ssd: return "ssd";
    case DiskMediaKind::Hdd: return "hdd";
    case DiskMediaKind::Unknown: return "unknown";
  }
  return "unknown";
}

std::string disk_path_key(const fs::path& path) {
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

DiskMediaKind kind_of_device(const fs::path& sys_root, unsigned major_no, unsigned minor_no) {
  std::error_code ec;
  fs::path dev = sys_root / "dev" / "block" / (std::to_string(major_no) + ":" + std::to_string(minor_no));
  fs::path real = fs::canonical(dev, ec);
  if (ec) return DiskMediaKind::Unknown;
  // A partition has no queue of its own; its disk is the parent folder.
  if (fs::exists(real / "partition", ec)) real = real.parent_path();
  std::ifstream in(real / "queue" / "rotational");
  std::string v;
  if (!(in >> v)) return DiskMediaKind::Unknown;
  if (v == "1") return DiskMediaKind::Hdd;
  if (v == "0") return DiskMediaKind::Ssd;
  return DiskMediaKind::Unknown;
}

}  // namespace

std::vector<DiskEntry> read_disk_table(const fs::path& mountinfo, const fs::path& sys_root) {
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

// ---------------------------------------------------------------------------------------------
// Metered connection

bool metered_from_network_manager(uint32_t value) { return value == 1 || value == 3; }

bool is_metered_connection() {
  namespace proc = launcher_platform::process;
  proc::Command cmd;
  cmd.program = "busctl";
  cmd.args = {"--system", "get-property", "org.freedesktop.NetworkManager",
              "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", "Metered"};
  auto out = proc::run(cmd, {}, std::chrono::milliseconds(1500));
  if (!out || !out->status.success() || out->timed_out) return false;
  // "u 4"
  std::istringstream s(out->out);
  std::string type;
  uint32_t value = 0;
  if (!(s >> type >> value) || type != "u") return false;
  return metered_from_network_manager(value);
}

// ---------------------------------------------------------------------------------------------
// NetState

Result<std::shared_ptr<NetState>, NetError> NetState::init(std::shared_ptr<ProxyWatch> watch,
                                                            ProxySettings proxy, fs::path data_dir,
                                                            fs::path game_dir, NetStateOptions options) {
  NetworkInputs inputs = options.base;
  inputs.proxy = proxy;
  inputs.system_proxy = watch->current();
  ORVI_TRY(pool, build_client_pool(inputs));
  ORVI_TRY(probe, build_probe_client(inputs));
  ORVI_TRY(api, build_api_client(inputs));
  std::shared_ptr<NetState> state(new NetState());
  state->probe_ = std::move(probe);
  state->api_ = std::move(api);
  state->watch_ = std::move(watch);
  state->base_ = std::move(options.base);
  state->pool_ = std::move(pool);
  state->proxy_ = proxy;
  state->disks_ = read_disk_table(options.mountinfo, options.sys_root);
  state->profiles_ = ProfileStore::load(data_dir, options.clock ? *options.clock : system_clock());
  state->settings_.proxy = proxy;
  state->game_dir_ = std::move(game_dir);
  state->data_dir_ = std::move(data_dir);
  state->telemetry_ = std::make_shared<telemetry::TelemetryRecorder>();
  state->clock_ = options.clock ? options.clock : &system_clock();
  return state;
}

ClientPool NetState::client_pool_handles() const {
  std::shared_lock lock(pool_mu_);
  return pool_;
}

ProxySettings NetState::proxy_settings() const {
  std::shared_lock lock(proxy_mu_);
  return proxy_;
}

void NetState::swap_pool(ClientPool pool, ProxySettings proxy) {
  ClientPool old;
  {
    std::unique_lock lock(pool_mu_);
    old = std::exchange(pool_, std::move(pool));
  }
  std::unique_lock lock(proxy_mu_);
  proxy_ = proxy;
  // `old` is released here, after the locks; requests in flight keep their own handles.
}

NetworkInputs NetState::inputs_for(ProxySettings proxy, std::optional<SystemProxy> snapshot) const {
  NetworkInputs in = base_;
  in.proxy = proxy;
  in.system_proxy = std::move(snapshot);
  return in;
}

Result<NetworkClients, NetError> NetState::build_clients(const ProxySettings& proxy) const {
  NetworkInputs in = inputs_for(proxy, watch_->current());
  NetworkClients out;
  out.proxy = proxy;
  ORVI_TRY(probe, build_probe_client(in));
  out.probe = std::move(probe);
  ORVI_TRY(pool, build_client_pool(in));
  out.pool = std::move(pool);
  ORVI_TRY(api, build_api_client(in));
  out.api = std::move(api);
  return out;
}

void NetState::install_clients(NetworkClients clients) {
  swap_pool(std::move(clients.pool), clients.proxy);
  {
    std::unique_lock lock(extra_clients_mu_);
    std::swap(probe_, clients.probe);
    std::swap(api_, clients.api);
  }
  watch_->advance_epoch();
}

ClientHandle NetState::probe_client() const {
  std::shared_lock lock(extra_clients_mu_);
  return probe_;
}

ClientHandle NetState::api_client() const {
  std::shared_lock lock(extra_clients_mu_);
  return api_;
}

std::vector<DiskEntry> NetState::disks() const {
  std::shared_lock lock(disks_mu_);
  return disks_;
}

DiskMediaKind NetState::disk_kind_of(const fs::path& path) const {
  std::error_code ec;
  fs::path p = path;
  // Walk up to the first ancestor that exists.
  while (!p.empty() && !fs::exists(p, ec)) {
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  if (p.empty() || !fs::exists(p, ec)) p = path;
  fs::path canonical = fs::canonical(p, ec);
  std::string key = disk_path_key(ec ? p : canonical);
  if (key.empty() || key.back() != '/') key += '/';
  std::shared_lock lock(disks_mu_);
  for (const auto& d : disks_)
    if (key.compare(0, d.prefix.size(), d.prefix) == 0) return d.kind;
  return DiskMediaKind::Unknown;
}

std::shared_ptr<std::mutex> NetState::file_lock_for(const fs::path& target) {
  std::string key;
  if (target.has_parent_path()) {
    std::error_code ec;
    fs::path parent = fs::canonical(target.parent_path(), ec);
    if (ec) parent = target.parent_path();
    key = (target.has_filename() ? parent / target.filename() : parent).string();
  } else {
    key = target.string();
  }
  std::lock_guard lock(file_locks_mu_);
  for (auto it = file_locks_.begin(); it != file_locks_.end();)
    it = it->second.expired() ? file_locks_.erase(it) : std::next(it);
  if (auto it = file_locks_.find(key); it != file_locks_.end())
    if (auto held = it->second.lock()) return held;
  auto made = std::make_shared<std::mutex>();
  file_locks_[key] = made;
  return made;
}

uint32_t effective_speed_limit_kib(const config::DownloadSettings& settings, bool metered) {
  uint32_t limit = settings.speed_limit_kib_per_sec;
  if (metered && settings.metered_policy == config::MeteredPolicy::Throttle) {
    uint32_t w = std::max<uint32_t>(settings.metered_speed_limit_kib_per_sec, 128);
    limit = limit == 0 ? w : std::min(limit, w);
  }
  return limit;
}

bool NetState::set_metered(bool metered) {
  bool old = metered_.exchange(metered);
  if (old == metered) return old;
  std::shared_lock lock(settings_mu_);
  speed_limit_kib_.store(effective_speed_limit_kib(settings_, metered));
  return old;
}

config::DownloadSettings NetState::settings_copy() const {
  std::shared_lock lock(settings_mu_);
  return settings_;
}

void NetState::replace_settings_copy(config::DownloadSettings settings) {
  std::unique_lock lock(settings_mu_);
  settings_ = std::move(settings);
  speed_limit_kib_.store(effective_speed_limit_kib(settings_, metered_.load()));
}

double NetState::disk_write_ewma_ms() const {
  std::lock_guard lock(disk_ewma_mu_);
  return disk_write_ewma_ms_;
}

fs::path NetState::game_dir() const {
  std::shared_lock lock(game_dir_mu_);
  return game_dir_;
}

Result<std::shared_ptr<NetState>, NetError> start_network_state(const ProxySettings& saved, fs::path data_dir,
                                                                 fs::path game_dir, NetStateOptions options) {
  const Clock& clock = options.clock ? *options.clock : system_clock();
  auto watch = std::make_shared<ProxyWatch>(read_system_proxy(), clock);
  auto state = NetState::init(watch, saved, data_dir, game_dir, options);
  if (!state) {
    log::warn("launcher_core::net", "启动时自定义代理无效，回退为系统代理",
              {{"error", state.error().display()}});
    state = NetState::init(watch, ProxySettings{}, data_dir, game_dir, options);
    if (!state) return state;
  }
  bool metered = options.metered_probe ? options.metered_probe() : is_metered_connection();
  (*state)->set_metered(metered);
  return state;
}

}  // namespace launcher_core::net
