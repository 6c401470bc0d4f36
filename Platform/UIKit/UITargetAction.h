#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

class UIEvent;

// Target-action pairs as controls and gesture recognizers keep them: the target is
// held weakly, and an action whose target is gone is skipped. A member function may
// take nothing, the sender, or the sender and the event.
template <class Sender>
class UITargetActionList {
  public:
    using Action = std::function<void(Sender&, const UIEvent*)>;

    struct Entry {
        const void* target = nullptr;  // identity only; null for a closure without target
        std::weak_ptr<void> weakTarget;
        bool hasTarget = false;
        Action action;
        std::string actionKey;  // identity of the member function; empty for closures
        unsigned long long events = 0;
    };

    // The identity of a member function, so that adding the same target and action
    // twice keeps one pair, as the platform does.
    template <class M>
    static std::string keyOf(M method) {
        std::string key(typeid(M).name());
        key.append(reinterpret_cast<const char*>(&method), sizeof method);
        return key;
    }

    template <class T, class M>
    void addTarget(const std::shared_ptr<T>& target, M method, unsigned long long events) {
        std::string key = keyOf(method);
        for (auto& e : entries_) {
            if (e.hasTarget && e.target == target.get() && e.actionKey == key &&
                !e.weakTarget.expired()) {
                e.events |= events;
                return;
            }
        }
        add(target, bind(target, method), key, events);
    }

    // The method may belong to a base class of the target's type.
    template <class T, class C>
    static Action bind(const std::shared_ptr<T>& target, void (C::*method)()) {
        static_assert(std::is_base_of_v<C, T>, "the action must be a method of the target");
        std::weak_ptr<T> weak = target;
        return [weak, method](Sender&, const UIEvent*) {
            if (auto t = weak.lock()) {
                ((*t).*method)();
            }
        };
    }
    template <class T, class C, class S>
    static Action bind(const std::shared_ptr<T>& target, void (C::*method)(S&)) {
        static_assert(std::is_base_of_v<C, T>, "the action must be a method of the target");
        std::weak_ptr<T> weak = target;
        return [weak, method](Sender& sender, const UIEvent*) {
            auto t = weak.lock();
            auto* typed = dynamic_cast<S*>(&sender);
            if (t && typed) {
                ((*t).*method)(*typed);
            }
        };
    }
    template <class T, class C, class S>
    static Action bind(const std::shared_ptr<T>& target, void (C::*method)(S&, const UIEvent*)) {
        static_assert(std::is_base_of_v<C, T>, "the action must be a method of the target");
        std::weak_ptr<T> weak = target;
        return [weak, method](Sender& sender, const UIEvent* event) {
            auto t = weak.lock();
            auto* typed = dynamic_cast<S*>(&sender);
            if (t && typed) {
                ((*t).*method)(*typed, event);
            }
        };
    }

    void add(const std::shared_ptr<void>& target, Action action, const std::string& actionKey,
             unsigned long long events) {
        std::erase_if(entries_,
                      [](const Entry& e) { return e.hasTarget && e.weakTarget.expired(); });
        Entry entry;
        entry.target = target.get();
        entry.weakTarget = target;
        entry.hasTarget = target != nullptr;
        entry.action = std::move(action);
        entry.actionKey = actionKey;
        entry.events = events;
        entries_.push_back(std::move(entry));
    }
    // Removes the target's pairs for the given events (all targets when null).
    void remove(const void* target, unsigned long long events) {
        for (auto& e : entries_) {
            if (target == nullptr || e.target == target) {
                e.events &= ~events;
            }
        }
        std::erase_if(entries_, [](const Entry& e) { return e.events == 0; });
    }
    // Runs the pairs registered for any of `events`, in the order added. A copy is
    // taken first so an action may add or remove pairs.
    void send(Sender& sender, unsigned long long events, const UIEvent* event) const {
        auto snapshot = entries_;
        for (const auto& e : snapshot) {
            if ((e.events & events) == 0) {
                continue;
            }
            if (e.hasTarget && e.weakTarget.expired()) {
                continue;
            }
            e.action(sender, event);
        }
    }
    std::size_t count(unsigned long long events) const {
        std::size_t n = 0;
        for (const auto& e : entries_) {
            if ((e.events & events) != 0 && !(e.hasTarget && e.weakTarget.expired())) {
                ++n;
            }
        }
        return n;
    }
    std::vector<const void*> targets() const {
        std::vector<const void*> result;
        for (const auto& e : entries_) {
            if (e.hasTarget && !e.weakTarget.expired()) {
                result.push_back(e.target);
            }
        }
        return result;
    }

  private:
    std::vector<Entry> entries_;
};
