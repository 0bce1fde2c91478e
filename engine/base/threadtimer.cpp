#include "engine/base/threadtimer.h"

#include <chrono>
#include <utility>

namespace tolvan {

TTimerThread::TTimerThread(TThreadTimer& timer, uint32_t interval)
    : State_(std::make_shared<TState>()),
      Thread_(&TTimerThread::Execute, State_, &timer, interval) {}

TTimerThread::~TTimerThread() {
  Cancel();
  if (Thread_.joinable()) {
    if (IsCurrentThread())
      Thread_.detach();
    else
      Thread_.join();
  }
}

void TTimerThread::Cancel() {
  {
    std::lock_guard lock(State_->Mutex);
    State_->Cancelled = true;
  }
  State_->Wake.notify_all();
}

bool TTimerThread::IsCurrentThread() const {
  return Thread_.get_id() == std::this_thread::get_id();
}

bool TTimerThread::Finished() const {
  std::lock_guard lock(State_->Mutex);
  return State_->Finished;
}

void TTimerThread::Execute(std::shared_ptr<TState> state, TThreadTimer* timer, uint32_t interval) {
  std::unique_lock lock(state->Mutex);
  while (!state->Wake.wait_for(lock, std::chrono::milliseconds(interval),
                               [&] { return state->Cancelled; })) {
    // Time-out: fire without holding the wait lock, so that the event may
    // change or free the timer.
    lock.unlock();
    timer->Timer();
    lock.lock();
  }
  state->Finished = true;
}

TThreadTimer::~TThreadTimer() {
  std::unique_ptr<TTimerThread> current;
  std::vector<std::unique_ptr<TTimerThread>> retired;
  {
    std::lock_guard lock(Mutex_);
    Enabled_ = false;
    Destroying_ = true;
    current = std::move(Thread_);
    retired = std::move(Retired_);
  }
  // Joined outside the lock: a running event may still call Timer().
  current.reset();
  retired.clear();
}

uint32_t TThreadTimer::Interval() const {
  std::lock_guard lock(Mutex_);
  return Interval_;
}

bool TThreadTimer::Enabled() const {
  std::lock_guard lock(Mutex_);
  return Enabled_;
}

bool TThreadTimer::HasThread() const {
  std::lock_guard lock(Mutex_);
  return Thread_ != nullptr;
}

void TThreadTimer::SetInterval(uint32_t milliseconds) {
  std::lock_guard lock(Mutex_);
  if (milliseconds == Interval_) return;
  Interval_ = milliseconds;
  UpdateTimer();
}

void TThreadTimer::SetEnabled(bool enabled) {
  std::lock_guard lock(Mutex_);
  if (enabled == Enabled_) return;
  Enabled_ = enabled;
  UpdateTimer();
}

void TThreadTimer::SetOnTimer(TTimerEvent event) {
  std::lock_guard lock(Mutex_);
  OnTimer_ = std::move(event);
  UpdateTimer();
}

void TThreadTimer::Timer() {
  TTimerEvent event;
  {
    std::lock_guard lock(Mutex_);
    event = OnTimer_;
  }
  if (event) event(*this);
}

void TThreadTimer::UpdateTimer() {
  if (Thread_) {
    Thread_->Cancel();
    Retired_.push_back(std::move(Thread_));
  }
  // Workers that have ended are joined at once; they no longer need the lock.
  std::erase_if(Retired_, [](const std::unique_ptr<TTimerThread>& worker) {
    return worker->Finished() && !worker->IsCurrentThread();
  });
  // An event still running while the timer is destroyed may re-enable it; no
  // worker may start then, since none would be joined before the members go.
  if (Interval_ != 0 && Enabled_ && OnTimer_ && !Destroying_)
    Thread_ = std::make_unique<TTimerThread>(*this, Interval_);
}

}  // namespace tolvan
