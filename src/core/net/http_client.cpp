/*
 * Builds and runs blocking HTTP transfers on libcurl, with TLS trust, proxies, name resolution and
 * redirects decided here rather than by the library. A request is parsed, then goes round a loop
 * in which each hop borrows a pooled handle, is configured afresh, runs with callbacks that gather
 * headers and body, and hands the handle back. Redirects are walked one hop at a time, so that the
 * policy is asked and credentials are judged again at each host. The same option setup and error
 * mapping also serve transfers that a caller runs on its own handle. Concurrent requests share the
 * idle handles and the TLS session caches, both behind mutexes, while the configuration is fixed
 * once the client is built.
 */
#include "core/net/http_client.h"
#include "core/net/ascii.h"
#include "core/net/trust_store.h"
#include "core/ip/address_gate.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <mutex>

namespace launcher_core::net {
namespace {

// The library's global setup has to precede the transfers; build() calls this first, and call_once
// makes a second client, or one built at the same moment on another thread, wait for the single
// run instead of repeating it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns one libcurl URL object for the length of a parse. A part the URL lacks comes back as an
// empty string, not as an error, and default_port() relies on that for the port.
struct UrlHandle {
  CURLU* u = curl_url();
  ~UrlHandle() { curl_url_cleanup(u); }
  std::string get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(u, part, &out, flags) != CURLUE_OK || !out) return {};
    std::string s(out);
    curl_free(out);
    return s;
  }
  // The scheme is lowered here so that later code can compare it with "https" directly; the host
  // keeps the case the parser gave, so it is compared with ascii_iequals.
  UrlParts parts() const {
    UrlParts p;
    p.scheme = ascii_lower(get(CURLUPART_SCHEME));
    p.user = get(CURLUPART_USER);
    p.password = get(CURLUPART_PASSWORD);
    p.host = get(CURLUPART_HOST);
    p.port = get(CURLUPART_PORT);
    p.text = get(CURLUPART_URL);
    return p;
  }
};

// Lets the parser accept schemes the library cannot transfer, since proxy URLs pass through
// parse_url() too. What a request may really use is limited by CURLOPT_PROTOCOLS_STR in
// configure().
constexpr unsigned kUrlFlags = CURLU_NON_SUPPORT_SCHEME;

// An explicit port wins; without one, https gives 443 and any other scheme 80. The conversion
// needs no check of its own because the URL parser has already refused ports that are not numbers
// up to 65535.
uint16_t default_port(const UrlParts& p) {
  if (!p.port.empty()) return static_cast<uint16_t>(std::stoi(p.port));
  return p.scheme == "https" ? 443 : 80;
}

bool is_redirect_status(long s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

bool is_credentials_header(std::string_view name) {
  return ascii_iequals(name, "authorization") || ascii_iequals(name, "cookie") ||
         ascii_iequals(name, "proxy-authorization");
}

// The TLS sessions of every client with the same trust, so a connection any of them opens to a
// host resumes the session another one made there. Clients with other authorities never share,
// nor does a new reading of the system's trust take the sessions of the last one: a resumed
// session is not verified again.
class SessionCache {
 public:
  // Returns the cache for this extra authority at the present trust generation, making one when
  // there is none or its generation is stale. Null means the library could not create a share;
  // nothing is stored then, so the next call tries again.
  static std::shared_ptr<SessionCache> current(const std::optional<std::string>& extra_pem) {
    const uint64_t generation = trust_generation();
    static std::mutex mu;  // guards: caches
    struct Slot {
      uint64_t generation = 0;
      std::shared_ptr<SessionCache> cache;
    };
    static std::map<std::string, Slot> caches;  // by extra authority ("" for none)
    static constexpr size_t kMaxCaches = 16;
    std::lock_guard lock(mu);
    // The leading "+" keeps a configured but empty authority apart from no authority at all, whose
    // key is the empty string.
    const std::string key = extra_pem ? "+" + *extra_pem : std::string();
    auto it = caches.find(key);
    if (it != caches.end() && it->second.generation == generation) return it->second.cache;
    auto made = std::shared_ptr<SessionCache>(new SessionCache());
    if (!made->share) return nullptr;
    // The limit applies only to a new key: a stale slot is replaced in place, but a 17th authority
    // empties the whole map first. That costs full handshakes, not correctness.
    if (it == caches.end() && caches.size() >= kMaxCaches) caches.clear();
    caches[key] = Slot{generation, made};  // transfers still running keep the last one
    return made;
  }
  // The library refuses to free a share that a handle is still attached to, so a handle must be
  // detached before the last reference goes; perform() does this before its HopLists are
  // destroyed.
  ~SessionCache() {
    if (share) curl_share_cleanup(share);
  }
  CURLSH* handle() const { return share; }

 private:
  SessionCache() {
    share = curl_share_init();
    if (!share) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &lock_cb);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &unlock_cb);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    // Only TLS sessions are shared. Connections remain private to each handle, as the idle pool
    // below requires.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  // Locks by kind of data and ignores the access mode, so readers exclude each other as well. The
  // lock is released in a separate callback, which is why no scoped guard can be used.
  static void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<SessionCache*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void unlock_cb(CURL*, curl_lock_data data, void* user) {
    static_cast<SessionCache*>(user)->locks[static_cast<size_t>(data)].unlock();
  }
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;  // guards: the share's data, one lock per kind
};

