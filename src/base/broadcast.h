// A bounded broadcast channel: every receiver sees, in publication order, every value published
// after it subscribed. The channel keeps the `capacity` most recent values; a receiver that falls
// further behind is told how many it lost on its next receive and continues with the oldest value
// still kept. Publishing never waits. When every sender is gone and a receiver has taken all kept
// values, it is told the channel is closed.
//
//   auto [tx, rx] = BroadcastChannel<Snapshot>::make(256);  // or tx.subscribe() for more receivers
//   tx.publish(s);
//   rx.try_recv();   // value / lagged{n} / empty / closed
//
// A receiver can register a notifier that is called (outside the channel's lock, on the
// publishing thread) after each publish (with false) and on close (with true), so a consumer can
// be woken without polling.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace launcher_core {

struct Lagged {
  uint64_t skipped = 0;
};
struct ChannelEmpty {};
struct ChannelClosed {};

template <class T>
class BroadcastChannel {
  struct State {
    std::mutex mutex;  // guards: every field of the state
    size_t capacity = 256;
    std::deque<T> ring;
    uint64_t next_seq = 0;  // sequence number of the next value published
    size_t senders = 0;
    uint64_t next_receiver_id = 0;
    std::map<uint64_t, std::shared_ptr<std::function<void(bool)>>> notifiers;

    uint64_t oldest_seq() const { return next_seq - ring.size(); }
    void notify_all(std::unique_lock<std::mutex>& lock, bool closed) {
      std::vector<std::shared_ptr<std::function<void(bool)>>> fns;
      for (auto& [id, fn] : notifiers)
        if (fn && *fn) fns.push_back(fn);
      lock.unlock();
      for (auto& fn : fns) (*fn)(closed);
    }
  };

 public:
  using RecvResult = std::variant<T, Lagged, ChannelEmpty, ChannelClosed>;

  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&& o) noexcept { *this = std::move(o); }
    Receiver& operator=(Receiver&& o) noexcept {
      if (this != &o) {
        release();
        state_ = std::move(o.state_);
        id_ = o.id_;
        pos_ = o.pos_;
      }
      return *this;
    }
    ~Receiver() { release(); }

    RecvResult try_recv() {
      std::lock_guard lock(state_->mutex);
      const uint64_t oldest = state_->oldest_seq();
      if (pos_ < oldest) {
        Lagged lag{oldest - pos_};
        pos_ = oldest;
        return lag;
      }
      if (pos_ < state_->next_seq) {
        T value = state_->ring[static_cast<size_t>(pos_ - oldest)];
        ++pos_;
        return value;
      }
      if (state_->senders == 0) return ChannelClosed{};
      return ChannelEmpty{};
    }

    // Called after every publish (false) and on close (true); an empty function removes it.
    void set_notify(std::function<void(bool closed)> fn) {
      std::lock_guard lock(state_->mutex);
      state_->notifiers[id_] = std::make_shared<std::function<void(bool)>>(std::move(fn));
    }

   private:
    friend class BroadcastChannel;
    void release() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->notifiers.erase(id_);
    }
    std::shared_ptr<State> state_;
    uint64_t id_ = 0;
    uint64_t pos_ = 0;
  };

  class Sender {
   public:
    Sender() = default;
    Sender(const Sender& o) : state_(o.state_) { retain(); }
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    Sender& operator=(Sender o) noexcept {
      std::swap(state_, o.state_);
      return *this;
    }
    ~Sender() { drop(); }

    // Publishes a value to every current receiver; never waits.
    void publish(T value) {
      std::unique_lock lock(state_->mutex);
      state_->ring.push_back(std::move(value));
      ++state_->next_seq;
      if (state_->ring.size() > state_->capacity) state_->ring.pop_front();
      state_->notify_all(lock, false);
    }

    // A new receiver that sees every value published from now on.
    Receiver subscribe() const {
      std::lock_guard lock(state_->mutex);
      Receiver r;
      r.state_ = state_;
      r.id_ = state_->next_receiver_id++;
      r.pos_ = state_->next_seq;
      return r;
    }

   private:
    friend class BroadcastChannel;
    void retain() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
    void drop() {
      if (!state_) return;
      std::unique_lock lock(state_->mutex);
      if (--state_->senders == 0) {
        state_->notify_all(lock, true);
      } else {
        lock.unlock();
      }
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  // A sender and one receiver of a new channel keeping `capacity` values.
  static std::pair<Sender, Receiver> make(size_t capacity = 256) {
    auto state = std::make_shared<State>();
    state->capacity = capacity == 0 ? 1 : capacity;
    Sender tx;
    tx.state_ = state;
    state->senders = 1;
    Receiver rx = tx.subscribe();
    return {std::move(tx), std::move(rx)};
  }
};

}  // namespace launcher_core
