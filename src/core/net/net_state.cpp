#include "core/net/net_state.h"

#include "core/net/hydrator/index.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "core/net/ascii.h"
#include "core/net/download/transfer_loop.h"
#include "core/net/edge/edge.h"
#include "core/net/telemetry.h"
#include "core/net/throttle.h"
#include "platform/process.h"

namespace launcher_core::net {

namespace stdfs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// ProxyWatch

ProxyWatch::ProxyWatch(SystemProxy snapshot, const Clock& clock)
    : checked_{clock.now_unix_ms(), clock.now_steady()}, system_proxy_(std::move(snapshot)) {}

SystemProxy ProxyWatch::current() const {
  std::lock_guard lock(mutex_);
  return system_proxy_;
}

void ProxyWatch::replace(SystemProxy snapshot) {
  std::lock_guard lock(mutex_);
  system_proxy_ = std::move(snapshot);
}

ProxyWatch::Checked ProxyWatch::last_check() const {
  std::lock_guard lock(mutex_);
  return checked_;
}

void ProxyWatch::set_last_check(Checked at) {
  std::lock_guard lock(mutex_);
  checked_ = at;
}

SystemProxy current_system_proxy(const ProxyWatch& watch) { return watch.current(); }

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
                                                            ProxySettings proxy, stdfs::path data_dir,
                                                            stdfs::path game_dir, NetStateOptions options) {
  std::shared_ptr<doh::DohResolver> resolver = options.doh;
  if (!resolver) {
    doh::ResolverOptions doh_options = options.doh_options;
    if (!doh_options.clock && options.clock)
      doh_options.clock = std::shared_ptr<const Clock>(options.clock, [](const Clock*) {});
    resolver = doh::DohResolver::create(std::move(doh_options));
  }
  if (!options.base.resolver && !options.base.name_resolver) options.base.name_resolver = resolver->name_resolver();
  NetworkInputs inputs = options.base;
  inputs.proxy = proxy;
  inputs.system_proxy = watch->current();
  // The resolver's own client first (the short-time-out probe client), then the pool and the API
  // client that resolve through it.
  ORVI_TRY(probe, build_probe_client(inputs));
  ORVI_TRY(pool, build_client_pool(inputs));
  ORVI_TRY(api, build_api_client(inputs));
  resolver->set_doh_client(probe);
  std::shared_ptr<NetState> state(new NetState());
  state->doh_ = std::move(resolver);
  state->edge_ = std::make_shared<edge::EdgeState>();
  state->clients_.install(NetworkClients{proxy, std::move(probe), std::move(pool), std::move(api)});
  state->watch_ = std::move(watch);
  state->base_ = std::move(options.base);
  state->disks_ = DiskTable(read_disk_table(options.mountinfo, options.sys_root));
  state->profiles_ = ProfileStore::load(data_dir, options.clock ? *options.clock : system_clock());
  config::DownloadSettings settings;
  settings.proxy = proxy;
  state->policy_.replace(std::move(settings));
  state->hash_index_ = std::make_shared<hydrator::FileHashIndex>(
      data_dir.empty() ? std::nullopt : std::optional(data_dir / "hydrator-index.sqlite"), game_dir);
  state->game_dir_ = std::move(game_dir);
  state->data_dir_ = std::move(data_dir);
  state->telemetry_ = std::make_shared<telemetry::TelemetryRecorder>();
  state->clock_ = options.clock ? options.clock : &system_clock();
  state->bucket_ = std::make_shared<throttle::TokenBucket>(*state->clock_);
  return state;
}

NetworkClients ClientSet::current() const {
  std::shared_lock lock(mutex_);
  return clients_;
}

ClientPool ClientSet::pool() const {
  std::shared_lock lock(mutex_);
  return clients_.pool;
}

ProxySettings ClientSet::proxy() const {
  std::shared_lock lock(mutex_);
  return clients_.proxy;
}

ClientHandle ClientSet::probe() const {
  std::shared_lock lock(mutex_);
  return clients_.probe;
}

ClientHandle ClientSet::api() const {
  std::shared_lock lock(mutex_);
  return clients_.api;
}

void ClientSet::swap_pool(ClientPool pool, ProxySettings proxy) {
  std::unique_lock lock(mutex_);
  std::swap(clients_.pool, pool);
  clients_.proxy = std::move(proxy);
  lock.unlock();
  // The old pool is released here, after the lock; requests in flight keep their own handles.
}

