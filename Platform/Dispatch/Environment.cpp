#include "Dispatch/Environment.h"

#include "Dispatch/Dispatch.h"

namespace {

std::mutex& stackMutex() {
    static std::mutex mutex;
    return mutex;
}

Environment*& newest() {
    static Environment* environment = nullptr;
    return environment;
}

}  // namespace

Environment::Environment() {
    std::lock_guard lock(stackMutex());
    previous_ = newest();
    newest() = this;
}

Environment::~Environment() {
    // The objects go newest first, each retired before it is let go; one that is still in use
    // elsewhere (a block on another thread holding it) goes when that use ends.
    for (;;) {
        Entry entry{typeid(void), nullptr, nullptr};
        {
            std::lock_guard lock(mutex_);
            if (entries_.empty()) {
                break;
            }
            entry = std::move(entries_.back());
            entries_.pop_back();
        }
        if (entry.retire) {
            entry.retire();
        }
    }
    {
        std::lock_guard lock(stackMutex());
        if (newest() == this) {
            newest() = previous_;
        }
    }
    MainRunLoop::dropQueuedWork();
}

Environment& Environment::current() {
    {
        std::lock_guard lock(stackMutex());
        if (Environment* environment = newest()) {
            return *environment;
        }
    }
    // Made once, never destroyed: threads may still reach for it while the process exits.
    static Environment* const process = new Environment(Unlisted{});
    return *process;
}