// The store a client's TLS contexts get: the system's, or the system's plus its extra authority.
Result<TrustStoreRef, std::string> trust_of(const ClientConfig& config) {
  // Called by build() to report a bad authority early, and again for each new TLS context, so a
  // changed system trust reaches clients that already exist.
  if (config.extra_ca_pem) return trust_with_extra(*config.extra_ca_pem);
  if (auto store = system_trust()) return store;
  return err(std::string("cannot create a certificate store"));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  // Names match without regard to case and the first of repeated headers wins. A header present
  // with an empty value gives an empty string, not nullopt.
  for (const auto& h : headers)
    if (ascii_iequals(h.name, name)) return h.value;
  return std::nullopt;
}

ClientConfig with_user_agent(ClientConfig config) {
  config.user_agent = std::string(kUserAgent);
  return config;
}

// An empty list with proxies_set is not the same as an untouched config: it forces direct
// connections, while proxies_set left false leaves the library to read the proxy environment
// variables.
void clear_proxies(ClientConfig& config) {
  config.proxies_set = true;
  config.proxies.clear();
}

// Order counts: proxy_for() takes the first entry of a scope, so a later one with the same scope
// has no effect.
void add_proxy(ClientConfig& config, ProxyEntry entry) {
  config.proxies_set = true;
  config.proxies.push_back(std::move(entry));
}

// Cuts the host out by hand, without user info, port or path, and lowers it: "User@Example:8443/x"
// after the scheme gives "example". Plain http gives nullopt, which is what keeps the scoped
// header in configure() off unencrypted hops.
std::optional<std::string> https_url_host(std::string_view url) {
  if (url.size() < 8 || !ascii_iequals(url.substr(0, 8), "https://")) return std::nullopt;
  std::string_view rest = url.substr(8);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  auto at = authority.rfind('@');
  std::string_view host_part = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view host = host_part.substr(0, host_part.find(':'));
  if (host.empty()) return std::nullopt;
  return ascii_lower(host);
}

Result<UrlParts, std::string> parse_url(std::string_view text) {
  UrlHandle h;
  std::string s(text);
  CURLUcode rc = curl_url_set(h.u, CURLUPART_URL, s.c_str(), kUrlFlags);
  if (rc != CURLUE_OK) return err(std::string(curl_url_strerror(rc)));
  return h.parts();
}

// Setting a second URL on the same handle resolves it against the first, so an absolute reference
// replaces the base and a relative one is merged: "../z" against the path "/x/y" gives "/z".
Result<UrlParts, std::string> resolve_url(std::string_view base, std::string_view reference) {
  UrlHandle h;
  std::string b(base), r(reference);
  CURLUcode rc = curl_url_set(h.u, CURLUPART_URL, b.c_str(), kUrlFlags);
  if (rc == CURLUE_OK) rc = curl_url_set(h.u, CURLUPART_URL, r.c_str(), kUrlFlags);
  if (rc != CURLUE_OK) return err(std::string(curl_url_strerror(rc)));
  return h.parts();
}

