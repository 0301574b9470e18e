/*
 * Runs posted calls, timers and descriptor waits on one Boost.Asio io_context driven by the loop's
 * thread. Timers sit in a set under a mutex, and the first entry is taken as the earliest due. In
 * real mode, one steady_timer waits for that entry and then fires everything due. In virtual mode,
 * advance moves the clock and fires entries in due order. Posted calls, timer firings and
 * descriptor wakeups all run through runCallback. callAfterActivity keeps one call that
 * noteActivity runs when it is given a callback count later than the count at arming.
 */
#include "device/runloop/MainLoop.h"

// GCC warns that ThreadSanitizer cannot see the fences inside Boost.Asio's handler recycling.
#if defined(__SANITIZE_THREAD__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cmath>

#include "device/Check.h"
#include "device/runloop/MainThread.h"

namespace farview::device {

namespace {
// Every timer interval is raised to at least this, so fireDue's missed-firing division never
// divides by zero.
constexpr MainLoop::Clock::duration kMinimumInterval = std::chrono::microseconds(100);
}

struct Timer::State {
  // Atomic because invalidate writes it and fireDue and setNextFiring read it without holding the
  // loop's mutex.
  std::atomic<bool> valid{true};
  MainLoop::Clock::duration interval{};
  bool repeats = false;
  std::function<void()> fire;  // set at creation, read only on the loop thread
};

void Timer::invalidate() { m_state->valid.store(false); }
bool Timer::isValid() const { return m_state->valid.load(); }

struct MainLoop::Io {
  boost::asio::io_context context{1};
  // Keeps run from returning when the queue is empty, so run returns only after stop.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{context.get_executor()};
  boost::asio::steady_timer wakeup{context};  // real clock only: due at the earliest timer
};

MainLoop::MainLoop(ClockMode mode)
    : m_mode(mode),
      m_io(std::make_unique<Io>()),
      m_virtualNow(Clock::now()),
      m_createdSteady(m_virtualNow),
      m_createdWall(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()),
      m_loopThread(std::this_thread::get_id()) {
  // The process's first loop is its main loop: its thread is the main thread from now on.
  registerMainThread();
}

MainLoop::~MainLoop() {
  // Callbacks still queued are dropped unrun; timers die with their queue.
  m_io->work.reset();
  m_io->context.stop();
}

MainLoop& MainLoop::main() {
  // Built on first use, and its constructor registers the calling thread as the main thread.
  static MainLoop loop;
  return loop;
}

void MainLoop::post(std::function<void()> call) {
  // Posted calls go through runCallback, like timer firings and descriptor wakeups; postInternal's
  // calls, such as armWakeup, do not.
  boost::asio::post(m_io->context, [this, call = std::move(call)] { runCallback(call); });
}

void MainLoop::postInternal(std::function<void()> call) { boost::asio::post(m_io->context, std::move(call)); }

void MainLoop::callAfterActivity(std::function<void()> call) {
  FARVIEW_CHECK(isLoopThread());
  // Only one call is kept: arming again replaces the previous one.
  m_afterActivity = std::move(call);
  // Recording the count here means only callbacks started after arming trigger the call, not the
  // one that armed it.
  m_afterActivityArmedAt = m_callbacksStarted;
}

void MainLoop::noteActivity(std::uint64_t callback) {
  if (!m_afterActivity || callback <= m_afterActivityArmedAt) return;
  // Moved out and cleared before the call, so the call may arm a new one without it being erased
  // afterwards.
  std::function<void()> call = std::move(m_afterActivity);
  m_afterActivity = nullptr;
  call();
}

struct DescriptorWatch::State {
  MainLoop* loop;
  boost::asio::posix::stream_descriptor descriptor;
  // The call waiting for input, shared with the pending wait (which may complete after a cancel).
  std::shared_ptr<std::function<void()>> ready;
  State(MainLoop* l, boost::asio::io_context& context, int fd) : loop(l), descriptor(context, fd) {}
};

DescriptorWatch::DescriptorWatch(std::unique_ptr<State> state) : m_state(std::move(state)) {}

DescriptorWatch::~DescriptorWatch() {
  cancel();
  // The descriptor stays open: it is its owner's.
  m_state->descriptor.release();
}

void DescriptorWatch::cancel() {
  if (!m_state->ready) return;
  *m_state->ready = nullptr;
  m_state->ready.reset();
  boost::system::error_code ignored;
  m_state->descriptor.cancel(ignored);
}

void DescriptorWatch::whenReadable(std::function<void()> ready) {
  cancel();
  // Shared with the wait handler so that cancel or a later whenReadable can empty it.
  auto call = std::make_shared<std::function<void()>>(std::move(ready));
  m_state->ready = call;
  MainLoop* loop = m_state->loop;
  m_state->descriptor.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                                 [loop, call](const boost::system::error_code&) {
                                   if (!*call) return;  // cancelled or replaced
                                   const std::function<void()> run = std::move(*call);
                                   *call = nullptr;
                                   loop->runCallback(run);
                                 });
}

