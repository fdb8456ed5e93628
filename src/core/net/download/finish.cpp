#include "core/net/download/finish.h"

#include <sys/stat.h>

#include <stop_token>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/net/download/failures.h"
#include "core/net/download/part_file.h"
#include "core/net/download/verify.h"
#include "core/net/download/services.h"
#include "core/net/throttle.h"

namespace launcher_core::net::download {

namespace asio = boost::asio;
namespace atomic_fs = launcher_core::fs::atomic;
using Steady = std::chrono::steady_clock;

namespace {

constexpr const char* kFinishLog = "launcher_core::net::download";

// A stop source that the batch's cancellation requests, for the cancellable file moves.
struct CancelStop {
  Runner& run;
  std::stop_source source;
  uint64_t id;
  explicit CancelStop(Runner& r) : run(r), id(r.on_cancel([s = source]() mutable { s.request_stop(); })) {
    if (r.cancelled()) source.request_stop();
  }
  ~CancelStop() { run.forget(id); }
};

double ms_since(Steady::time_point t) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

AttemptOutcome move_failure(const std::error_code& ec) {
  if (ec == atomic_fs::cancelled_error()) return AttemptOutcome::cancelled();
  auto d = explain_disk_error(ec);
  AttemptFailure f{d.summary + "（" + ec.message() + "）", d};
  f.disk_error = ec;
  return AttemptOutcome::retry(std::move(f));
}

}  // namespace

void record_hash(Runner& run, EngineServices* net, const DownloadItem& item, uint64_t length) {
  if (!net || !item.sha1) return;
  if (run.hooks().record_hash) run.hooks().record_hash(item.path, *item.sha1, length);
  else net->record_hash(item.path, *item.sha1, length);
}

asio::awaitable<std::optional<DiskTurn>> take_disk_turn(Runner& run, EngineServices& net, const std::filesystem::path& target) {
  DiskTurn turn;
  auto finish_lock = net.file_lock_for(target);
  auto lock = co_await run.acquire(finish_lock);
  if (!lock) co_return std::nullopt;
  turn.lock = std::move(*lock);
  telemetry::ScopedCount queued(net.telemetry().disk_queue_depth);
  const size_t n = throttle::disk_step_permits(net.disk_write_ewma_ms(), net.disk_writer_limit());
  auto limiter = net.disk_writer_limiter();
  auto writers = co_await run.acquire(limiter, n);
  if (!writers) co_return std::nullopt;
  queued.reset();
  turn.writers = std::move(*writers);
  turn.active = telemetry::ScopedCount(net.telemetry().disk_writers_active);
  co_return turn;
}

asio::awaitable<void> remove_temp_file(Runner& run, const std::filesystem::path& path) {
  CancelStop stop(run);
  auto blocking_fn0 = [path, token = stop.source.get_token()] {
    return atomic_fs::remove_with_retry(path, token);
  };
  auto ec = co_await run.blocking(std::move(blocking_fn0));
  if (ec && ec != atomic_fs::cancelled_error())
    log::debug(kFinishLog, "删除临时文件失败", {{"path", fs::display_path(path)}, {"error", ec.message()}});
}

asio::awaitable<VerifyOutcome> verify_on_pool(Runner& run, const std::filesystem::path& file, const DownloadItem& item,
                                              const std::optional<std::string>& streamed_sha1) {
  auto check = [file, item, streamed_sha1] { return verify_downloaded_file(file, item, streamed_sha1); };
  auto checked = co_await run.blocking_step("download-verify", log::Level::Warn, kFinishLog, "校验下载文件的任务异常结束", check);
  if (checked) co_return std::move(checked).value();
  VerifyOutcome unreadable;
  unreadable.kind = VerifyOutcome::Kind::Unreadable;
  unreadable.error = std::make_error_code(std::errc::io_error);
  unreadable.task_failure = checked.error().what;
  co_return unreadable;
}

asio::awaitable<AttemptOutcome> finish_streamed_file(Runner& run, const std::optional<std::string>& streamed_sha1,
                                                    const std::filesystem::path& part, EngineServices* net,
                                                    const DownloadItem& item) {
  const VerifyOutcome verdict = co_await verify_on_pool(run, part, item, streamed_sha1);
  if (verdict.kind == VerifyOutcome::Kind::Unreadable)
    co_return AttemptOutcome::retry("无法读取下载的文件：" + verdict.unreadable_text());
  if (verdict.kind == VerifyOutcome::Kind::Rejected) {
    co_await remove_temp_file(run, part);
    co_return AttemptOutcome::retry(verdict.reason);
  }
  std::optional<DiskTurn> turn;
  if (net) {
    turn = co_await take_disk_turn(run, *net, item.path);
    if (!turn) co_return AttemptOutcome::cancelled();
  }
  CancelStop stop(run);
  struct Moved {
    std::error_code ec;
    double ms = 0;
    uint64_t length = 0;
  };
  auto blocking_fn2 = [part, target = item.path, token = stop.source.get_token()] {
    const auto t0 = Steady::now();
    Moved m;
    m.ec = atomic_fs::rename_with_retry(part, target, token);
    m.ms = ms_since(t0);
    struct stat st {};
    if (!m.ec && ::stat(target.c_str(), &st) == 0) m.length = static_cast<uint64_t>(st.st_size);
    return m;
  };
  auto moved = co_await run.blocking(std::move(blocking_fn2));
  if (net) net->record_disk_write(moved.ms, 0);
  if (moved.ec) co_return move_failure(moved.ec);
  if (net && item.sha1) {
    auto blocking_fn3 = [&run, net, item, length = moved.length] {
      record_hash(run, net, item, length);
      return 0;
    };
    co_await run.blocking(std::move(blocking_fn3));
  }
  co_return AttemptOutcome::completed(0);
}

asio::awaitable<AttemptOutcome> write_and_finish_body(Runner& run, const std::filesystem::path& part, std::string& body,
                                                     EngineServices* net, const DownloadItem& item) {
  std::optional<DiskTurn> turn;
  if (net) {
    turn = co_await take_disk_turn(run, *net, item.path);
    if (!turn) co_return AttemptOutcome::cancelled();
  }
  CancelStop stop(run);
  DiskIo& io = disk_of(run.hooks());
  struct Written {
    std::optional<AttemptOutcome> failure;
    bool moved = false;
    std::error_code move_error;
    double ms = 0;
    uint64_t length = 0;
  };
  auto blocking_fn4 = [&io, &run, net, &item, part, body = std::move(body),
                                  token = stop.source.get_token()]() mutable {
    Written out;
    out.length = body.size();
    const auto t0 = Steady::now();
    auto fd = io.open_write(part, false);
    if (!fd) {
      out.failure = AttemptOutcome::retry(disk_failure("无法保存临时文件：" + fd.error().message(), fd.error()));
      return out;
    }
    std::string_view rest = body;
    while (!rest.empty()) {
      auto n = io.write(*fd, rest.data(), rest.size());
      if (n && *n == 0) n = err(std::make_error_code(std::errc::io_error));
      if (!n) {
        if (n.error() == std::errc::interrupted) continue;
        io.close(*fd);
        out.failure = AttemptOutcome::retry(disk_failure("写入文件失败：" + n.error().message(), n.error()));
        return out;
      }
      rest.remove_prefix(*n);
    }
    io.close(*fd);
    out.move_error = atomic_fs::rename_with_retry(part, item.path, token);
    if (out.move_error) {
      atomic_fs::remove_with_retry(part);
      return out;
    }
    out.moved = true;
    out.ms = ms_since(t0);
    record_hash(run, net, item, body.size());
    return out;
  };
  auto w = co_await run.blocking(std::move(blocking_fn4));
  if (w.failure) co_return *w.failure;
  if (!w.moved) co_return move_failure(w.move_error);
  if (net) net->record_disk_write(w.ms, w.length);
  co_return AttemptOutcome::completed(0);
}

}  // namespace launcher_core::net::download
