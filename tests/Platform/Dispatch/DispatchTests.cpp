/*
 * Tests the dispatch layer. The main queue runs on a run loop that the tests drive by hand through
 * runUntilIdle, runUntil, run and advance, where advance moves a manual clock without sleeping.
 * Other tests cover serial queues that run their blocks on their own thread, cancellation of work
 * items, and the saturating conversion of seconds to nanoseconds and steady-clock deadlines. The
 * far-deadline test switches to the real clock and then back to the manual one, so later tests
 * still find the manual clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <vector>

#include "Dispatch/Dispatch.h"

namespace {

// Fixture for the main-queue tests; it adds no setup.
class MainQueueTest : public testing::Test {
  protected:
};

TEST_F(MainQueueTest, AsyncRunsLaterInOrderOnTheMainThread) {
    std::vector<int> order;
    // async only queues the block; nothing runs until the run loop is pumped, which is why order
    // is still empty below.
    DispatchQueue::main().async([&] {
        order.push_back(1);
        // Queued from inside a running block, so it goes behind the second block, which was
        // already waiting, and the order becomes 1, 2, 3.
        DispatchQueue::main().async([&] { order.push_back(3); });
    });
    DispatchQueue::main().async([&] {
        EXPECT_TRUE(MainRunLoop::isMainThread());
        EXPECT_TRUE(DispatchQueue::main().isCurrent());
        order.push_back(2);
    });
    EXPECT_TRUE(order.empty());
    // The count is the number of blocks run: the two queued here plus the one queued from the
    // first.
    EXPECT_EQ(MainRunLoop::runUntilIdle(), 3U);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainQueueTest, TimersFireOnlyWhenTheManualClockReachesThem) {
    std::vector<int> fired;
    const auto start = DispatchTime::now();
    DispatchQueue::main().asyncAfter(start + 2.0, [&] { fired.push_back(2); });
    DispatchQueue::main().asyncAfter(start + 0.1, [&] {
        fired.push_back(1);
        // A timer scheduled from a timer lands relative to the time it fired at.
        DispatchQueue::main().asyncAfter(DispatchTime::now() + 0.1, [&] { fired.push_back(11); });
    });
    // runUntilIdle does not move the clock, so neither timer is due yet.
    MainRunLoop::runUntilIdle();
    EXPECT_TRUE(fired.empty());
    // Brings the clock to start + 0.1, where the first timer fires and schedules 11 for start +
    // 0.2.
    MainRunLoop::advance(0.1);
    EXPECT_EQ(fired, (std::vector<int>{1}));
    MainRunLoop::advance(0.1);
    EXPECT_EQ(fired, (std::vector<int>{1, 11}));
    // The total is now start + 1.99, just short of the 2.0 timer.
    MainRunLoop::advance(1.79);
    EXPECT_EQ(fired.size(), 2U);
    MainRunLoop::advance(0.01);
    EXPECT_EQ(fired, (std::vector<int>{1, 11, 2}));
    // Doubles are compared with a tolerance, because 0.1 + 0.1 + 1.79 + 0.01 need not add up to
    // 2.0 exactly.
    EXPECT_DOUBLE_EQ(DispatchTime::now().seconds, start.seconds + 2.0);
}

TEST(SaturatingTimeTest, SpansBeyondTheClockHoldAtItsLargestValue) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        double seconds;
        std::int64_t nanos;
    };
    // 0.25 s gives 250,000,000 ns, and negative and NaN spans give 0. 1e12 s would be 1e21 ns,
    // above the int64 maximum of about 9.2e18, so it holds at the maximum, as do 1e300 and
    // infinity.
    const Case cases[] = {{0.25, 250'000'000}, {-1, 0},
                          {std::nan(""), 0},   {1e12, largest},
                          {1e300, largest},    {std::numeric_limits<double>::infinity(), largest}};
    for (const auto& c : cases) {
        EXPECT_EQ(saturatingNanoseconds(c.seconds), c.nanos) << c.seconds;
    }
    EXPECT_EQ(saturatingAdd(largest - 1, 5), largest);
    EXPECT_EQ(steadyDeadline(1e12), std::chrono::steady_clock::time_point::max());
    EXPECT_GT(steadyDeadline(1.0), std::chrono::steady_clock::now());
}

TEST_F(MainQueueTest, AFarDeadlineNeverFiresOnEitherClock) {
    int fired = 0;
    // Each delay saturates, so advancing the manual clock by a million seconds reaches none of
    // them.
    for (const double delay : {1e12, 1e300, std::numeric_limits<double>::infinity()}) {
        DispatchQueue::main().asyncAfter(DispatchTime::now() + delay, [&] { ++fired; });
    }
    MainRunLoop::advance(1e6);
    EXPECT_EQ(fired, 0);
    // On the real clock, runUntil gives up after 0.05 s and returns false, because the far timer
    // never fires.
    MainRunLoop::useManualClock(false);
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 1e12, [&] { ++fired; });
    EXPECT_FALSE(MainRunLoop::runUntil([&] { return fired > 0; }, 0.05));
    // Restores the manual clock that the other main-queue tests rely on.
    MainRunLoop::useManualClock(true);

    auto queue = DispatchQueue::serial("test.far");
    std::atomic<int> serialFired{0};
    queue->asyncAfter(DispatchTime::now() + 1e12, [&] { ++serialFired; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // An empty sync block returns only after the queue has handled what came before it, so the far
    // timer has had its chance by the time of the check.
    queue->sync([] {});
    EXPECT_EQ(serialFired, 0);
}

TEST_F(MainQueueTest, CancelledWorkItemDoesNothing) {
    int runs = 0;
    auto item = std::make_shared<DispatchWorkItem>([&] { ++runs; });
    // The same item is queued twice, to run now and after one second. Cancelling it before the
    // loop is pumped stops both runs.
    DispatchQueue::main().async(item);
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 1.0, item);
    item->cancel();
    MainRunLoop::advance(1.0);
    EXPECT_EQ(runs, 0);
}

TEST_F(MainQueueTest, RunUntilWaitsForWorkFromOtherThreads) {
    std::atomic<int> delivered{0};
    std::vector<std::thread> senders;
    senders.reserve(8);
    // Eight threads each post 100 blocks at the same time, 800 in all. runUntil keeps pumping
    // until every one has arrived, or gives up after 10 s.
    for (int i = 0; i < 8; ++i) {
        senders.emplace_back([&] {
            for (int j = 0; j < 100; ++j) {
                DispatchQueue::main().async([&] { ++delivered; });
            }
        });
    }
    EXPECT_TRUE(MainRunLoop::runUntil([&] { return delivered == 800; }, 10.0));
    for (auto& sender : senders) {
        sender.join();
    }
    // With nothing left to run, a predicate that is never true makes runUntil return false after
    // 0.01 s.
    EXPECT_FALSE(MainRunLoop::runUntil([] { return false; }, 0.01));
}

TEST_F(MainQueueTest, RunReturnsWhenStoppedFromAnotherThread) {
    bool ran = false;
    std::thread stopper([&] {
        DispatchQueue::main().async([&] { ran = true; });
        // stop is queued behind the block that sets ran, so ran is already true when run returns.
        // It is read only after join.
        DispatchQueue::main().async([] { MainRunLoop::stop(); });
    });
    MainRunLoop::run();
    stopper.join();
    EXPECT_TRUE(ran);
}

TEST(SerialQueueTest, RunsBlocksOneAtATimeInOrderOffTheMainThread) {
    auto queue = DispatchQueue::serial("test.serial");
    std::vector<int> order;
    int concurrent = 0;
    int maxConcurrent = 0;
    // Plain ints with no atomics: the serial queue runs one block at a time, and maxConcurrent
    // staying at 1 shows it.
    for (int i = 0; i < 50; ++i) {
        queue->async([&, i] {
            maxConcurrent = std::max(maxConcurrent, ++concurrent);
            EXPECT_FALSE(MainRunLoop::isMainThread());
            order.push_back(i);
            --concurrent;
        });
    }
    // sync returns after the 50 earlier blocks. Inside it the queue reports itself current;
    // outside it does not.
    queue->sync([&] { EXPECT_TRUE(queue->isCurrent()); });
    EXPECT_FALSE(queue->isCurrent());
    ASSERT_EQ(order.size(), 50U);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_EQ(maxConcurrent, 1);
}

TEST(SerialQueueTest, FinishesQueuedWorkBeforeItGoes) {
    std::atomic<int> runs{0};
    {
        // The queue is released with ten blocks pending. The count is checked right after the
        // scope, so all ten must have run by then.
        auto queue = DispatchQueue::serial("test.drain");
        for (int i = 0; i < 10; ++i) {
            queue->async([&] { ++runs; });
        }
    }
    EXPECT_EQ(runs, 10);
}

TEST(SerialQueueTest, LetGoFromItsOwnBlockStillRunsWhatIsQueued) {
    auto queue = DispatchQueue::serial("test.self-release");
    std::promise<void> started;
    std::promise<void> release;
    auto held = release.get_future().share();
    std::promise<void> later;
    auto laterRan = later.get_future();
    // Keeps the queue busy until release is set. `held` is a shared_future, so the block can own a
    // copy of it.
    queue->async([&started, held] {
        started.set_value();
        held.wait();
    });
    // The queue's last owner goes with this block's captures, on the queue's own thread.
    queue->async([queue] {});
    queue->async([&later] { later.set_value(); });
    // Waits until the first block is running, so that after reset the only reference to the queue
    // is the one captured by the second block.
    started.get_future().wait();
    queue.reset();
    // Releasing lets the second block run and drop the last owner on the queue's thread; the third
    // block must still run within 10 s.
    release.set_value();
    ASSERT_EQ(laterRan.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
