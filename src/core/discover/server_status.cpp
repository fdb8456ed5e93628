#include "core/discover/server_status.h"

#include "core/text/unicode.h"

namespace launcher_core::discover {

namespace {

bool status_entry_fresh(std::chrono::steady_clock::time_point stored_at, std::chrono::steady_clock::time_point now) {
  return now <= stored_at || now - stored_at < kServerStatusTtl;
}

// Gives the permit back on every way out.
class StatusPermit {
 public:
  explicit StatusPermit(std::counting_semaphore<kServerStatusPermits>& s) : s_(s) { s_.acquire(); }
  ~StatusPermit() { s_.release(); }
  StatusPermit(const StatusPermit&) = delete;
  StatusPermit& operator=(const StatusPermit&) = delete;

 private:
  std::counting_semaphore<kServerStatusPermits>& s_;
};

}  // namespace

std::string normalise_server_address(std::string_view address) {
  std::string out(text::trim(address));
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

ServerStatusView server_status_view(const ServerStatus& status) {
  ServerStatusView v;
  if (!status.online) {
    v.kind = ServerStatusKind::Offline;
    v.reason = status.reason;
    return v;
  }
  const auto& o = *status.online;
  v.kind = ServerStatusKind::Online;
  v.latency_ms = o.latency_ms;
  v.players_online = o.players_online;
  v.players_max = o.players_max;
  v.version = std::optional<std::string>(o.version);
  v.motd = o.motd;
  v.favicon = std::optional<std::string>(o.favicon);
  return v;
}

ServerStatusCache::ServerStatusCache(const Clock& clock) : clock_(clock) {}

std::optional<ServerStatus> ServerStatusCache::cached(const std::string& key) const {
  const auto now = clock_.now_steady();
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end() || !status_entry_fresh(it->second.stored_at, now)) return std::nullopt;
  return it->second.status;
}

size_t ServerStatusCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void ServerStatusCache::store(const std::string& key, ServerStatus status) {
  const auto now = clock_.now_steady();
  std::lock_guard lock(mutex_);
  if (entries_.size() >= kServerStatusPurgeAt)
    std::erase_if(entries_, [&](const auto& kv) { return !status_entry_fresh(kv.second.stored_at, now); });
  entries_.insert_or_assign(key, Entry{now, std::move(status)});
}

ServerStatus ServerStatusCache::status(std::string_view address, bool fresh, const Query& query) {
  const std::string key = normalise_server_address(address);
  if (!fresh)
    if (auto hit = cached(key)) return *hit;
  StatusPermit permit(permits_);
  if (!fresh)
    if (auto hit = cached(key)) return *hit;  // stored by a call this one waited behind
  ServerStatus answer = query(key);
  store(key, answer);
  return answer;
}

}  // namespace launcher_core::discover
