/*
 * Checks how Published values reach subscribers: sink delivers the current value at once, then
 * every assignment synchronously in subscription order, while receive on the main queue defers
 * each delivery to a later run-loop turn. The tests trace nested assignments and cancelling during
 * delivery. They also cover AnyCancellable tokens, which end a subscription when cancelled,
 * destroyed, replaced or cleared from a set. removeDuplicates is expected to compare shared
 * pointers by identity and to filter at assignment time, ahead of any queued delivery.
 */
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Combine/AnyCancellable.h"
#include "Combine/Published.h"
#include "Dispatch/Dispatch.h"

namespace {

class Combine : public testing::Test {
  protected:
};

struct Record {
    std::string name;
};

TEST_F(Combine, SubscriberGetsTheCurrentValueThenEveryAssignmentInsideIt) {
    Published<bool> flag(false);
    std::vector<bool> first;
    std::vector<bool> second;
    std::vector<std::string> order;
    auto a = flag.publisher().sink([&](const bool& value) {
        first.push_back(value);
        order.emplace_back("a");
    });
    EXPECT_EQ(first, std::vector<bool>{false}) << "the current value, at once";
    flag = true;
    auto b = flag.publisher().sink([&](const bool& value) {
        second.push_back(value);
        order.emplace_back("b");
    });
    // Clearing leaves only the two later assignments, each reaching a and then b.
    order.clear();
    flag = true;  // unchanged, still delivered
    flag = false;
    EXPECT_EQ(first, (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(second, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "a", "b"}))
        << "in the order of subscription";
    EXPECT_FALSE(flag.value());
    EXPECT_EQ(MainRunLoop::pendingCount(), 0U) << "nothing is queued";
}

TEST_F(Combine, SubscriberReadsTheNewValueAndMayAssignOrCancelWhileItIsDelivered) {
    Published<int> number(0);
    std::vector<int> seen;
    std::vector<int> storedWhenDelivered;
    AnyCancellable second;
    auto first = number.publisher().sink([&](const int& value) {
        storedWhenDelivered.push_back(number.value());
        if (value == 1) {
            number = 2;  // nested assignment: delivered in full before the outer one goes on
        }
        if (value == 3) {
            second.cancel();  // the later subscriber is skipped from now on
        }
    });
    second = number.publisher().sink([&](const int& value) { seen.push_back(value); });
    number = 1;
    number = 3;
    number = 4;
    // Trace: 0 on subscribing; for 1 the handler assigns 2, which it sees before 1 finishes; then
    // 3 and 4. value() already holds the new value when a handler runs.
    EXPECT_EQ(storedWhenDelivered, (std::vector<int>{0, 1, 2, 3, 4}));
    // The nested 2 reached the second subscriber before the outer 1 did.
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 1}));
}

TEST_F(Combine, ReleasingOrCancellingTheTokenEndsDelivery) {
    Published<int> number(0);
    int deliveries = 0;
    {
        auto token = number.publisher().sink([&](const int&) { ++deliveries; });
        number = 1;
    }
    number = 2;
    // One delivery on subscribing and one for 1; destroying the token at the brace stops the one
    // for 2.
    EXPECT_EQ(deliveries, 2);

    std::set<AnyCancellable> cancellables;
    number.publisher().sink([&](const int&) { ++deliveries; }).store(cancellables);
    number.publisher().sink([&](const int&) { ++deliveries; }).store(cancellables);
    EXPECT_EQ(cancellables.size(), 2U);
    // Each stored subscription gets the current value 2 at once: 2 + 2 = 4.
    EXPECT_EQ(deliveries, 4);
    number = 3;
    EXPECT_EQ(deliveries, 6);
    cancellables.clear();
    number = 4;
    EXPECT_EQ(deliveries, 6);

    AnyCancellable replaced = number.publisher().sink([&](const int&) { ++deliveries; });
    replaced = number.publisher().sink([&](const int&) { deliveries += 10; });
    number = 5;
    // The first sink adds 1 for the current 4; the second adds 10 for it and cancels the first, so
    // 5 adds only 10.
    EXPECT_EQ(deliveries, 7 + 10 + 10) << "assigning a token cancels the one it held";
}

TEST_F(Combine, TokensOutliveTheValueSafely) {
    AnyCancellable token;
    std::unique_ptr<Published<int>> number = std::make_unique<Published<int>>(1);
    auto publisher = number->publisher();
    token = publisher.receive(DispatchQueue::main()).sink([](const int&) {});
    // The queued delivery of 1 now outlives its Published; running and cancelling must still work.
    number.reset();
    MainRunLoop::runUntilIdle();
    token.cancel();
    int deliveries = 0;
    // A subscription made after the value is gone gets nothing, not even an initial value.
    auto late = publisher.sink([&](const int&) { ++deliveries; });
    EXPECT_EQ(deliveries, 0) << "no value is left to deliver";
}

TEST_F(Combine, RemoveDuplicatesDropsTheSameObjectOnly) {
    auto first = std::make_shared<Record>(Record{"first"});
    auto second = std::make_shared<Record>(Record{"second"});
    auto lookalike = std::make_shared<Record>(Record{"first"});
    Published<std::shared_ptr<Record>> selected(first);
    std::vector<std::shared_ptr<Record>> seen;
    auto token = selected.publisher().removeDuplicates().sink(
        [&](const std::shared_ptr<Record>& record) { seen.push_back(record); });
    // Trace: first on subscribing; first again dropped; second; second again dropped; first;
    // lookalike passes despite its matching name, being another object.
    selected = first;
    selected = second;
    selected = second;
    selected = first;
    selected = lookalike;
    EXPECT_EQ(seen, (std::vector{first, second, first, lookalike}));
}

TEST_F(Combine, ReceiveOnTheMainQueueDeliversOnALaterTurnInOrder) {
    Published<int> number(0);
    std::vector<int> seen;
    auto token = number.publisher().receive(DispatchQueue::main()).sink([&](const int& value) {
        seen.push_back(value);
    });
    EXPECT_TRUE(seen.empty()) << "not even the current value inside the subscription";
    number = 1;
    number = 1;
    EXPECT_TRUE(seen.empty());
    MainRunLoop::runUntilIdle();
    // Both assignments of 1 arrive; nothing here drops duplicates.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 1}));
}

TEST_F(Combine, CancellingDropsDeliveriesAlreadyQueued) {
    Published<int> number(0);
    std::vector<int> seen;
    auto token = number.publisher().receive(DispatchQueue::main()).sink([&](const int& value) {
        seen.push_back(value);
    });
    number = 1;
    // The cancel drops the queued 0 and 1, and 2 is never queued.
    token.cancel();
    number = 2;
    MainRunLoop::runUntilIdle();
    EXPECT_TRUE(seen.empty());
}

TEST_F(Combine, DuplicatesAreDroppedWhenAssignedNotWhenDelivered) {
    auto first = std::make_shared<Record>(Record{"first"});
    auto second = std::make_shared<Record>(Record{"second"});
    Published<std::shared_ptr<Record>> selected(first);
    std::vector<std::string> seen;
    auto token =
        selected.publisher()
            .removeDuplicates()
            .receive(DispatchQueue::main())
            .sink([&](const std::shared_ptr<Record>& record) { seen.push_back(record->name); });
    // Delivers the initial first before the repeated assignment is tested.
    MainRunLoop::runUntilIdle();
    selected = first;  // the same record again: dropped
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
    selected = second;
    selected = first;  // another record in between: both arrive, in order
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "first"}));
}

}  // namespace
