#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

// What is process-wide: the objects behind the shared() accessors of the platform and of the
// system (the application, the bundle, the user defaults, the media engine, the download
// manager...). The program's main makes one environment for its run; each test case makes its
// own, so nothing is reset by hand: a case starts from new objects and its own container.
//
// An object is made on its first use and destroyed with its environment, the newest first, so
// an object goes before the ones it was made from. Then the work still queued on the main run
// loop is dropped: the run loop is the main thread's, but what waits on it belongs to the
// environment that queued it.
//
// Environments nest: the newest living one is current, and the one before is current again once
// it is gone. Outside any (static set-up, a program that makes none) a process-wide one serves.
// Safe from any thread; make and destroy environments on the main thread, the newest first.
class Environment {
  public:
    Environment();
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    static Environment& current();

    // This environment's object of type T, made by `make` (answering a std::shared_ptr<T>) on
    // first use. `retire`, when given, runs on the object before the environment lets go of it
    // (to break a cycle the object keeps, say).
    template <class T, class Make>
    T& object(Make make, std::function<void(T&)> retire = nullptr) {
        std::lock_guard lock(mutex_);
        const std::type_index key(typeid(T));
        for (const auto& entry : entries_) {
            if (entry.key == key) {
                return *static_cast<T*>(entry.object.get());
            }
        }
        // Made under the (recursive) lock: an object that uses others while it is made gets
        // them made first, and so destroyed after it.
        std::shared_ptr<T> made = make();
        T& object = *made;
        Entry entry{key, std::move(made), nullptr};
        if (retire) {
            entry.retire = [retire = std::move(retire), &object] { retire(object); };
        }
        entries_.push_back(std::move(entry));
        return object;
    }
    template <class T>
    T& object() {
        return object<T>([] { return std::make_shared<T>(); });
    }

  private:
    // The process-wide one, which is never current by being made.
    struct Unlisted {};
    explicit Environment(Unlisted /*unused*/) {}

    struct Entry {
        std::type_index key;
        std::shared_ptr<void> object;
        std::function<void()> retire;
    };

    std::recursive_mutex mutex_;
    std::vector<Entry> entries_;
    Environment* previous_ = nullptr;
};