std::unique_ptr<DescriptorWatch> MainLoop::watchDescriptor(int descriptor) {
  return std::unique_ptr<DescriptorWatch>(
      new DescriptorWatch(std::make_unique<DescriptorWatch::State>(this, m_io->context, descriptor)));
}

std::shared_ptr<Timer> MainLoop::postDelayed(Clock::duration delay, std::function<void()> call) {
  return addTimer(delay, false, std::move(call));
}

std::shared_ptr<Timer> MainLoop::addTimer(double seconds, bool repeats, std::function<void()> fire) {
  // Non-positive, NaN, or infinite seconds become 0, which addTimer then raises to the minimum
  // interval. Large values are capped at 1e9 seconds.
  const double clamped = std::isfinite(seconds) && seconds > 0 ? std::min(seconds, 1e9) : 0.0;
  return addTimer(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(clamped)), repeats,
                  std::move(fire));
}

std::shared_ptr<Timer> MainLoop::addTimer(Clock::duration interval, bool repeats, std::function<void()> fire) {
  auto state = std::make_shared<Timer::State>();
  state->interval = std::max(interval, kMinimumInterval);
  state->repeats = repeats;
  state->fire = std::move(fire);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point base = m_mode == ClockMode::Virtual ? m_virtualNow : Clock::now();
    m_timers.insert(Queued{base + state->interval, m_nextOrder++, state});
  }
  // The wakeup is re-armed through the context's queue, so the steady_timer is touched only on the
  // loop's thread while the mutex guards the set.
  if (m_mode == ClockMode::Real) postInternal([this] { armWakeup(); });
  return std::shared_ptr<Timer>(new Timer(state));
}

void MainLoop::armWakeup() {
  Clock::time_point due;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_timers.empty()) return;
    due = m_timers.begin()->due;
  }
  // expires_at cancels any wait already pending, and that wait's handler sees an error and
  // returns, so only one wakeup chain stays live.
  m_io->wakeup.expires_at(due);
  m_io->wakeup.async_wait([this](const boost::system::error_code& error) {
    if (error) return;  // re-armed or the loop is going away
    fireDue(Clock::now());
    // When the set is empty armWakeup returns, and the next addTimer or setNextFiring arms it
    // again.
    armWakeup();
  });
}

void MainLoop::fireDue(Clock::time_point until) {
  for (;;) {
    std::shared_ptr<Timer::State> state;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_timers.empty() || m_timers.begin()->due > until) return;
      const Queued entry = *m_timers.begin();
      // Entries are taken out under the lock but fired after it is released, so callbacks may add,
      // reschedule or invalidate timers.
      m_timers.erase(m_timers.begin());
      if (!entry.state->valid.load()) continue;
      if (entry.state->repeats) {
        Clock::time_point next = entry.due + entry.state->interval;
        if (next <= until) {  // fell behind: skip the firings that were missed
          // With interval 10 ms, due 100 and until 135: next is 110, missed is 25/10+1 = 3, and
          // next becomes 140. The late firings collapse into this one call.
          const auto missed = (until - next) / entry.state->interval + 1;
          next += missed * entry.state->interval;
        }
        m_timers.insert(Queued{next, m_nextOrder++, entry.state});
      } else {
        // One-shot timers are marked invalid before firing, so inside their own callback isValid
        // is false and setNextFiring ignores them.
        entry.state->valid.store(false);
      }
      state = entry.state;
    }
    runCallback([&state] { state->fire(); });
  }
}

void MainLoop::enter() {
  // Whichever thread enters becomes the thread isLoopThread compares against.
  m_loopThread.store(std::this_thread::get_id());
  // Whatever ran since the loop last ran may have changed something.
  noteActivity(callbackStarts());
}

