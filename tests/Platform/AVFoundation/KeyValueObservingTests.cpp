/*
 * Exercises key-value observing through a small observable, Counter, which reports each change of
 * its one key with the old value, and a Recorder observer that keeps every report it receives. The
 * tests check that the options chosen at registration decide which values a report carries and
 * whether an initial report comes during registration. They also check that removal takes one
 * registration matched by key path and context. Token observations stop when released, even from
 * inside another handler, and an observation may outlive its object or its observer.
 */
#include <any>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AVFoundation/KeyValueObserving.h"

namespace {

class Counter : public NSKeyValueObservable {
  public:
    void set(int value) {
        // The old value is captured before overwriting, so the report can carry it.
        const int old = value_;
        value_ = value;
        didChangeValue("value", old);
    }
    std::any valueForKeyPath(const std::string& keyPath) const override {
        // Only "value" is answered; any other key path gives an empty std::any.
        return keyPath == "value" ? std::any(value_) : std::any();
    }

  private:
    // Starts at 7, the value the initial report is expected to carry.
    int value_ = 7;
};

struct Seen {
    std::string keyPath;
    std::any newValue;
    std::any oldValue;
    // Compared by address only, to tell apart which registration a report came from.
    void* context;
};

class Recorder : public NSKeyValueObserver {
  public:
    void observeValue(const std::optional<std::string>& keyPath,
                      const NSKeyValueObservable* /*object*/, const NSKeyValueChange* change,
                      void* context) override {
        // A missing key path is kept as an empty string; `change` is assumed non-null.
        seen.push_back({keyPath.value_or(""), change->newValue, change->oldValue, context});
    }
    std::vector<Seen> seen;
};

TEST(KeyValueObserving, InitialValueArrivesDuringRegistrationAndChangesCarryWhatWasAskedFor) {
    Counter counter;
    Recorder recorder;
    counter.addObserver(recorder, "value",
                        NSKeyValueObservingOptionNew | NSKeyValueObservingOptionInitial);
    // The initial report has already arrived by the time addObserver returns.
    ASSERT_EQ(recorder.seen.size(), 1U);
    EXPECT_EQ(std::any_cast<int>(recorder.seen[0].newValue), 7);

    Recorder oldOnly;
    counter.addObserver(oldOnly, "value", NSKeyValueObservingOptionOld);
    EXPECT_TRUE(oldOnly.seen.empty()) << "no initial option, no initial report";
    counter.set(8);
    ASSERT_EQ(recorder.seen.size(), 2U);
    EXPECT_EQ(std::any_cast<int>(recorder.seen[1].newValue), 8);
    EXPECT_FALSE(recorder.seen[1].oldValue.has_value());
    ASSERT_EQ(oldOnly.seen.size(), 1U);
    EXPECT_FALSE(oldOnly.seen[0].newValue.has_value());
    EXPECT_EQ(std::any_cast<int>(oldOnly.seen[0].oldValue), 7);
}

TEST(KeyValueObserving, RemovalTakesOneRegistrationByContext) {
    Counter counter;
    Recorder recorder;
    int first = 0;
    int second = 0;
    counter.addObserver(recorder, "value", NSKeyValueObservingOptionNew, &first);
    counter.addObserver(recorder, "value", NSKeyValueObservingOptionNew, &second);
    EXPECT_TRUE(counter.removeObserver(recorder, "value", &first));
    // The same context cannot be removed twice, and a context under the wrong key path does not
    // match.
    EXPECT_FALSE(counter.removeObserver(recorder, "value", &first));
    EXPECT_FALSE(counter.removeObserver(recorder, "other", &second));
    counter.set(1);
    ASSERT_EQ(recorder.seen.size(), 1U);
    EXPECT_EQ(recorder.seen[0].context, &second);
    EXPECT_EQ(counter.observationCount("value"), 1U);
}

TEST(KeyValueObserving, TokenObservationStopsWhenReleasedAndObserversMayLeaveWhileTold) {
    Counter counter;
    std::vector<int> values;
    auto token =
        counter.observe("value", NSKeyValueObservingOptionNew, [&](const NSKeyValueChange& change) {
            values.push_back(std::any_cast<int>(change.newValue));
        });
    counter.set(1);
    token.reset();
    counter.set(2);
    EXPECT_EQ(values, std::vector<int>{1});
    // With no argument, the count covers every key path; releasing the token removed its only
    // observation.
    EXPECT_EQ(counter.observationCount(), 0U);

    // A handler that ends another observation during a report: that one is not told any more.
    std::shared_ptr<NSKeyValueObservation> second;
    int secondCalls = 0;
    auto first = counter.observe("value", NSKeyValueObservingOptionNew,
                                 [&](const NSKeyValueChange&) { second.reset(); });
    second = counter.observe("value", NSKeyValueObservingOptionNew,
                             [&](const NSKeyValueChange&) { ++secondCalls; });
    counter.set(3);
    // Zero calls requires the first handler to run before the second, so the reset takes effect
    // within the same report.
    EXPECT_EQ(secondCalls, 0);
}

TEST(KeyValueObserving, ObservationOutlivingItsObjectOrObserverIsHarmless) {
    std::shared_ptr<NSKeyValueObservation> token;
    {
        Counter counter;
        token =
            counter.observe("value", NSKeyValueObservingOptionNew, [](const NSKeyValueChange&) {});
    }
    // The counter is already destroyed; invalidating afterwards is expected not to touch it.
    token->invalidate();  // the object is gone; nothing to touch

    Counter counter;
    {
        Recorder gone;
        counter.addObserver(gone, "value", NSKeyValueObservingOptionNew);
    }
    counter.set(5);  // the observer was destroyed without removing itself: not called
    // The destroyed recorder's registration stays counted because it was never removed.
    EXPECT_EQ(counter.observationCount("value"), 1U);
}

}  // namespace
