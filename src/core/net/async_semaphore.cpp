/*
 * Hands out counted permits without blocking a thread: what cannot be granted at once is queued
 * with its callback. `release` and `withdraw` serve the queue from its head for as long as the
 * free permits suffice, and `close` empties it with refusals. State changes under the mutex, while
 * callbacks run after it is unlocked.
 */
#include "core/net/async_semaphore.h"

#include <utility>
#include <vector>

namespace launcher_core::net {

std::shared_ptr<AsyncSemaphore> AsyncSemaphore::create(size_t permits) {
  return std::shared_ptr<AsyncSemaphore>(new AsyncSemaphore(permits));
}

// Fails while anyone waits, even with enough permits free, so a newcomer cannot overtake the
// queue.
bool AsyncSemaphore::try_acquire(size_t n) {
  std::lock_guard lock(mutex_);
  if (closed_ || !waiters_.empty() || available_ < n) return false;
  available_ -= n;
  return true;
}

// Returns 0 when the callback already ran inside this call. Tickets start at 1, so withdrawing 0
// removes nothing.
uint64_t AsyncSemaphore::acquire_async(size_t n, std::function<void(bool)> granted) {
  bool now = false, refused = false;
  uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      refused = true;
    } else if (waiters_.empty() && available_ >= n) {
      available_ -= n;
      now = true;
    } else {
      ticket = next_ticket_++;
      // The callback is moved only on this path; the two others still need it below.
      waiters_.push_back({ticket, n, std::move(granted)});
    }
  }
  // Called without the lock, because the mutex is not recursive and a callback may use this
  // semaphore again.
  if (refused) granted(false);
  else if (now) granted(true);
  return ticket;
}

bool AsyncSemaphore::withdraw(uint64_t ticket) {
  std::vector<std::function<void(bool)>> serve;
  bool removed = false;
  {
    std::lock_guard lock(mutex_);
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
      if (it->ticket == ticket) {
        waiters_.erase(it);
        removed = true;
        break;
      }
    }
    // A withdrawn head may have been holding back smaller waits behind it.
    while (removed && !waiters_.empty() && available_ >= waiters_.front().n) {
      available_ -= waiters_.front().n;
      serve.push_back(std::move(waiters_.front().granted));
      waiters_.pop_front();
    }
  }
  for (auto& g : serve) g(true);
  return removed;
}

// Only the head is tested. With 2 permits free, a head wanting 3 and a second waiter wanting 1,
// both wait; releasing 1 serves the head and leaves 0, so the second waits on.
void AsyncSemaphore::release(size_t n) {
  std::vector<std::function<void(bool)>> serve;
  {
    std::lock_guard lock(mutex_);
    available_ += n;
    while (!closed_ && !waiters_.empty() && available_ >= waiters_.front().n) {
      available_ -= waiters_.front().n;
      serve.push_back(std::move(waiters_.front().granted));
      waiters_.pop_front();
    }
  }
  for (auto& g : serve) g(true);
}

void AsyncSemaphore::close() {
  std::deque<Waiter> refused;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the swap, so no waiter can join the queue after it was emptied.
    closed_ = true;
    refused.swap(waiters_);
  }
  for (auto& w : refused) w.granted(false);
}

size_t AsyncSemaphore::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

}  // namespace launcher_core::net
