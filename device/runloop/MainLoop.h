#pragma once
// The main run loop: posted calls, delayed calls and timers, all run on the thread that runs the loop.
// Stands in for the phone's main run loop. Made on an io_context; by default its clock is the steady
// clock and `run` waits for the next due timer; with a virtual clock time stands still until a test
// moves it with `advance`, which fires the timers that fall due on the way, in order.
// A presenter that draws only when something may have changed asks to be called after the next
// callback (callAfterActivity) and can watch a descriptor of its own (DescriptorWatch).
// Threads: `post`, `addTimer`, `Timer::invalidate` and `stop` may be called from any thread; every
// callback runs on the thread inside run/runOne/poll/advance (the main thread). m_mutex guards the
// timer queue and the virtual time; the activity fields are the loop thread's.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace farview::device {

class MainLoop;

// One timer of a main loop. Invalidation is final: once `invalidate` returns, the callback is never
// called again, also when a firing was already due or queued.
class Timer {
 public:
  void invalidate();
  bool isValid() const;

 private:
  friend class MainLoop;
  struct State;
  explicit Timer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
  std::shared_ptr<State> m_state;
};

// Watches a descriptor that someone else owns (it is never closed here) for input, on a loop.
// Loop thread only.
class DescriptorWatch {
 public:
  ~DescriptorWatch();
  DescriptorWatch(const DescriptorWatch&) = delete;
  DescriptorWatch& operator=(const DescriptorWatch&) = delete;
  // Calls `ready` once on the loop thread when the descriptor has input to read (or failed), counted
  // as a callback of the loop. Replaces a call not yet made.
  void whenReadable(std::function<void()> ready);
  // No call from now on.
  void cancel();

 private:
  friend class MainLoop;
  struct State;
  explicit DescriptorWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

class MainLoop {
 public:
  using Clock = std::chrono::steady_clock;
  enum class ClockMode { Real, Virtual };

  explicit MainLoop(ClockMode mode = ClockMode::Real);
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // The process's main loop (real clock), made on first use.
  static MainLoop& main();

  // Runs `call` on the loop thread, after the calls posted before it; never inside `post` itself.
  void post(std::function<void()> call);
  // Runs `call` once after `delay` (a delay of 0 still waits for the loop).
  std::shared_ptr<Timer> postDelayed(Clock::duration delay, std::function<void()> call);
  // Fires `fire` after `interval` and, when `repeats`, every `interval` after that, until invalidated.
  // An interval below 0.1 ms is taken as 0.1 ms. A repeating timer that fell behind skips the missed
  // firings.
  std::shared_ptr<Timer> addTimer(Clock::duration interval, bool repeats, std::function<void()> fire);
  std::shared_ptr<Timer> addTimer(double seconds, bool repeats, std::function<void()> fire);

  // Runs until `stop`. Returns at once when stop was called before (the call clears that).
  void run();
  // Runs callbacks until `done` returns true (checked after every callback and at least every 10 ms)
  // or `limit` of real time passes; true when `done` became true.
  bool runUntil(const std::function<bool()>& done, Clock::duration limit);
  // The same for a condition that only the loop's own callbacks change: asked after every callback and
  // nothing else, so that between callbacks the thread sleeps (it wakes for nothing of its own).
  bool runAsleepUntil(const std::function<bool()>& done, Clock::duration limit);
  // Runs callbacks for `span` of real time, sleeping between them.
  void runFor(Clock::duration span);
  // Runs every callback that is ready now, without waiting (with the real clock this includes due timers).
  void poll();
  // Makes `run` return; may be called from any thread.
  void stop();

  // Calls `call` once, right after the next callback that starts after this call (a posted call, a
  // timer's firing, a watched descriptor's input) or when the loop is next entered (run, runUntil,
  // poll, advance: what ran in between may have changed anything): the first moment at which something
  // may have changed since. Replaces a call not yet made; an empty `call` cancels it. Loop thread only.
  void callAfterActivity(std::function<void()> call);
  // Watches `descriptor` (not owned) for input on this loop.
  std::unique_ptr<DescriptorWatch> watchDescriptor(int descriptor);

  // The loop's time: the steady clock, or the virtual time.
  Clock::time_point now() const;
  // Wall-clock seconds since 1970: the system clock, or with a virtual clock the system clock at the
  // loop's creation plus the virtual time that passed since.
  double wallClockSeconds() const;

  // Moves a valid timer's next firing to `fromNow` after the loop's current time; a repeating timer goes
  // on every interval from there. Does nothing for an invalid timer. Any thread.
  void setNextFiring(const std::shared_ptr<Timer>& timer, Clock::duration fromNow);
  void setNextFiring(const std::shared_ptr<Timer>& timer, double secondsFromNow);

  // Whether the caller is the loop's thread: the thread that last entered run, runUntil, poll or
  // advance, or before any of them the thread that made the loop. The process's first loop, its main
  // loop, registers that thread as the main thread (MainThread.h), so that on the main loop's thread
  // this, isMainThread and isUiThread agree; a loop of a helper thread answers for that thread alone.
  bool isLoopThread() const;
  // The loop's time in seconds since its creation (the clock a display link and touches report).
  double secondsSinceCreation() const;

  // Virtual clock only: moves time forward by `delta`, firing on the way every timer that falls due
  // (each at its due time, in due order) and running what the callbacks post. Finally runs what is ready.
  void advance(Clock::duration delta);
  bool isVirtual() const { return m_mode == ClockMode::Virtual; }

 private:
  friend class DescriptorWatch;
  struct Queued {
    Clock::time_point due;
    std::uint64_t order;
    std::shared_ptr<Timer::State> state;
    bool operator<(const Queued& other) const {
      return due != other.due ? due < other.due : order < other.order;
    }
  };
  struct Io;

  void fireDue(Clock::time_point until);
  void enter();
  // A callback starts: its number; when it ends, noteActivity(number).
  std::uint64_t callbackStarts() { return ++m_callbacksStarted; }
  void noteActivity(std::uint64_t callback);
  // Runs `call` as one callback of the loop: counted, and followed by the activity call when it is due.
  template <typename F>
  void runCallback(const F& call) {
    const std::uint64_t callback = callbackStarts();
    call();
    noteActivity(callback);
  }
  // The loop's own housekeeping, which is no activity.
  void postInternal(std::function<void()> call);
  // Runs callbacks until `done` (asked after each callback and each `slice` without one) or `limit`.
  bool runSlices(const std::function<bool()>& done, Clock::duration limit, Clock::duration slice);
  void armWakeup();

  const ClockMode m_mode;
  std::unique_ptr<Io> m_io;
  mutable std::mutex m_mutex;
  std::set<Queued> m_timers;        // guarded by m_mutex
  std::uint64_t m_nextOrder = 0;    // guarded by m_mutex
  Clock::time_point m_virtualNow;   // guarded by m_mutex
  const Clock::time_point m_createdSteady;
  const double m_createdWall;
  std::atomic<std::thread::id> m_loopThread;
  std::uint64_t m_callbacksStarted = 0;        // loop thread
  std::function<void()> m_afterActivity;       // loop thread
  std::uint64_t m_afterActivityArmedAt = 0;    // loop thread: m_callbacksStarted when it was set
};

}  // namespace farview::device