// ---------------------------------------------------------------------------------------------

struct HttpClient::Impl {
  // Filled in by build() before the client exists and only read afterwards, so requests on several
  // threads use it without a lock.
  ClientConfig config;

  // Idle transfer handles. Each keeps its own connection cache between requests (the library
  // does not support one connection cache used by several threads at once), so a request takes
  // an idle handle, the last one returned first, and gives it back afterwards.
  mutable std::mutex idle_mu;  // guards: idle
  mutable std::vector<CURL*> idle;
  static constexpr size_t kMaxIdleHandles = 64;

  ~Impl() {
    for (CURL* e : idle) curl_easy_cleanup(e);
  }

  // The reset does not detach a share or drop connections, so whatever must not outlive a hop has
  // to be undone by perform(). The result may be null when the library cannot create a handle.
  CURL* take_handle() const {
    {
      std::lock_guard lock(idle_mu);
      if (!idle.empty()) {
        CURL* e = idle.back();
        idle.pop_back();
        curl_easy_reset(e);  // options go; connections stay
        return e;
      }
    }
    return curl_easy_init();
  }

  // A handle beyond the limit is closed after the lock is released, so that shutting down its
  // connections does not hold up other requests.
  void give_back(CURL* e) const {
    {
      std::lock_guard lock(idle_mu);
      if (idle.size() < kMaxIdleHandles) {
        idle.push_back(e);
        return;
      }
    }
    curl_easy_cleanup(e);
  }

  // Installs the process's trust (with this client's extra authority) into a new TLS context:
  // the shared store, read again only when the system's bundle changed.
  static CURLcode ssl_ctx_cb(CURL*, void* ssl_ctx, void* user) {
    // Runs while a new TLS connection is being set up. An error here ends the handshake, and
    // classify() reports that code as a certificate failure.
    auto store = trust_of(static_cast<Impl*>(user)->config);
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    // Takes a reference; the context's own (empty) store is released.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store->get());
    return CURLE_OK;
  }

  // An entry for the URL's own scheme beats one for all schemes, wherever each stands in the list.
  // Null means no entry applies; otherwise the pointer goes into config.proxies.
  const ProxyEntry* proxy_for(const UrlParts& url) const {
    const ProxyEntry* all = nullptr;
    const ProxyEntry* specific = nullptr;
    ProxyScope want = url.scheme == "https" ? ProxyScope::Https : ProxyScope::Http;
    for (const auto& e : config.proxies) {
      if (e.scope == want && !specific) specific = &e;
      if (e.scope == ProxyScope::All && !all) all = &e;
    }
    return specific ? specific : all;
  }

  // State of one hop, living on the stack of perform() and reached by the callbacks through their
  // user pointer, so it must outlast the transfer.
  struct Transfer {
    const Impl* impl = nullptr;
    const HttpRequest* request = nullptr;
    HttpResponse response;
    bool follow_possible = false;  // a 3xx here may be followed: its body is not for the caller
    // Set when the body sink refuses data and also when the request is cancelled; classify() needs
    // it to tell a stop the caller asked for from other write or callback errors.
    bool sink_stopped = false;
    bool too_large = false;  // the in-memory body passed the document cap
    bool head_told = false;  // on_head was called
    CURL* easy = nullptr;
  };

