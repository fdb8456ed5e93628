/*
 * Assembles the network state, swaps its clients and limiters while it runs, and takes it down in
 * order. start_network_state calls init, which builds the clients before the state object exists,
 * so a failed build leaves no half-made state. Later changes come in through install_clients,
 * rebuild_after_change and the limit methods. Parts that can be replaced are handed out as shared
 * pointers copied under a lock, so work already running keeps what it took. The transfer engine
 * and the edge sweeps borrow the state, which is why the destructor stops them first.
 */
#include "core/net/net_state.h"

#include "core/net/hydrator/index.h"
#include "core/net/hydrator/reuse.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "core/net/ascii.h"
#include "core/net/download/transfer_loop.h"
#include "core/net/edge/edge.h"
#include "core/net/resolver_report.h"
#include "core/net/segmented/download.h"
#include "core/net/telemetry_recorder.h"
#include "core/net/throttle.h"
#include "platform/process.h"

namespace launcher_core::net {

namespace stdfs = std::filesystem;


// ---------------------------------------------------------------------------------------------
// NetState

Result<std::shared_ptr<NetState>, NetError> NetState::init(std::shared_ptr<ProxyWatch> watch,
                                                            ProxySettings proxy, stdfs::path data_dir,
                                                            stdfs::path game_dir, NetStateOptions options) {
  // options is this call's own copy, so the hooks filled in below do not reach the caller's
  // options. A resolver brought in by the caller is shared, not copied.
  std::shared_ptr<doh::DohResolver> resolver = options.doh;
  if (!resolver) {
    doh::ResolverOptions doh_options = options.doh_options;
    // The resolver wants an owning pointer, but the clock belongs to the caller. The empty deleter
    // makes it a mere loan, so the clock must outlive the resolver.
    if (!doh_options.clock && options.clock)
      doh_options.clock = std::shared_ptr<const Clock>(options.clock, [](const Clock*) {});
    resolver = doh::DohResolver::create(std::move(doh_options));
  }
  // Hooks already present in base win; the resolver fills only the gaps. This must come before
  // inputs is copied from base, or the clients would be built without the hooks.
  if (!options.base.resolver && !options.base.name_resolver) options.base.name_resolver = resolver->name_resolver();
  if (!options.base.reporter) options.base.reporter = resolver;
  NetworkInputs inputs = options.base;
  inputs.proxy = proxy;
  inputs.system_proxy = watch->current();
  // The resolver's own client first (the short-time-out probe client), then the pool and the API
  // client that resolve through it.
  ORVI_TRY(probe, build_probe_client(inputs));
  // The first build that fails returns its error from here, before the resolver is given a client.
  ORVI_TRY(pool, build_client_pool(inputs));
  ORVI_TRY(api, build_api_client(inputs));
  resolver->set_doh_client(probe);
  // The constructor is private, so make_shared could not call it.
  std::shared_ptr<NetState> state(new NetState());
  state->resolver_ = make_download_resolver(resolver);
  state->doh_ = std::move(resolver);
  state->edge_ = std::make_shared<edge::EdgeState>();
  state->clients_.install(NetworkClients{proxy, std::move(probe), std::move(pool), std::move(api)});
  state->watch_ = std::move(watch);
  state->base_ = std::move(options.base);
  // From here on the order matters: the profiles and the hash index read data_dir and game_dir
  // before they are moved into the state, and the bucket needs clock_ to be set.
  state->disks_ = DiskTable(read_disk_table(options.mountinfo, options.sys_root));
  state->profiles_ = ProfileStore::load(data_dir, options.clock ? *options.clock : system_clock());
  config::DownloadSettings settings;
  settings.proxy = proxy;
  state->policy_.replace(std::move(settings));
  // With an empty data_dir the index gets no database path, but it still gets the game folder.
  state->hash_index_ = std::make_shared<hydrator::FileHashIndex>(
      data_dir.empty() ? std::nullopt : std::optional(data_dir / std::string(kHashIndexFiles[0])), game_dir);
  state->game_dir_ = std::move(game_dir);
  state->data_dir_ = std::move(data_dir);
  state->telemetry_ = std::make_shared<telemetry::TelemetryRecorder>();
  state->clock_ = options.clock ? options.clock : &system_clock();
  state->bucket_ = std::make_shared<throttle::TokenBucket>(*state->clock_);
  return state;
}


NetworkInputs NetState::inputs_for(ProxySettings proxy, std::optional<SystemProxy> snapshot) const {
  NetworkInputs in = base_;
  in.proxy = proxy;
  in.system_proxy = std::move(snapshot);
  return in;
}

// Collects the clients in a local set and touches no member, so an early return on failure leaves
// the running clients as they are. Pass the result to install_clients to put it in use.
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

// The probe client is handed to the resolver before the set is moved away. The epoch is raised
// last, so code that reacts to a new epoch finds the new clients in place and the old answers
// dropped.
void NetState::install_clients(NetworkClients clients, bool advance_epoch) {
  doh_->set_doh_client(clients.probe);
  clients_.install(std::move(clients));
  doh::reset_doh_state(*doh_);
  if (advance_epoch) watch_->advance_epoch();
}

// The sizes 64 and 12 must match the starting values of max_connections_ and disk_writer_limit_.
// apply_limits compares against those, so settings that give 64 connections count as no change and
// keep these semaphores.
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

// The policy takes the flag before the bucket is set, since the speed limit is worked out from it.
// Returns the previous flag.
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
  // exchange stores the new limit and tells whether it differs, so unchanged settings make no
  // semaphores. New ones are created before the lock is taken, and both are swapped under one
  // lock.
  if (max_connections_.exchange(connections) != connections) {
    auto first = AsyncSemaphore::create(connections);
    auto second = AsyncSemaphore::create(throttle::second_connection_limit(connections));
    std::unique_lock lock(limiters_mu_);
    connection_limiter_ = std::move(first);
    second_connection_limiter_ = std::move(second);
  }
  const uint32_t writers = throttle::disk_writer_limit_for(settings, disk_kind_of(game_dir()));
  if (disk_writer_limit_.exchange(writers) != writers) {
    // At least one permit is given, since a semaphore with none would leave every writer waiting.
    // disk_writer_limit_ still holds the unraised number.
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

// call_once lets several threads ask at the same time and still start one set of loops.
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

// Unlike build_clients, each client stands alone here: if the pool fails, a new probe and API
// client still go in and the old pool stays. What the resolver learned is dropped even when the
// probe build fails, as it belongs to the former network.
NetState::ChangeRebuild NetState::rebuild_after_change(const ProxySettings& proxy, const SystemProxy& snapshot) {
  ChangeRebuild out;
  const NetworkInputs in = inputs_for(proxy, snapshot);
  if (auto probe = build_probe_client(in)) {
    doh_->set_doh_client(*probe);
    clients_.replace_probe(std::move(probe).value());
  } else {
    out.probe = std::move(probe).error();
  }
  doh::reset_doh_state(*doh_);
  // The engine's view can be replaced through set_download_resolver, so it is reset as well as
  // doh_.
  if (auto resolver = download_resolver()) resolver->reset_doh_state();
  if (auto pool = build_client_pool(in)) clients_.swap_pool(std::move(pool).value(), proxy);
  else out.pool = std::move(pool).error();
  if (auto api = build_api_client(in)) clients_.replace_api(std::move(api).value());
  else out.api = std::move(api).error();
  return out;
}

bool NetState::rebuild_on_network_change(const std::function<SystemProxy()>& read) {
  const ProxySettings proxy = proxy_settings();
  auto change = poll_network_change(*watch_, proxy.mode, *clock_, read);
  if (!change) return false;
  log::info("launcher_core::net::download", "建连失败触发即时代理复查：检测到网络变更，立即热重建连接池",
            {{"epoch", std::to_string(change->epoch)}, {"clock_jump", change->clock_jump ? "true" : "false"}});
  telemetry_->record_event(telemetry::TelemetryEventKind::RouteSwitched, "检测到系统代理/网络变化，已热切换连接池",
                           *clock_);
  // Only the pool decides the result; a failed probe or API client still gives true.
  return !rebuild_after_change(proxy, change->snapshot).pool;
}

std::optional<uint64_t> NetState::reuse_local_copy(const download::DownloadItem& item,
                                                   const jobs::CancelToken& cancel) {
  return hydrator::reuse_local_copy(*hash_index_, item, cancel);
}

void NetState::record_hash(const stdfs::path& path, const std::string& sha1, uint64_t size) {
  hash_index_->record(path, sha1, size);
}

boost::asio::awaitable<download::SegmentedOutcome> NetState::run_segmented(download::Runner& run,
                                                                           const download::SegmentedCall& call) {
  return segmented::run_segmented_download(run, call);
}

void NetState::offer_edge_sample(std::string_view host, std::string_view url, double bytes_per_sec) {
  if (!edge_ || !edge::is_edge_optimizable_host(host)) return;
  if (edge::rollback_edge_choice(*edge_, host, bytes_per_sec, doh_->now(), *doh_, *telemetry_)) return;
  // The sweep borrows the state: it never outlives it (the destructor joins the sweeps first).
  std::shared_ptr<edge::EdgeServices> self(std::shared_ptr<void>(), static_cast<edge::EdgeServices*>(this));
  edge::probe_edge_nodes(edge_, self, host, url, bytes_per_sec);
}

void NetState::record_disk_write(double latency_ms, uint64_t bytes) {
  if (disk_pace_.record(latency_ms, bytes, clock_->now_steady()))
    telemetry_->record_event(telemetry::TelemetryEventKind::DiskBackpressure,
                             "磁盘写入延迟升高，自动降档并发保护流畅度", *clock_);
}



Result<std::shared_ptr<NetState>, NetError> start_network_state(const ProxySettings& saved, stdfs::path data_dir,
                                                                 stdfs::path game_dir, NetStateOptions options) {
  const Clock& clock = options.clock ? *options.clock : system_clock();
  auto watch = std::make_shared<ProxyWatch>(read_system_proxy(), clock);
  // Paths and options are passed as copies because a second attempt may need them again. Both
  // attempts share one watch, and so the same first reading of the system proxy.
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
