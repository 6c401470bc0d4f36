/*
 * Implements the two kinds of dispatch queue behind DispatchQueue: a main queue drained by the
 * bound main thread when the MainRunLoop functions run it, and serial queues that each drain on a
 * private thread. Both keep a FIFO of ready blocks and an ordered map of timers that move into the
 * FIFO once due. The main queue measures deadlines on its own nanosecond clock, which can be
 * frozen and stepped by hand; serial queues use the steady clock. A thread-local marker records
 * which queue is running a block, and isCurrent reads it so sync can run inline. The saturating
 * helpers keep huge, negative or NaN spans from overflowing.
 */
#include "Dispatch/Dispatch.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using SteadyClock = std::chrono::steady_clock;

// What identifies the queue whose block runs on this thread: the main queue itself, or a
// serial queue's state (which outlives the queue while its thread drains).
thread_local const void* currentQueue = nullptr;

// Sets the thread's current-queue marker for its lifetime and puts the earlier value back on exit,
// so a block that drains another queue inline (a nested runUntilIdle, say) leaves the outer marker
// intact.
struct CurrentQueueScope {
    explicit CurrentQueueScope(const void* queue) : previous(currentQueue) { currentQueue = queue; }
    ~CurrentQueueScope() { currentQueue = previous; }
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;
    const void* previous;
};

// The main clock counts whole nanoseconds, so that many small manual steps add up exactly.
using Nanos = std::int64_t;
// Negative or NaN seconds become 0 and huge ones the largest count; for example, 1.5 becomes
// 1500000000.
Nanos toNanos(double seconds) {
    return saturatingNanoseconds(seconds);
}

// Timers keyed by (deadline, order of scheduling), so equal deadlines keep their order.
using TimerKey = std::pair<Nanos, std::uint64_t>;

// All state sits under mutex_. Blocks run only from the run-loop methods on the bound main thread;
// posting from any thread just queues the block and wakes a waiter.
class MainQueue final : public DispatchQueue {
  public:
    // The constructing thread counts as the main thread until bindToCurrentThread picks another,
    // and origin_ makes the real clock read about 0 at construction.
    MainQueue() : DispatchQueue("com.apple.main-thread"), origin_(SteadyClock::now()) {
        mainThread_ = std::this_thread::get_id();
    }

    void async(DispatchWork work) override {
        {
            std::lock_guard lock(mutex_);
            ready_.push_back(std::move(work));
        }
        wake_.notify_all();
    }

    void asyncAfter(DispatchTime deadline, DispatchWork work) override {
        {
            std::lock_guard lock(mutex_);
            // The deadline is absolute on this queue's clock; a past or negative one is due at the
            // next runOne.
            timers_.emplace(TimerKey{toNanos(deadline.seconds), nextTimer_++}, std::move(work));
        }
        wake_.notify_all();
    }

    bool isCurrent() const override {
        // True on the bound main thread even outside a block, and also inside any block this queue
        // runs.
        return currentQueue == this || std::this_thread::get_id() == mainThread();
    }

    std::thread::id mainThread() const {
        std::lock_guard lock(mutex_);
        return mainThread_;
    }

    void bindToCurrentThread() {
        std::lock_guard lock(mutex_);
        mainThread_ = std::this_thread::get_id();
    }

    double now() const {
        std::lock_guard lock(mutex_);
        return static_cast<double>(nowLocked()) / 1e9;
    }

    // Switching on freezes time at the current real reading; switching off moves origin_ so the
    // real clock carries on from the manual value instead of jumping. Example: manual at 5 s,
    // advance(3) gives 8 s; turning manual off sets origin_ to now minus 8 s, so now() still reads
    // 8 s.
    void useManualClock(bool manual) {
        std::lock_guard lock(mutex_);
        if (manual && !manual_) {
            manualNow_ = realNow();
        } else if (!manual && manual_) {
            origin_ = SteadyClock::now() - std::chrono::nanoseconds(manualNow_);
        }
        manual_ = manual;
    }

    bool manual() const {
        std::lock_guard lock(mutex_);
        return manual_;
    }