  // The library calls this during the transfer and about once a second while nothing moves, which
  // bounds how long a cancellation waits. A nonzero result aborts the transfer.
  static int progress_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->request->cancelled && t->request->cancelled()) {
      t->sink_stopped = true;
      return 1;
    }
    return 0;
  }

  // CURLOPT_RESOLVE form of one address: IPv6 in brackets.
  static std::string resolve_address(const std::string& addr) {
    return addr.find(':') != std::string::npos && addr.front() != '[' ? "[" + addr + "]" : addr;
  }

  // Receives one header line per call: "Location:  /a " is stored as "Location" and "/a". Lines
  // without a colon, such as the blank one that ends the head, are passed over. Returning anything
  // but the full size would abort the transfer.
  static size_t header_cb(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
      t->response.headers.clear();  // interim (1xx) responses start over
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view v = line.substr(colon + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      t->response.headers.push_back({std::string(line.substr(0, colon)), std::string(v)});
    }
    return size * n;
  }

  // Sends each piece of body to one of three places: nowhere for a redirect about to be followed,
  // the caller's sink if there is one, else the in-memory body under the document cap.
  static size_t write_cb(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    if (t->follow_possible) {
      // The head has fully arrived by now, so status and Location are known. Claiming the bytes as
      // consumed lets the hop end normally and its connection be reused; a 3xx without Location
      // still reaches the caller.
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      // The body of a redirect that will be walked is not the caller's.
      if (is_redirect_status(status) && t->response.header("location")) return len;
    }
    if (t->request->on_body) {
      // Told once per hop, just before the first piece of body, so the sink knows the status
      // before it sees data. The length stays -1 when the server gave none and then becomes
      // nullopt.
      if (t->request->on_head && !t->head_told) {
        t->head_told = true;
        long status = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t->request->on_head(static_cast<uint16_t>(status),
                            length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt);
      }
      if (!t->request->on_body(std::string_view(data, len))) {
        t->sink_stopped = true;
        return CURL_WRITEFUNC_ERROR;
      }
      return len;
    }
    // Compares with the room left instead of adding, so nothing can wrap: with a cap of 100 and 90
    // bytes held, 10 more fit and 11 do not. The min keeps the subtraction from going below zero.
    if (len > t->impl->config.document_cap - std::min<uint64_t>(t->response.body.size(), t->impl->config.document_cap)) {
      t->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    t->response.body.append(data, len);
    return len;
  }

  // Turns a library error code into the kinds and flags callers act on. It reads details of the
  // last transfer from the handle, so it must run before that handle is reset or given back.
  static TransportError classify(CURLcode rc, CURL* easy, const std::string& url,
                                 const char* errbuf, bool sink_stopped) {
    TransportError e;
    e.url = url;
    e.curl_code = static_cast<int>(rc);
    long os_errno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    e.os_errno = static_cast<int>(os_errno);
    e.detail = errbuf && *errbuf ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // Zero when no response head had arrived; perform() uses that to decide whether there are
    // headers worth passing on.
    e.status = static_cast<uint16_t>(status);
    curl_off_t connect_time = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_time);
    bool reset_errno = os_errno == ECONNRESET || os_errno == EPIPE;
    switch (rc) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT:
      case CURLE_PROXY:
        e.kind = TransportError::Kind::Connect;
        e.connect = true;
        e.refused = os_errno == ECONNREFUSED;
        break;
      case CURLE_OPERATION_TIMEDOUT:
        e.kind = TransportError::Kind::Timeout;
        e.timeout = true;
        // The connect time stays 0 until a connection is made, so a time-out with 0 counts as a
        // failure to connect, and one with a connect time of, say, 35000 microseconds as a stalled
        // exchange.
        e.connect = connect_time == 0;
        break;
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        e.kind = TransportError::Kind::Certificate;
        e.certificate = true;
        // The handshake ended before the request was sent, so this counts as a failure to connect
        // although the TCP connection stood.
        e.connect = true;
        break;
      case CURLE_SSL_CONNECT_ERROR:
        e.kind = TransportError::Kind::Tls;
        e.connect = true;
        // A reset during the handshake may show up only in the TLS library's message and not in
        // errno, so the text is searched as well.
        e.reset = reset_errno || e.detail.find("reset") != std::string::npos ||
                  e.detail.find("unexpected eof") != std::string::npos ||
                  e.detail.find("SSL_ERROR_SYSCALL") != std::string::npos;
        break;
      case CURLE_GOT_NOTHING:
      case CURLE_PARTIAL_FILE:
        e.kind = TransportError::Kind::Io;
        e.reset = true;  // the stream ended early
        break;
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR:
        e.kind = TransportError::Kind::Io;
        e.reset = reset_errno;
        break;
      case CURLE_WRITE_ERROR:
      case CURLE_ABORTED_BY_CALLBACK:
        // Both codes also arise from the callbacks here; without sink_stopped, a full document cap
        // would look the same as a cancelled request.
        e.kind = sink_stopped ? TransportError::Kind::Aborted : TransportError::Kind::Other;
        break;
      default:
        e.kind = TransportError::Kind::Other;
        break;
    }
    return e;
  }

  // Sets every option of one hop on `easy` except the error buffer and the header and body
  // callbacks: client options, time-outs, connections, HTTP version, the extra CA, the proxy and
  // name resolution for this hop, method, body and headers. The lists it builds go to `lists`.
  void configure(CURL* easy, const HttpRequest& req, const UrlParts& url, std::string_view first_host,
                 HopLists& lists) const {
    // The library copies string options such as this one, so locals may be passed. The request
    // body and the header, resolve and connect-to lists are not copied and have to live until the
    // transfer is over.
    curl_easy_setopt(easy, CURLOPT_URL, url.text.c_str());
    // The sessions of the current trust; the hop's lists keep them alive while it runs.
    auto sessions = SessionCache::current(config.extra_ca_pem);
    // Without a cache the hop still runs, just without resuming sessions from other handles.
    curl_easy_setopt(easy, CURLOPT_SHARE, sessions ? sessions->handle() : nullptr);
    lists.sessions = std::move(sessions);
    // Keeps the library from using signals for time-outs, which does not work in a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // send() walks redirects itself; if the library followed them, the policy, the credentials
    // check and the per-hop proxy and resolver choices would be bypassed.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps the headers of a proxy's CONNECT reply away from header_cb, which would otherwise take
    // them for the server's.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (config.user_agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, config.user_agent->c_str());

    // Time-outs.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count()));
    auto total = req.total_timeout.value_or(config.total_timeout);
    if (total.count() > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    if (config.read_timeout.count() > 0) {
      // The library counts this in whole seconds, so it is rounded up: 1500 ms gives 2 and 1 ms
      // gives 1. The transfer times out when it stays below one byte per second for that long.
      long secs = static_cast<long>((config.read_timeout.count() + 999) / 1000);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(secs, 1L));
    }

    // Connections.
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, config.tcp_nodelay ? 1L : 0L);
    if (config.keepalive_interval) {
      curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
      curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(config.keepalive_interval->count()));
      curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, static_cast<long>(config.keepalive_interval->count()));
    }
    // Zero means no reuse at all: the connection is new and closed afterwards, and perform() then
    // destroys the handle instead of pooling it.
    if (config.max_idle_per_host == 0) {
      curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, static_cast<long>(config.max_idle_per_host));
    }
    if (config.idle_lifetime)
      curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(config.idle_lifetime->count()));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, config.versions == HttpVersions::Http1Only
                                                     ? CURL_HTTP_VERSION_1_1
                                                     : CURL_HTTP_VERSION_2TLS);
    // The library loads nothing itself (no bundle, no directory, nothing cached: left to it, it
    // parses the whole bundle in every handshake); the context callback installs the shared store.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &ssl_ctx_cb);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<Impl*>(this));

    // Proxy for this hop.
    bool proxy_resolves = false;  // the proxy gets the host name, so asking our resolver is moot
    if (config.proxies_set) {
      const ProxyEntry* p = proxy_for(url);
      if (p && !p->bypass) {
        // With these schemes the proxy looks the name up; socks4 and socks5 expect an address, so
        // the resolver is still asked. An entry with a bypass list is left out because the host
        // may turn out to be reached directly.
        std::string_view scheme = std::string_view(p->url).substr(0, p->url.find("://"));
        proxy_resolves = scheme == "http" || scheme == "https" || scheme == "socks5h" || scheme == "socks4a";
      }
      // The empty string switches proxies off, including those from the environment; a null
      // pointer would let the environment variables apply again.
      curl_easy_setopt(easy, CURLOPT_PROXY, p ? p->url.c_str() : "");
      // An explicit list, empty when none, so the no_proxy variable never applies.
      curl_easy_setopt(easy, CURLOPT_NOPROXY, p && p->bypass ? p->bypass->c_str() : "");
    }

    // Name resolution for this hop.
    std::string host = url.host;
    // "[::1]" becomes "::1", the form the literal check below and the connect_to comparison work
    // with.
    if (!host.empty() && host.front() == '[') host = host.substr(1, host.size() - 2);
    uint16_t port = default_port(url);
    // An override changes only where the connection goes; the Host header, the TLS server name and
    // the certificate check keep the URL's host. Once one matches, neither resolver is asked.
    for (const auto& c : config.connect_to) {
      if (ascii_iequals(c.host, host) && c.port == port) {
        std::string entry = c.host + ":" + std::to_string(c.port) + ":" + c.to_host + ":" +
                            std::to_string(c.to_port);
        lists.connect_to = curl_slist_append(lists.connect_to, entry.c_str());
      }
    }
    if (lists.connect_to) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, lists.connect_to);
    // A failure of name_resolver ends the hop rather than falling back to the system's lookup. It
    // is only recorded here, since this method returns nothing; perform() and prepare_hop() check
    // for it before anything is sent.
    if (config.name_resolver && !lists.connect_to && !proxy_resolves && !ip::parse_ip_literal(host)) {
      auto addrs = config.name_resolver(host);
      if (!addrs || addrs->empty()) {
        TransportError e;
        e.kind = TransportError::Kind::Connect;
        e.connect = true;
        e.url = url.text;
        e.detail = addrs ? host + " 解析不到地址" : addrs.error();
        lists.resolve_failure = std::move(e);
      } else {
        std::string entry = host + ":" + std::to_string(port) + ":";
        for (size_t i = 0; i < addrs->size(); ++i) entry += (i ? "," : "") + resolve_address((*addrs)[i]);
        lists.resolve = curl_slist_append(lists.resolve, entry.c_str());
        curl_easy_setopt(easy, CURLOPT_RESOLVE, lists.resolve);
      }
    } else if (config.resolver && !lists.connect_to && !proxy_resolves) {
      // Unlike name_resolver, this one may decline: with no address the library looks the name up
      // itself.
      if (auto addr = config.resolver(host, port)) {
        std::string entry = host + ":" + std::to_string(port) + ":" + *addr;
        lists.resolve = curl_slist_append(lists.resolve, entry.c_str());
        curl_easy_setopt(easy, CURLOPT_RESOLVE, lists.resolve);
      }
    }

    // Method, headers and body.
    if (req.method == "HEAD") {
      // HEAD must be set this way: a custom method name alone would leave the library waiting for
      // a body that does not come.
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (req.method != "GET" || !req.body.empty()) {
      // A body set below turns the request into a POST, so the method is named whenever there is a
      // body, even for GET. A plain GET is the handle's default.
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    if (!req.body.empty()) {
      lists.headers = curl_slist_append(lists.headers, "Expect:");  // no 100-continue round trip
      // Only the pointer is kept, so the request must outlive the transfer; the size is given
      // separately because the body may hold zero bytes.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }
    // Compared with the host of the first URL on each hop, so credentials are left out at another
    // host and sent again if the chain returns. prepare_hop() passes the URL's own host, so
    // nothing is left out there.
    bool same_host = ascii_iequals(first_host, url.host);
    for (const auto& h : req.headers) {
      if (!same_host && is_credentials_header(h.name)) continue;
      std::string line = h.name + ": " + h.value;
      lists.headers = curl_slist_append(lists.headers, line.c_str());
    }
    if (req.scoped) {
      // Independent of the first host: the header goes to https hops whose host is listed. The
      // match is exact against a lowered name, so the listed hosts must be in lower case.
      auto hop_host = https_url_host(url.text);
      if (hop_host && std::find(req.scoped->hosts.begin(), req.scoped->hosts.end(), *hop_host) !=
                          req.scoped->hosts.end()) {
        std::string line = req.scoped->name + ": " + req.scoped->value;
        lists.headers = curl_slist_append(lists.headers, line.c_str());
      }
    }
    if (lists.headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, lists.headers);
  }

  // One hop: a single request without following anything.
  Result<HttpResponse, TransportError> perform(const HttpRequest& req, const UrlParts& url,
                                               std::string_view first_host,
                                               bool follow_possible) const {
    CURL* easy = take_handle();
    if (!easy) {
      TransportError e;
      e.url = url.text;
      e.detail = "cannot create a transfer";
      return err(std::move(e));
    }
    // The transfer state, error buffer and lists are all pointed to by the handle, so they are
    // declared before the transfer runs and live until the options are cleared at the end.
    Transfer t;
    t.impl = this;
    t.request = &req;
    t.follow_possible = follow_possible;
    t.easy = easy;
    char errbuf[CURL_ERROR_SIZE] = {0};
    HopLists lists;
    configure(easy, req, url, first_host, lists);
    // Every request ends by a deadline, also one whose body goes to a sink (a client that caps an
    // API answer itself): a server that trickles would otherwise hold the caller for ever.
    if (req.total_timeout.value_or(config.total_timeout).count() <= 0 && config.document_deadline.count() > 0)
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(config.document_deadline.count()));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &header_cb);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_cb);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    if (req.cancelled) {
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &progress_cb);
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    }

    // The code is a mere placeholder after a failed lookup; resolve_failure is tested first below,
    // so it is not taken for success.
    CURLcode rc = lists.resolve_failure ? CURLE_OK : curl_easy_perform(easy);
    Result<HttpResponse, TransportError> out = HttpResponse{};
    if (lists.resolve_failure) {
      out = err(std::move(*lists.resolve_failure));
    } else if (rc != CURLE_OK) {
      TransportError e = classify(rc, easy, url.text, errbuf, t.sink_stopped);
      // Passing the cap surfaces as a write error, which classify() files under Other, so the kind
      // and text are replaced here.
      if (t.too_large) {
        e.kind = TransportError::Kind::TooLarge;
        e.detail = "响应超过 " + std::to_string(config.document_cap) + " 字节的上限";
      }
      // The head had arrived before the failure, so its headers go along with the error for the
      // caller to read.
      if (e.status != 0)
        for (auto& h : t.response.headers) e.headers.emplace_back(std::move(h.name), std::move(h.value));
      out = err(std::move(e));
    } else {
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      long version = 0;
      curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
      t.response.status = static_cast<uint16_t>(status);
      t.response.url = url.text;
      switch (version) {
        case CURL_HTTP_VERSION_1_0: t.response.http_version = "HTTP/1.0"; break;
        case CURL_HTTP_VERSION_2_0: t.response.http_version = "H2"; break;
        case CURL_HTTP_VERSION_3: t.response.http_version = "H3"; break;
        default: t.response.http_version = "HTTP/1.1"; break;
      }
      out = std::move(t.response);
    }
    // Detach everything that points into this call before the handle waits for the next one.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_RESOLVE, nullptr);
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, nullptr);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, nullptr);
    // Has to be explicit, since the reset in take_handle() leaves a share attached, and has to
    // come before the HopLists go, as they may hold the last reference to the cache.
    curl_easy_setopt(easy, CURLOPT_SHARE, nullptr);  // the sessions stay; the next hop picks its own
    if (config.max_idle_per_host == 0) curl_easy_cleanup(easy);
    else give_back(easy);
    return out;
  }
};

