#include "core/net/download/transfer_loop.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "base/thread_start.h"
#include "core/net/ascii.h"
#include "core/net/throttle.h"

namespace launcher_core::net::download {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// The least rate a body must average over a window of this many stall time-outs.
constexpr double kFloorBytesPerSec = 512.0;
constexpr int kFloorWindowStalls = 3;
// How often the watchdog looks at every transfer (pause, cancellation, stall).
constexpr auto kSweepEvery = 50ms;
// The most HTTP/2 streams one connection of a lane's loop carries; a transfer past it opens another
// connection to the host (and later ones share that). Where a route holds each connection to a rate
// (a far or shaped server), files multiplexed without a bound would all move at the four lanes'
// connections' rate; three files of a few hundred KB keep a 40 Mbit/s connection busy over a 30 ms
// round trip, and on an unlimited link the few more connections cost next to nothing.
constexpr long kStreamsPerConnection = 3;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<std::string> ResponseHead::header(std::string_view name) const {
  for (const auto& h : headers)
    if (ascii_iequals(h.name, name)) return h.value;
  return std::nullopt;
}

struct TransferLoops::Loop {
  struct Active {
    Loop* loop = nullptr;
    TransferRequest req;
    TransferSink* sink = nullptr;
    std::function<void(TransferResult)> done;
    CURL* easy = nullptr;
    std::unique_ptr<HopLists> lists;
    char errbuf[CURL_ERROR_SIZE] = {0};
    ResponseHead head;
    bool head_done = false;
    bool stopped = false;  // the sink said stop
    std::optional<TransferResult::End> forced;
    Steady::time_point deadline{};  // next body bytes expected before this (clock time)
    uint64_t prepaid = 0;           // bytes the bucket granted for a piece not handed on yet
    bool recv_paused = false;       // waiting for the bucket; libcurl keeps the piece
    Steady::time_point resume_at{};
    Steady::time_point paused_at{};
    // The floor-rate window: when it opened (moved on by the time the bucket held the transfer)
    // and the body bytes received in it.
    Steady::time_point window_start{};
    uint64_t window_bytes = 0;
    uint64_t body_bytes = 0;  // all the body received by this transfer
  };

  const Clock& clock;
  CURLM* multi = nullptr;
  std::thread thread;        // none until a start of it succeeds
  mutable std::mutex mutex;  // guards: incoming, stopping, thread
  std::vector<std::unique_ptr<Active>> incoming;
  bool stopping = false;
  std::list<std::unique_ptr<Active>> running;  // loop thread only
  std::atomic<size_t> count{0};

  Loop(const Clock& c, long streams_per_connection) : clock(c) {
    global_init();
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    if (streams_per_connection > 0)
      curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS, streams_per_connection);
    std::lock_guard lock(mutex);
    (void)start_locked();
  }

  ~Loop() {
    std::thread running_thread;
    {
      std::lock_guard lock(mutex);
      stopping = true;
      running_thread = std::move(thread);
    }
    curl_multi_wakeup(multi);
    if (running_thread.joinable()) running_thread.join();
    curl_multi_cleanup(multi);
  }

  // A loop's thread starts through `start_thread`: while the system refuses it, a transfer handed
  // to the loop fails at once (a transport error "无法启动新线程：…") and the next one tries again.
  // Starts the loop's thread when it has none (the system refused it before); why not, when it
  // still cannot.
  std::optional<std::string> start_locked() {
    if (thread.joinable()) return std::nullopt;
    auto started = start_thread("transfer-loop", [this] { run(); });
    if (!started) return std::move(started).error().what;
    thread = std::move(started).value();
    return std::nullopt;
  }

  void submit(std::unique_ptr<Active> a) {
    std::optional<TransferResult> refused;
    {
      std::lock_guard lock(mutex);
      if (stopping) {
        refused = TransferResult{TransferResult::End::Cancelled, std::nullopt, false};
      } else if (auto why = start_locked()) {
        // No thread to run it: the exchange fails as a broken one does, and the next transfer
        // tries to start the thread again.
        TransportError error;
        error.url = a->req.request.url;
        error.detail = "无法启动新线程：" + *why;
        refused = TransferResult{TransferResult::End::Failed, std::move(error), false};
      } else {
        incoming.push_back(std::move(a));
      }
    }
    if (refused) {
      a->done(std::move(*refused));
      return;
    }
    count.fetch_add(1);
    curl_multi_wakeup(multi);
  }

  // --- callbacks -------------------------------------------------------------------------