    std::size_t runUntilIdle() {
        checkMainThread();
        std::size_t ran = 0;
        while (runOne()) {
            ++ran;
        }
        return ran;
    }

    // The condition is checked only after each drain, so ready work runs first even when it
    // already holds; timeoutSeconds is real time even on the manual clock.
    bool runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
        checkMainThread();
        const auto giveUp = steadyDeadline(timeoutSeconds);
        for (;;) {
            runUntilIdle();
            if (condition()) {
                return true;
            }
            if (SteadyClock::now() >= giveUp) {
                return false;
            }
            waitForWork(giveUp);
        }
    }

    // On the real clock this just runs the loop for that much real time. On the manual clock it
    // steps time to each due timer in turn. Example: at 0 with timers at 0.3 and 0.7, advance(1.0)
    // moves to 0.3 and runs that timer, then to 0.7, then sets 1.0; a timer that the first block
    // queues for 0.5 also fires before 0.7.
    void advance(double seconds) {
        checkMainThread();
        if (!manual()) {
            runUntil([] { return false; }, seconds);
            return;
        }
        Nanos target = 0;
        {
            std::lock_guard lock(mutex_);
            target = saturatingAdd(manualNow_, toNanos(seconds));
        }
        for (;;) {
            runUntilIdle();
            std::lock_guard lock(mutex_);
            if (timers_.empty() || timers_.begin()->first.first > target) {
                manualNow_ = target;
                break;
            }
            // max keeps the clock from going backwards when another thread has added a timer
            // earlier than now since the drain.
            manualNow_ = std::max(manualNow_, timers_.begin()->first.first);
        }
        // One last drain at the target time picks up work posted after the previous drain.
        runUntilIdle();
    }

    void run() {
        checkMainThread();
        {
            std::lock_guard lock(mutex_);
            // A stop() made before run() starts is discarded here.
            stopRequested_ = false;
        }
        for (;;) {
            runUntilIdle();
            {
                std::lock_guard lock(mutex_);
                if (stopRequested_) {
                    stopRequested_ = false;
                    return;
                }
            }
            // Waits with no deadline of its own, but on the real clock it still wakes for timers,
            // since waitForWork bounds the wait by the first timer.
            waitForWork(SteadyClock::time_point::max());
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopRequested_ = true;
        }
        wake_.notify_all();
    }

    // The timer counter and the clock are left as they are; only the blocks go.
    void dropQueuedWork() {
        std::deque<DispatchWork> ready;
        std::map<TimerKey, DispatchWork> timers;
        {
            std::lock_guard lock(mutex_);
            ready.swap(ready_);
            timers.swap(timers_);
        }
        // The dropped work is destroyed outside the lock: its captures may queue more.
    }

    // Timers that are not yet due are counted along with the ready blocks.
    std::size_t pendingCount() const {
        std::lock_guard lock(mutex_);
        return ready_.size() + timers_.size();
    }

  private:
    Nanos realNow() const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - origin_)
            .count();
    }
    Nanos nowLocked() const { return manual_ ? manualNow_ : realNow(); }

    // Aborts rather than throwing, so draining from another thread ends the process with this
    // message.
    void checkMainThread() const {
        if (std::this_thread::get_id() != mainThread()) {
            std::fputs("MainRunLoop: the main run loop runs only on the main thread\n", stderr);
            std::abort();
        }
    }

    // Runs one block that is ready now; returns false when none is.
    bool runOne() {
        // Every timer due by now is moved behind the ready blocks, in deadline order, before one
        // block is taken. The block runs outside the lock so it may post more work or call these
        // methods.
        DispatchWork work;
        {
            std::lock_guard lock(mutex_);
            const Nanos current = nowLocked();
            while (!timers_.empty() && timers_.begin()->first.first <= current) {
                ready_.push_back(std::move(timers_.begin()->second));
                timers_.erase(timers_.begin());
            }
            if (ready_.empty()) {
                return false;
            }
            work = std::move(ready_.front());
            ready_.pop_front();
        }
        CurrentQueueScope scope(this);
        work();
        return true;
    }

    // On the real clock the wait ends no later than the first timer's due time. On the manual
    // clock timers never become due by waiting, so only giveUp, new work or stop() end it. An
    // overdue timer gives a negative wait, which steadyDeadline turns into now.
    void waitForWork(SteadyClock::time_point giveUp) {
        std::unique_lock lock(mutex_);
        auto until = giveUp;
        if (!manual_ && !timers_.empty()) {
            const Nanos wait = timers_.begin()->first.first - realNow();
            const auto due = steadyDeadline(static_cast<double>(wait) / 1e9);
            until = std::min(until, due);
        }
        // The predicate makes the wait ignore spurious wakeups and return at once if work arrived
        // before the lock was taken.
        const auto hasWork = [&] {
            return !ready_.empty() || stopRequested_ ||
                   (!timers_.empty() && timers_.begin()->first.first <= nowLocked());
        };
        if (until == SteadyClock::time_point::max()) {
            wake_.wait(lock, hasWork);
        } else {
            wake_.wait_until(lock, until, hasWork);
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<DispatchWork> ready_;
    std::map<TimerKey, DispatchWork> timers_;
    std::uint64_t nextTimer_ = 0;
    std::thread::id mainThread_;
    SteadyClock::time_point origin_;
    bool manual_ = false;
    Nanos manualNow_ = 0;
    bool stopRequested_ = false;
};

MainQueue& mainQueue() {
    static MainQueue* queue =
        new MainQueue();  // lives past static destruction: threads may still post
    return *queue;
}

// Each serial queue drains on one thread of its own, so its blocks run one at a time in the order
// they became ready. What that thread shares with the queue lives in State.
class SerialQueue final : public DispatchQueue {
  public:
    explicit SerialQueue(std::string label)
        : DispatchQueue(std::move(label)), state_(std::make_shared<State>()) {
        // The thread owns the state with the queue: when the last owner lets go from inside
        // one of the queue's own blocks, the thread carries on safely after the queue is gone.
        thread_ = std::thread([state = state_] { loop(*state); });
    }

    // Setting stopping ends the loop once the ready blocks have drained; timers not yet due are
    // abandoned. A queue released from inside one of its own blocks cannot join its own thread, so
    // it detaches it.
    ~SerialQueue() override {
        {
            std::lock_guard lock(state_->mutex);
            state_->stopping = true;
        }
        state_->wake.notify_all();
        if (std::this_thread::get_id() == thread_.get_id()) {
            thread_.detach();  // drains what is queued, then ends by itself
        } else {
            thread_.join();
        }
    }

    void async(DispatchWork work) override {
        {
            std::lock_guard lock(state_->mutex);
            state_->ready.push_back(std::move(work));
        }
        state_->wake.notify_all();
    }

    void asyncAfter(DispatchTime deadline, DispatchWork work) override {
        // The deadline is read against the main run loop's clock, which may be manual, and turned
        // into a delay on the steady clock; a past deadline gives 0. Example: with the main clock
        // at 10 s, a deadline of 12.5 s makes a timer 2.5 s of real time from now.
        const double delay = std::max(0.0, deadline.seconds - DispatchTime::now().seconds);
        const auto due = steadyDeadline(delay);
        {
            std::lock_guard lock(state_->mutex);
            state_->timers.emplace(std::make_pair(due, state_->nextTimer++), std::move(work));
        }
        state_->wake.notify_all();
    }

    // Compares against the State rather than the queue, because that is the marker the loop sets.
    bool isCurrent() const override { return currentQueue == state_.get(); }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<DispatchWork> ready;
        std::map<std::pair<SteadyClock::time_point, std::uint64_t>, DispatchWork> timers;
        std::uint64_t nextTimer = 0;
        bool stopping = false;
    };

    // Holds the lock except while a block runs. The stop flag is read only when no block is ready,
    // which lets queued work drain after destruction begins.
    static void loop(State& state) {
        CurrentQueueScope scope(&state);
        std::unique_lock lock(state.mutex);
        for (;;) {
            const auto now = SteadyClock::now();
            while (!state.timers.empty() && state.timers.begin()->first.first <= now) {
                state.ready.push_back(std::move(state.timers.begin()->second));
                state.timers.erase(state.timers.begin());
            }
            if (!state.ready.empty()) {
                DispatchWork work = std::move(state.ready.front());
                state.ready.pop_front();
                lock.unlock();
                work();
                work = nullptr;  // captures go before the lock is taken again
                lock.lock();
                continue;
            }
            if (state.stopping) {
                return;
            }
            if (state.timers.empty()) {
                state.wake.wait(lock);
            } else {
                // Waking early, from a post or spuriously, just loops back and checks the timers
                // again.
                state.wake.wait_until(lock, state.timers.begin()->first.first);
            }
        }
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace

// Always reads the main queue's clock, so serial-queue deadlines are expressed on it too.
DispatchTime DispatchTime::now() {
    return {mainQueue().now()};
}

// Cancellation is checked when the block runs, not when it is queued, so cancelling after posting
// still prevents the work.
void DispatchWorkItem::perform() {
    if (!isCancelled() && work_) {
        work_();
    }
}

DispatchQueue& DispatchQueue::main() {
    return mainQueue();
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

// Running inline on the current queue avoids waiting for a block that could only start after this
// one returns. Otherwise the block refers to the locals below by reference, and the wait keeps
// them alive until the block has signalled. On the main queue from another thread, the call
// returns only once the main loop drains.
void DispatchQueue::sync(DispatchWork work) {
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        work();
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void DispatchQueue::async(const std::shared_ptr<DispatchWorkItem>& item) {
    // The block holds the shared_ptr, so the item lives until the block has run or been dropped.
    async([item] { item->perform(); });
}

void DispatchQueue::asyncAfter(DispatchTime deadline,
                               const std::shared_ptr<DispatchWorkItem>& item) {
    asyncAfter(deadline, [item] { item->perform(); });
}

namespace MainRunLoop {

void bindToCurrentThread() {
    mainQueue().bindToCurrentThread();
}
bool isMainThread() {
    return std::this_thread::get_id() == mainQueue().mainThread();
}
void useManualClock(bool manual) {
    mainQueue().useManualClock(manual);
}
bool usesManualClock() {
    return mainQueue().manual();
}
double now() {
    return mainQueue().now();
}
std::size_t runUntilIdle() {
    return mainQueue().runUntilIdle();
}
bool runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    return mainQueue().runUntil(condition, timeoutSeconds);
}
void advance(double seconds) {
    mainQueue().advance(seconds);
}
void run() {
    mainQueue().run();
}
void stop() {
    mainQueue().stop();
}
void dropQueuedWork() {
    mainQueue().dropQueuedWork();
}
std::size_t pendingCount() {
    return mainQueue().pendingCount();
}

}  // namespace MainRunLoop

// Values at or below 0, and NaN, fail seconds > 0 and give 0. Infinity gives the largest value,
// and anything else rounds to the nearest nanosecond.
std::int64_t saturatingNanoseconds(double seconds) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    if (!(seconds > 0)) {
        return 0;  // NaN too
    }
    const double nanos = seconds * 1e9;
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (nanos >= 9223372036854775808.0) {
        return largest;
    }
    return std::llround(nanos);
}

std::int64_t saturatingAdd(std::int64_t base, std::int64_t nanoseconds) {
    std::int64_t sum = 0;
    // The builtin reports overflow, and the sign of the added value tells which end was crossed;
    // for example, max minus 1 plus 5 gives max.
    if (__builtin_add_overflow(base, nanoseconds, &sum)) {
        return nanoseconds > 0 ? std::numeric_limits<std::int64_t>::max()
                               : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// Works in whole nanoseconds since the clock's epoch, so the addition saturates instead of
// overflowing the time_point; infinite seconds yield the largest nanosecond count.
std::chrono::steady_clock::time_point steadyDeadline(double seconds) {
    const auto now = SteadyClock::now();
    const std::int64_t since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    return SteadyClock::time_point(std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::nanoseconds(saturatingAdd(since, saturatingNanoseconds(seconds)))));
}
