/*
 * Tests Environment as a scope of per-type objects. Creating one makes it current, and object<T>()
 * makes a T on first use and returns the same instance afterwards, even when asked for through
 * Environment::current(). When the environment ends, its objects are destroyed newest first, a
 * retire callback runs before its object goes, main-queue work queued inside it is dropped, and
 * the previous environment becomes current again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Dispatch/Environment.h"

namespace {

// Lets the destructors record their names; it points at the test's vector only while that test
// runs.
std::vector<std::string>* goneLog = nullptr;

struct Named {
    explicit Named(std::string name) : name(std::move(name)) {}
    ~Named() { goneLog->push_back(name); }
    std::string name;
};
struct First : Named {
    First() : Named("first") {}
};
struct Second : Named {
    // Uses the first while it is made, so the first is made before it.
    Second() : Named("second (made after " + Environment::current().object<First>().name + ")") {}
};

}  // namespace

TEST(EnvironmentTest, ObjectsAreMadeOnceOnFirstUseAndGoNewestFirstWithTheirWork) {
    std::vector<std::string> gone;
    goneLog = &gone;
    bool queuedWorkRan = false;
    Environment* outer = &Environment::current();
    {
        Environment environment;
        EXPECT_EQ(&Environment::current(), &environment);
        Second& second = environment.object<Second>();
        EXPECT_EQ(&environment.object<Second>(), &second);
        EXPECT_EQ(&Environment::current().object<First>(), &environment.object<First>());
        // Supplies a factory for the object and a callback that receives the object before it is
        // destroyed.
        environment.object<Named>([] { return std::make_shared<Named>("retired"); },
                                  [&](Named& named) { gone.push_back("retire " + named.name); });
        DispatchQueue::main().async([&] { queuedWorkRan = true; });
    }
    // First was made inside Second's constructor, so it finished first and goes last. The
    // "retired" object was made last, so its callback and its destruction come first.
    EXPECT_EQ(gone, (std::vector<std::string>{"retire retired", "retired",
                                              "second (made after first)", "first"}));
    EXPECT_EQ(&Environment::current(), outer) << "the environment before is current again";
    // Pumping the main loop after the environment has gone runs nothing that was queued inside it.
    MainRunLoop::runUntilIdle();
    EXPECT_FALSE(queuedWorkRan) << "what the environment queued went with it";
    goneLog = nullptr;
}