// Lists that were not built are null, which the library's free function accepts.
HopLists::~HopLists() {
  curl_slist_free_all(headers);
  curl_slist_free_all(resolve);
  curl_slist_free_all(connect_to);
}

// Sets up a handle that the caller runs itself. The result must be kept, and the request left
// unchanged, until that transfer is over; error buffer and callbacks are the caller's to set, and
// document_deadline is not applied here.
Result<std::unique_ptr<HopLists>, TransportError> HttpClient::prepare_hop(void* easy,
                                                                          const HttpRequest& request) const {
  auto url = parse_url(request.url);
  if (!url) {
    TransportError e;
    e.url = request.url;
    e.detail = "invalid URL: " + url.error();
    return err(std::move(e));
  }
  auto lists = std::make_unique<HopLists>();
  impl_->configure(static_cast<CURL*>(easy), request, *url, url->host, *lists);
  if (lists->resolve_failure) return err(std::move(*lists->resolve_failure));
  return lists;
}

// Gives transfers run by the caller the same error mapping as perform(); `aborted` takes the place
// of sink_stopped, and the handle must still hold the failed transfer.
TransportError transport_error_of(void* easy, int curl_code, std::string url, const char* errbuf, bool aborted) {
  return HttpClient::Impl::classify(static_cast<CURLcode>(curl_code), static_cast<CURL*>(easy), url, errbuf,
                                   aborted);
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
HttpClient::~HttpClient() = default;

const ClientConfig& HttpClient::config() const { return impl_->config; }

// Fails early on what would otherwise surface in the first request: trust that cannot be loaded, a
// proxy URL without a scheme or host, or a session cache that cannot be made.
Result<ClientHandle, NetError> HttpClient::build(ClientConfig config) {
  global_init();
  auto impl = std::make_unique<Impl>();
  impl->config = std::move(config);
  // The trust is read now (once for the process), not in the first handshake.
  if (auto trust = trust_of(impl->config); !trust) return err(NetError::build(trust.error()));
  for (const auto& p : impl->config.proxies) {
    auto parsed = parse_url(p.url);
    if (!parsed || parsed->host.empty()) return err(NetError::build("invalid proxy URL"));
  }
  if (!SessionCache::current(impl->config.extra_ca_pem))
    return err(NetError::build("cannot create a connection cache"));
  return ClientHandle(new HttpClient(std::move(impl)));
}

Result<HttpResponse, TransportError> HttpClient::get(std::string url) const {
  HttpRequest req;
  req.url = std::move(url);
  return send(req);
}

// Runs hops until one gives a final answer or an error. Without a redirect policy a 3xx is
// returned as it is, body included. Time limits are set on each hop, not on the whole chain.
Result<HttpResponse, TransportError> HttpClient::send(const HttpRequest& request) const {
  auto first = parse_url(request.url);
  if (!first) {
    TransportError e;
    e.url = request.url;
    e.detail = "invalid URL: " + first.error();
    return err(std::move(e));
  }
  const bool walk = static_cast<bool>(impl_->config.redirect_policy);
  std::vector<std::string> chain{first->text};
  UrlParts current = *first;
  // A copy, because a redirect may change method and body; it also keeps the body alive for the
  // hop in progress.
  HttpRequest hop = request;
  for (;;) {
    auto r = impl_->perform(hop, current, first->host, walk);
    if (!r) return r;
    HttpResponse& resp = *r;
    // Holds the URLs requested so far, from the first to the one that gave this answer.
    resp.chain = chain;
    auto location = resp.header("location");
    if (!walk || !is_redirect_status(resp.status) || !location) return r;
    auto next = resolve_url(current.text, *location);
    if (!next) return r;  // a Location the parser refuses: the 3xx is the answer
    RedirectAttempt attempt{resp.status, next->text, chain};
    // The loop has no hop limit of its own, so the policy has to refuse chains that are too long
    // or go in circles; the attempt carries the chain for that purpose.
    if (auto refusal = impl_->config.redirect_policy(attempt)) {
      TransportError e;
      e.kind = TransportError::Kind::Redirect;
      e.url = current.text;
      e.detail = *refusal;
      return err(std::move(e));
    }
    // A POST answered with 301, 302 or 303 goes on as a GET without body, and a 303 does this to
    // other methods too, except that HEAD stays HEAD. A PUT answered with 302, or any request with
    // 307 or 308, is repeated unchanged.
    if (resp.status == 303 || ((resp.status == 301 || resp.status == 302) && hop.method == "POST")) {
      if (hop.method != "HEAD") hop.method = "GET";
      hop.body.clear();
    }
    // The next Location is resolved against this hop's URL, not against the first one.
    current = *next;
    chain.push_back(current.text);
  }
}

}  // namespace launcher_core::net