  static size_t header_cb(char* data, size_t size, size_t n, void* user) {
    auto* a = static_cast<Active*>(user);
    const size_t len = size * n;
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
      a->head.headers.clear();  // a new (possibly interim) response
      return len;
    }
    if (!line.empty()) {
      if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view v = line.substr(colon + 1);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
        a->head.headers.push_back({std::string(line.substr(0, colon)), std::string(v)});
      }
      return len;
    }
    // End of a head.
    long status = 0;
    curl_easy_getinfo(a->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return len;  // interim answer; the real one follows
    a->head.status = static_cast<uint16_t>(status);
    long version = 0;
    curl_easy_getinfo(a->easy, CURLINFO_HTTP_VERSION, &version);
    a->head.http2 = version == CURL_HTTP_VERSION_2_0;
    curl_off_t length = -1;
    curl_easy_getinfo(a->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) a->head.content_length = static_cast<uint64_t>(length);
    a->head.url = a->req.request.url;
    a->head_done = true;
    a->deadline = a->loop->clock.now_steady() + a->req.stall_timeout;
    a->window_start = a->deadline - a->req.stall_timeout;
    a->window_bytes = 0;
    a->body_bytes = 0;
    if (!a->sink->on_head(a->head)) {
      a->stopped = true;
      return 0;
    }
    return len;
  }

  static size_t write_cb(char* data, size_t size, size_t n, void* user) {
    auto* a = static_cast<Active*>(user);
    const size_t len = size * n;
    if (len == 0) return 0;
    if (!a->head_done || a->stopped) {
      a->stopped = true;
      return 0;
    }
    const auto now = a->loop->clock.now_steady();
    if (a->req.bucket) {
      // The piece is handed on only once the bucket has granted all of it; until then libcurl
      // keeps it and offers it again after the wait.
      if (a->prepaid < len) {
        auto grant = a->req.bucket->take(len - a->prepaid);
        a->prepaid += grant.granted;
        if (a->prepaid < len) {
          a->recv_paused = true;
          a->resume_at = now + grant.wait;
          a->paused_at = now;
          return CURL_WRITEFUNC_PAUSE;
        }
      }
      a->prepaid -= len;
    }
    a->deadline = now + a->req.stall_timeout;
    if (past_cap(*a, len)) {
      a->forced = TransferResult::End::TooLong;
      return 0;
    }
    a->window_bytes += len;
    a->body_bytes += len;
    if (!a->sink->on_data(data, len)) {
      a->stopped = true;
      return 0;
    }
    return len;
  }

  // --- the loop --------------------------------------------------------------------------

  void add(std::unique_ptr<Active> a) {
    a->loop = this;
    a->easy = curl_easy_init();
    if (!a->easy) {
      finish_now(std::move(a), TransferResult{TransferResult::End::Failed, TransportError{}, false});
      return;
    }
    auto lists = a->req.client->prepare_hop(a->easy, a->req.request);
    if (!lists) {
      curl_easy_cleanup(a->easy);
      a->easy = nullptr;
      finish_now(std::move(a), TransferResult{TransferResult::End::Failed, std::move(lists).error(), false});
      return;
    }
    a->lists = std::move(*lists);
    CURL* e = a->easy;
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, a->errbuf);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &header_cb);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, a.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &write_cb);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, a.get());
    curl_easy_setopt(e, CURLOPT_PRIVATE, a.get());
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 128L * 1024L);
    if (a->req.client->config().versions == HttpVersions::Negotiate) curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    curl_multi_add_handle(multi, e);
    running.push_back(std::move(a));
  }

  void finish_now(std::unique_ptr<Active> a, TransferResult result) {
    auto done = std::move(a->done);
    a.reset();
    count.fetch_sub(1);
    done(std::move(result));
  }

  void finish(std::list<std::unique_ptr<Active>>::iterator it, std::optional<CURLcode> rc) {
    std::unique_ptr<Active> a = std::move(*it);
    running.erase(it);
    TransferResult r;
    r.head_received = a->head_done;
    if (a->forced) {
      r.end = *a->forced;
    } else if (rc && *rc == CURLE_OK) {
      r.end = TransferResult::End::Done;
    } else if (a->stopped) {
      r.end = TransferResult::End::Stopped;
    } else {
      r.end = TransferResult::End::Failed;
      r.error = transport_error_of(a->easy, rc ? static_cast<int>(*rc) : 0, a->req.request.url, a->errbuf, false);
    }
    curl_multi_remove_handle(multi, a->easy);
    curl_easy_cleanup(a->easy);
    a->easy = nullptr;
    finish_now(std::move(a), std::move(r));
  }

  std::list<std::unique_ptr<Active>>::iterator find(Active* a) {
    for (auto it = running.begin(); it != running.end(); ++it)
      if (it->get() == a) return it;
    return running.end();
  }

  void apply_throttle(Steady::time_point now) {
    // Collect first: resuming offers the kept piece at once, which may pause again.
    std::vector<Active*> due;
    for (auto& a : running)
      if (a->recv_paused && now >= a->resume_at) due.push_back(a.get());
    for (Active* a : due) {
      a->recv_paused = false;
      a->deadline = now + a->req.stall_timeout;
      a->window_start += now - a->paused_at;  // time held by the bucket is not the server's
      curl_easy_pause(a->easy, CURLPAUSE_CONT);
    }
  }

  // A body that keeps trickling in restarts the stall time-out with every piece; over a window of a
  // few stall time-outs it must also average the floor rate, else it ends as a stall. A body above
  // the floor is never cut, however long the rest would take: the player sees its speed and may
  // cancel. A window that kept up opens the next one.
  static bool too_slow(Active& a, Steady::time_point now) {
    const auto window = kFloorWindowStalls * a.req.stall_timeout;
    if (now - a.window_start < window) return false;
    const double secs = std::chrono::duration<double>(window).count();
    if (static_cast<double>(a.window_bytes) < kFloorBytesPerSec * secs) return true;
    a.window_start = now;
    a.window_bytes = 0;
    return false;
  }

  // A body of no known length (none announced, none expected or an expected 0) may not grow past
  // the request's cap, so that a body without end never fills the disk.
  static bool past_cap(const Active& a, size_t len) {
    if (a.head.content_length || (a.req.expected_length && *a.req.expected_length > 0)) return false;
    return a.body_bytes + len > a.req.unknown_length_cap;
  }

  void sweep(Steady::time_point now) {
    for (auto it = running.begin(); it != running.end();) {
      Active& a = **it;
      if (a.req.cancel.is_cancelled()) a.forced = TransferResult::End::Cancelled;
      else if (a.req.pause && a.req.pause->is_paused()) a.forced = TransferResult::End::Paused;
      else if (a.head_done && !a.recv_paused && a.req.stall_timeout.count() > 0 &&
               (now >= a.deadline || too_slow(a, now)))
        a.forced = TransferResult::End::Stalled;
      auto next = std::next(it);
      if (a.forced) finish(it, std::nullopt);
      it = next;
    }
  }

  void run() {
    Steady::time_point last_sweep{};
    for (;;) {
      std::vector<std::unique_ptr<Active>> fresh;
      bool stop;
      {
        std::lock_guard lock(mutex);
        fresh.swap(incoming);
        stop = stopping;
      }
      if (stop) {
        for (auto& a : fresh) finish_now(std::move(a), TransferResult{});
        while (!running.empty()) {
          running.front()->forced = TransferResult::End::Cancelled;
          finish(running.begin(), std::nullopt);
        }
        return;
      }
      for (auto& a : fresh) add(std::move(a));

      int still = 0;
      curl_multi_perform(multi, &still);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        Active* a = nullptr;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&a));
        CURLcode rc = m->data.result;
        auto it = find(a);
        if (it != running.end()) finish(it, rc);
      }
      const auto now = clock.now_steady();
      apply_throttle(now);
      const auto real_now = Steady::now();
      if (real_now - last_sweep >= kSweepEvery) {
        last_sweep = real_now;
        sweep(now);
      }

      long timeout = -1;
      curl_multi_timeout(multi, &timeout);
      long cap = running.empty() ? 1000 : static_cast<long>(kSweepEvery.count());
      for (auto& a : running) {
        if (!a->recv_paused) continue;
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(a->resume_at - now).count();
        cap = std::min<long>(cap, std::max<long>(wait, 1));
      }
      if (timeout < 0 || timeout > cap) timeout = cap;
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(timeout), nullptr);
    }
  }
};