void ClientSet::install(NetworkClients clients) {
  std::unique_lock lock(mutex_);
  std::swap(clients_, clients);
  lock.unlock();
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

void NetState::install_clients(NetworkClients clients, bool advance_epoch) {
  doh_->set_doh_client(clients.probe);
  clients_.install(std::move(clients));
  doh::reset_doh_state(*doh_);
  if (advance_epoch) watch_->advance_epoch();
}

NetState::NetState()
    : connection_limiter_(AsyncSemaphore::create(64)),
      second_connection_limiter_(AsyncSemaphore::create(48)),
      disk_writer_limiter_(AsyncSemaphore::create(12)),
      small_file_limiter_(AsyncSemaphore::create(64)) {}

NetState::~NetState() {
  // The edge probe sweeps use the state: stop and join them first.
  if (edge_) edge_->tasks.stop_and_join();
  // Stop the transfer threads before the clients, limiters and telemetry they use go.
  loops_.reset();
}

bool NetState::set_metered(bool metered) {
  doh_->metered.store(metered);
  const bool old = policy_.set_metered(metered);
  if (bucket_) bucket_->set_limit_kib(policy_.speed_limit_kib());
  return old;
}

void NetState::apply_download_limits(const config::DownloadSettings& settings) {
  apply_limits(settings);
  policy_.replace(settings);
  if (bucket_) bucket_->set_limit_kib(policy_.speed_limit_kib());
}

void NetState::apply_limits(const config::DownloadSettings& settings) {
  const uint32_t connections = throttle::connection_limit_for(settings);
  if (max_connections_.exchange(connections) != connections) {
    auto first = AsyncSemaphore::create(connections);
    auto second = AsyncSemaphore::create(throttle::second_connection_limit(connections));
    std::unique_lock lock(limiters_mu_);
    connection_limiter_ = std::move(first);
    second_connection_limiter_ = std::move(second);
  }
  const uint32_t writers = throttle::disk_writer_limit_for(settings, disk_kind_of(game_dir()));
  if (disk_writer_limit_.exchange(writers) != writers) {
    auto limiter = AsyncSemaphore::create(std::max<uint32_t>(writers, 1));
    std::unique_lock lock(limiters_mu_);
    disk_writer_limiter_ = std::move(limiter);
  }
}

std::shared_ptr<AsyncSemaphore> NetState::connection_limiter() const {
  std::shared_lock lock(limiters_mu_);
  return connection_limiter_;
}

std::shared_ptr<AsyncSemaphore> NetState::second_connection_limiter() const {
  std::shared_lock lock(limiters_mu_);
  return second_connection_limiter_;
}

std::shared_ptr<AsyncSemaphore> NetState::disk_writer_limiter() const {
  std::shared_lock lock(limiters_mu_);
  return disk_writer_limiter_;
}

download::TransferLoops& NetState::transfer_loops() {
  std::call_once(loops_once_, [this] { loops_ = std::make_unique<download::TransferLoops>(*clock_); });
  return *loops_;
}

std::shared_ptr<DownloadResolver> NetState::download_resolver() const {
  std::shared_lock lock(resolver_mu_);
  return resolver_;
}

void NetState::set_download_resolver(std::shared_ptr<DownloadResolver> resolver) {
  std::unique_lock lock(resolver_mu_);
  resolver_ = std::move(resolver);
}

void NetState::record_disk_write(double latency_ms, uint64_t bytes) {
  if (disk_pace_.record(latency_ms, bytes, clock_->now_steady()))
    telemetry_->record_event(telemetry::TelemetryEventKind::DiskBackpressure,
                             "磁盘写入延迟升高，自动降档并发保护流畅度", *clock_);
}


uint32_t effective_speed_limit_kib(const config::DownloadSettings& settings, bool metered) {
  uint32_t limit = settings.speed_limit_kib_per_sec;
  if (metered && settings.metered_policy == config::MeteredPolicy::Throttle) {
    uint32_t w = std::max<uint32_t>(settings.metered_speed_limit_kib_per_sec, 128);
    limit = limit == 0 ? w : std::min(limit, w);
  }
  return limit;
}

config::DownloadSettings DownloadPolicy::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void DownloadPolicy::replace(config::DownloadSettings settings) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(settings);
  speed_limit_kib_ = effective_speed_limit_kib(settings_, metered_);
}

bool DownloadPolicy::metered() const {
  std::lock_guard lock(mutex_);
  return metered_;
}

bool DownloadPolicy::set_metered(bool metered) {
  std::lock_guard lock(mutex_);
  const bool old = std::exchange(metered_, metered);
  if (old != metered) speed_limit_kib_ = effective_speed_limit_kib(settings_, metered);
  return old;
}

uint32_t DownloadPolicy::speed_limit_kib() const {
  std::lock_guard lock(mutex_);
  return speed_limit_kib_;
}

Result<std::shared_ptr<NetState>, NetError> start_network_state(const ProxySettings& saved, stdfs::path data_dir,
                                                                 stdfs::path game_dir, NetStateOptions options) {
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
