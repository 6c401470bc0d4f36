#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

using DispatchWork = std::function<void()>;

// Spans of time that saturate instead of overflowing: a NaN or negative span is zero, and one
// beyond what the clock can count (infinity among them) is "never" in practice.
std::int64_t saturatingNanoseconds(double seconds);
// `base` plus `nanoseconds`, held at the largest value instead of wrapping.
std::int64_t saturatingAdd(std::int64_t base, std::int64_t nanoseconds);
// The steady clock's time `seconds` from now, at most time_point::max().
std::chrono::steady_clock::time_point steadyDeadline(double seconds);

// A point on a queue's clock, in seconds. The main queue's clock is the main
// run loop's (manual in tests); serial queues use the steady clock.
struct DispatchTime {
    double seconds = 0;

    static DispatchTime now();  // on the main run loop's clock
    DispatchTime operator+(double delta) const { return {seconds + delta}; }
    auto operator<=>(const DispatchTime&) const = default;
};

// Work that can be cancelled after it was queued; a cancelled item does nothing
// when its turn comes. Cancelling is safe from any thread.
class DispatchWorkItem {
  public:
    explicit DispatchWorkItem(DispatchWork work) : work_(std::move(work)) {}

    void perform();
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

  private:
    DispatchWork work_;
    std::atomic<bool> cancelled_{false};
};

class DispatchQueue {
  public:
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;
    virtual ~DispatchQueue() = default;

    // The main queue: runs on the main thread when the main run loop runs.
    static DispatchQueue& main();
    // A serial queue with a thread of its own.
    static std::shared_ptr<DispatchQueue> serial(std::string label);

    virtual void async(DispatchWork work) = 0;
    void async(const std::shared_ptr<DispatchWorkItem>& item);
    virtual void asyncAfter(DispatchTime deadline, DispatchWork work) = 0;
    void asyncAfter(DispatchTime deadline, const std::shared_ptr<DispatchWorkItem>& item);
    // Runs the work on the queue and waits for it; called on the queue itself it runs inline.
    void sync(DispatchWork work);
    virtual bool isCurrent() const = 0;

    const std::string& label() const { return label_; }

  protected:
    explicit DispatchQueue(std::string label) : label_(std::move(label)) {}

  private:
    std::string label_;
};

// Control of the main thread's run loop. The application runs it until stopped;
// tests drive it by hand, usually on a manual clock.
namespace MainRunLoop {

// The main thread is the one that first touched the main queue; a test binary
// or the application can claim it explicitly.
void bindToCurrentThread();
bool isMainThread();

// With a manual clock time stands still until advance() moves it; with the real
// clock it follows the steady clock.
void useManualClock(bool manual);
bool usesManualClock();
double now();

// Runs whatever is ready now (queued work and due timers), repeatedly, until
// nothing is; returns how many blocks ran.
std::size_t runUntilIdle();
// Runs the loop until `condition` holds, waiting for work from other threads
// (and, on the real clock, for timers) at most `timeoutSeconds` of real time.
bool runUntil(const std::function<bool()>& condition, double timeoutSeconds = 10.0);
// Manual clock: moves time forward by `seconds`, firing timers in deadline order.
void advance(double seconds);
// Runs until stop() is called (from any thread).
void run();
void stop();
// Drops queued work and timers: what an environment queued goes with it (Environment.h).
void dropQueuedWork();
std::size_t pendingCount();

}  // namespace MainRunLoop
