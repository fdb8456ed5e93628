/*
 * Runs a started game from its first output to its final state. One reader thread per output
 * stream pushes texts into a shared queue, and the cancel callbacks set flags in the same queue.
 * The thread that calls follow() is the single consumer: it converts texts to log lines, feeds
 * them to the state tracker and calls the event handler. It leaves its loop either when both
 * streams have ended and the queue is drained, after which it waits for the process, or when the
 * launcher leaves first. start_launch_stage must have returned a game before follow_launch_stage
 * can be called; run_launch_stage chains the two.
 */
#include "core/launch/running.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "base/log.h"
#include "core/launch/pipe.h"
#include "base/thread_start.h"

namespace launcher_core::launch {

namespace proc = launcher_platform::process;
using session::GameKind;
using session::GameState;

namespace {

constexpr std::string_view kRunningTarget = "launcher_app_lib::game";

// The texts of both streams in arrival order (each with its stream: 0 output, 1 errors), the
// stop request and the launcher's leaving.
struct OutputQueue {
  std::mutex mutex;  // guards: texts, open_readers, stop, leave
  std::condition_variable changed;
  std::deque<std::pair<int, std::string>> texts;
  // Counts streams that may still deliver text. Zero together with an empty queue means that no
  // more output can come.
  int open_readers = 0;
  bool stop = false;
  bool leave = false;
};

Result<GameState, LaunchError> follow(StartedGame& game, const jobs::CancelToken& stop, const std::string& token,
                                      const SessionEventHandler& on_event, const jobs::CancelToken& leave) {
  // Shared ownership, because the reader threads and the cancel callbacks each capture the queue,
  // and detached readers go on using it after this function has returned.
  auto queue = std::make_shared<OutputQueue>();
  std::vector<std::thread> readers;
  const int fds[2] = {game.child.take_stdout(), game.child.take_stderr()};
  for (int stream = 0; stream < 2; ++stream) {
    const int fd = fds[stream];
    if (fd < 0) continue;
    {
      std::lock_guard lock(queue->mutex);
      // Counted before the thread starts. If the thread did this itself, the loop below could see
      // zero readers and finish before the first line arrived.
      ++queue->open_readers;
    }
    auto reader = start_thread("game-output", [queue, fd, stream] {
      proc::read_lines(fd, [&](std::string_view line) {
        std::lock_guard lock(queue->mutex);
        queue->texts.emplace_back(stream, std::string(line));
        queue->changed.notify_one();
      });
      std::lock_guard lock(queue->mutex);
      // Comes after the last text has been queued, so a consumer that sees the count drop also
      // sees all texts of this stream.
      --queue->open_readers;
      queue->changed.notify_one();
    });
    if (reader) {
      readers.push_back(std::move(reader).value());
      continue;
    }
    // No thread to read it: the stream is closed unread (the game's writes to it fail, it goes on).
    ::close(fd);
    std::lock_guard lock(queue->mutex);
    --queue->open_readers;
  }
  const uint64_t stop_callback = stop.on_cancel([queue] {
    std::lock_guard lock(queue->mutex);
    queue->stop = true;
    queue->changed.notify_one();
  });
  const uint64_t leave_callback = leave.on_cancel([queue] {
    std::lock_guard lock(queue->mutex);
    queue->leave = true;
    queue->changed.notify_one();
  });

  // One conversion per stream: a line of the error stream that arrives in the middle of a
  // multi-line event of the output stream must not become part of that event.
  log::OutputLines output_conversion(token);
  log::OutputLines error_conversion(token);
  session::StateTracker tracker;
  bool stop_requested = false;
  bool left = false;
  auto publish = [&](log::LogLine line) {
    // The tracker reads the message before the line is moved into its event. The handler gets the
    // line first and then the state change it caused.
    auto changed = tracker.observe(line.message);
    on_event(SessionEvent{SessionEvent::Kind::Line, 0, {}, std::move(line)});
    if (changed) {
      launcher_core::log::info(kRunningTarget, "游戏状态变化", {{"state", std::string(session::state_label(changed->kind))}});
      on_event(SessionEvent{SessionEvent::Kind::State, 0, *changed, {}});
    }
  };
  std::deque<std::pair<int, std::string>> batch;
  for (;;) {
    bool stop_now = false;
    {
      std::unique_lock lock(queue->mutex);
      // queue->stop stays true once set, so it is tested together with stop_requested; otherwise
      // the wait would return at once on every round after a stop and spin. Once a stop has been
      // handled, a leave no longer wakes the loop either, and the game is followed to its end.
      queue->changed.wait(lock, [&] {
        return !queue->texts.empty() || queue->open_readers == 0 || (queue->stop && !stop_requested) ||
               (queue->leave && !stop_requested);
      });
      // A stop asked before the leaving still ends the game; otherwise the game goes on alone.
      if (queue->leave && !stop_requested && !queue->stop) {
        left = true;
        break;
      }
      stop_now = queue->stop && !stop_requested;
      // batch is empty here, so the swap takes all waiting texts and leaves an empty queue.
      // Conversion and the event handler then run without the lock, and a slow handler does not
      // block the readers.
      batch.swap(queue->texts);
      // Texts taken in this round are published before the loop can end. A pending stop also keeps
      // it going, since a game may close its output and still run: without that test the kill
      // would be skipped.
      if (batch.empty() && queue->open_readers == 0 && !stop_now) break;
    }
    if (stop_now) {
      stop_requested = true;
      launcher_core::log::info(kRunningTarget, "用户要求结束游戏", {{"pid", std::to_string(game.child.pid())}});
      // A failed kill is only logged. The loop keeps reading until the streams close, and the end
      // still counts as requested by the user.
      if (auto killed = game.child.kill(); !killed) {
        launcher_core::log::warn(kRunningTarget, "结束游戏进程失败", {{"error", killed.error().to_string()}});
      }
    }
    for (auto& [stream, text] : batch) {
      for (auto& line : (stream == 0 ? output_conversion : error_conversion).convert(text)) publish(std::move(line));
    }
    batch.clear();
  }
  // Each conversion may still hold an unfinished multi-line event. Its lines go through publish as
  // well, so a crash notice in the very last output reaches the tracker before tracker.finish()
  // decides.
  for (auto* conversion : {&output_conversion, &error_conversion}) {
    for (auto& line : conversion->finish()) publish(std::move(line));
  }
  stop.remove_callback(stop_callback);
  leave.remove_callback(leave_callback);
  if (left) {
    // The readers hold their own share of the queue and end when the game closes its output.
    for (auto& t : readers) t.detach();
    launcher_core::log::info(kRunningTarget, "启动器退出，游戏继续运行", {{"pid", std::to_string(game.child.pid())}});
    game.child.detach();
    return tracker.state();
  }
  // The loop ended with no open readers, so these threads have nothing left to read and the joins
  // return promptly.
  for (auto& t : readers) t.join();

  // Awaited only after the output has been drained: a game blocked on a full pipe could not exit.
  auto status = game.child.wait();
  if (!status) return err(process_error(status.error().to_string()));
  // A death by signal follows the shell convention: SIGKILL, number 9, becomes 137. With neither a
  // code nor a signal the result is -1.
  const int32_t code = status->code ? *status->code : (status->signal ? 128 + *status->signal : -1);
  // After a stop the code comes from the kill, so the tracker must know about the request to call
  // it an exit and not a crash.
  GameState final_state = tracker.finish(code, stop_requested);
  launcher_core::log::info(kRunningTarget, "游戏进程已结束",
            {{"code", std::to_string(code)}, {"state", std::string(session::state_label(final_state.kind))}});
  on_event(SessionEvent{SessionEvent::Kind::State, 0, final_state, {}});
  return final_state;
}

}  // namespace

Result<StageStart, LaunchError> start_launch_stage(const PreparedLaunch& prepared, const jobs::CancelToken& stop,
                                                   const Clock& clock, char class_path_separator,
                                                   const SessionEventHandler& on_event) {
  StageStart out;
  {
    auto started = start_game_process(prepared, stop, clock, class_path_separator);
    if (!started) return err(std::move(started).error());
    out.game.emplace(std::move(started).value());
  }
  StartedGame& game = *out.game;
  auto written = write_launch_frame(game, stop);
  if (!written) {
    // A stop during the write is a normal end: the caller gets a result without a game, and the
    // handler gets the ended state but no Started event. Any other write failure is returned as an
    // error, with no event sent from here.
    if (written.error().stopped) {
      out.game.reset();
      on_event(SessionEvent{SessionEvent::Kind::State, 0, out.ended, {}});
      return out;
    }
    return err(process_error(written.error().error));
  }
  launcher_core::log::info(kRunningTarget, "游戏进程已启动",
            {{"pid", std::to_string(game.child.pid())}, {"java", prepared.java.string()}});
  on_event(SessionEvent{SessionEvent::Kind::Started, game.child.pid(), {}, {}});
  on_event(SessionEvent{SessionEvent::Kind::State, 0, GameState::of(GameKind::Starting), {}});
  return out;
}

Result<GameState, LaunchError> follow_launch_stage(StartedGame& game, const jobs::CancelToken& stop,
                                                   const std::string& access_token,
                                                   const SessionEventHandler& on_event,
                                                   const jobs::CancelToken& leave) {
  // Both a final state and an error lead to the removal of the folder; only a result that is still
  // running keeps it.
  auto result = follow(game, stop, access_token, on_event, leave);
  // A game that goes on alone may not have read its class yet: its folder stays.
  if (result && result->running()) game.folder.keep();
  else game.folder.remove();
  return result;
}

Result<GameState, LaunchError> run_launch_stage(const PreparedLaunch& prepared, const jobs::CancelToken& stop,
                                                const Clock& clock, char class_path_separator,
                                                const SessionEventHandler& on_event) {
  auto started = start_launch_stage(prepared, stop, clock, class_path_separator, on_event);
  if (!started) return err(std::move(started).error());
  // The ended state was already sent as an event by the first part, so it is only returned here.
  if (!started->game) return started->ended;
  // The fresh leave token is cancelled by nobody, so this variant follows the game until it ends.
  return follow_launch_stage(*started->game, stop, prepared.authorization.access_token, on_event, jobs::CancelToken());
}

}  // namespace launcher_core::launch