TransferLoops::TransferLoops(const Clock& clock, size_t lanes, size_t http1_loops) {
  for (size_t i = 0; i < std::max<size_t>(lanes, 1); ++i)
    loops_.push_back(std::make_unique<Loop>(clock, kStreamsPerConnection));
  for (size_t i = 0; i < std::max<size_t>(http1_loops, 1); ++i) http1_.push_back(std::make_unique<Loop>(clock, 0));
}

TransferLoops::~TransferLoops() = default;

size_t TransferLoops::size() const { return loops_.size() + http1_.size(); }

void TransferLoops::start(TransferRequest request, TransferSink* sink, std::function<void(TransferResult)> done) {
  auto a = std::make_unique<Loop::Active>();
  const bool http1 = request.client && request.client->config().versions == HttpVersions::Http1Only;
  auto& group = http1 ? http1_ : loops_;
  Loop& loop = *group[request.lane % group.size()];
  a->req = std::move(request);
  a->sink = sink;
  a->done = std::move(done);
  loop.submit(std::move(a));
}

size_t TransferLoops::active() const {
  size_t n = 0;
  for (const auto& l : loops_) n += l->count.load();
  for (const auto& l : http1_) n += l->count.load();
  return n;
}

TransferLoops& default_transfer_loops() {
  static TransferLoops loops(system_clock());
  return loops;
}

}  // namespace launcher_core::net::download