bool MainLoop::isLoopThread() const { return m_loopThread.load() == std::this_thread::get_id(); }

double MainLoop::secondsSinceCreation() const { return std::chrono::duration<double>(now() - m_createdSteady).count(); }

void MainLoop::setNextFiring(const std::shared_ptr<Timer>& timer, double secondsFromNow) {
  const double clamped = std::isfinite(secondsFromNow) && secondsFromNow > 0 ? std::min(secondsFromNow, 1e9) : 0.0;
  setNextFiring(timer, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(clamped)));
}

void MainLoop::setNextFiring(const std::shared_ptr<Timer>& timer, Clock::duration fromNow) {
  if (timer == nullptr || !timer->isValid()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Linear search: the set is ordered by due time, not by timer.
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
      if (it->state == timer->m_state) {
        m_timers.erase(it);
        break;
      }
    }
    // Checked again under the lock, since invalidate may have cleared it after the check above.
    if (!timer->m_state->valid.load()) return;
    const Clock::time_point base = m_mode == ClockMode::Virtual ? m_virtualNow : Clock::now();
    // A negative delay means due at once. A repeating timer then continues at its interval from
    // this new due time.
    m_timers.insert(Queued{base + std::max(fromNow, Clock::duration::zero()), m_nextOrder++, timer->m_state});
  }
  if (m_mode == ClockMode::Real) postInternal([this] { armWakeup(); });
}

void MainLoop::run() {
  enter();
  m_io->context.run();
  // restart lets a later run, poll or runSlices use the context after stop.
  m_io->context.restart();
}

bool MainLoop::runUntil(const std::function<bool()>& done, Clock::duration limit) {
  // Short slices, so that a condition that changes outside the loop is noticed too.
  return runSlices(done, limit, std::chrono::milliseconds(10));
}

bool MainLoop::runAsleepUntil(const std::function<bool()>& done, Clock::duration limit) {
  return runSlices(done, limit, limit);
}

void MainLoop::runFor(Clock::duration span) {
  runSlices([] { return false; }, span, span);
}

bool MainLoop::runSlices(const std::function<bool()>& done, Clock::duration limit, Clock::duration slice) {
  enter();
  // The deadline is on the real clock in both modes.
  const Clock::time_point deadline = Clock::now() + limit;
  while (!done()) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    // run_one_for returns after at most one handler, so done is tested after each one.
    // runAsleepUntil and runFor pass the whole limit as the slice, so they wake only for a handler
    // or the deadline.
    m_io->context.run_one_for(std::min<Clock::duration>(deadline - now, slice));
    // A stop during a slice is undone, so the remaining slices still run handlers.
    if (m_io->context.stopped()) m_io->context.restart();
  }
  return true;
}

void MainLoop::poll() {
  enter();
  m_io->context.poll();
  if (m_io->context.stopped()) m_io->context.restart();
}

void MainLoop::stop() { m_io->context.stop(); }

MainLoop::Clock::time_point MainLoop::now() const {
  if (m_mode == ClockMode::Real) return Clock::now();
  // Virtual time is read under the mutex because advance and the timer calls read it under the
  // same lock.
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_virtualNow;
}

double MainLoop::wallClockSeconds() const {
  if (m_mode == ClockMode::Real) {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
  // Virtual wall time is the creation wall time plus elapsed virtual time, so it moves only with
  // advance.
  return m_createdWall + std::chrono::duration<double>(now() - m_createdSteady).count();
}

void MainLoop::advance(Clock::duration delta) {
  FARVIEW_CHECK(m_mode == ClockMode::Virtual);
  FARVIEW_CHECK(delta.count() >= 0);
  // Handlers already queued run before time moves.
  poll();
  Clock::time_point target;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    target = m_virtualNow + delta;
  }
  for (;;) {
    Clock::time_point due;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_timers.empty() || m_timers.begin()->due > target) {
        m_virtualNow = target;
        break;
      }
      due = m_timers.begin()->due;
      // Time jumps to each due entry in turn, never backwards. With timers at +5 and +15 ms and
      // advance(20 ms), now becomes 5 and that timer fires, then 15 and that one fires, then 20.
      m_virtualNow = std::max(m_virtualNow, due);
    }
    fireDue(due);
    // Runs what the fired callbacks posted while the clock still reads that due time, and picks up
    // timers they scheduled within the step on the next round.
    poll();
  }
  poll();
}

}  // namespace farview::device
