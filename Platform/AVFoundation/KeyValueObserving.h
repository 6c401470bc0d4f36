#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Key-value observation in the platform's style: an observable object reports each change of
// a named property to the observers registered for that key path. Everything here runs on
// the thread that owns the observed object (the main thread for the media objects).

enum NSKeyValueObservingOptions : std::uint32_t {
    NSKeyValueObservingOptionNew = 0x01,
    NSKeyValueObservingOptionOld = 0x02,
    NSKeyValueObservingOptionInitial = 0x04,
    NSKeyValueObservingOptionPrior = 0x08,
};

constexpr NSKeyValueObservingOptions operator|(NSKeyValueObservingOptions lhs,
                                               NSKeyValueObservingOptions rhs) {
    return static_cast<NSKeyValueObservingOptions>(static_cast<std::uint32_t>(lhs) |
                                                   static_cast<std::uint32_t>(rhs));
}

enum class NSKeyValueChangeKind : std::uint32_t { setting = 1 };

// One change as an observer receives it. `newValue` and `oldValue` are empty unless the
// registration asked for them; their type is the property's (e.g. bool, float, std::int64_t).
struct NSKeyValueChange {
    NSKeyValueChangeKind kind = NSKeyValueChangeKind::setting;
    std::any newValue;
    std::any oldValue;
};

class NSKeyValueObservable;

// The receiving side of observation. The observable keeps no ownership of its observers: an
// observer removes its registrations itself, and one that is destroyed without doing so is
// simply no longer called.
class NSKeyValueObserver {
  public:
    NSKeyValueObserver() = default;
    NSKeyValueObserver(const NSKeyValueObserver&) = delete;
    NSKeyValueObserver& operator=(const NSKeyValueObserver&) = delete;
    virtual ~NSKeyValueObserver() = default;

    // Called for every change that a registration of this observer covers. `change` may be
    // absent when a caller forwards a notification it could not describe. The base ignores it.
    virtual void observeValue(const std::optional<std::string>& keyPath,
                              const NSKeyValueObservable* object, const NSKeyValueChange* change,
                              void* context);

    std::weak_ptr<const void> lifetime() const { return lifetime_; }

  private:
    std::shared_ptr<const void> lifetime_ = std::make_shared<int>(0);
};

// A block-based observation: observing stops when the last owner lets go or on invalidate().
class NSKeyValueObservation {
  public:
    struct Registration;
    NSKeyValueObservation(std::shared_ptr<Registration> registration, std::weak_ptr<void> registry);
    NSKeyValueObservation(const NSKeyValueObservation&) = delete;
    NSKeyValueObservation& operator=(const NSKeyValueObservation&) = delete;
    ~NSKeyValueObservation();

    void invalidate();

  private:
    std::shared_ptr<Registration> registration_;
    std::weak_ptr<void> registry_;
};

class NSKeyValueObservable {
  public:
    NSKeyValueObservable();
    NSKeyValueObservable(const NSKeyValueObservable&) = delete;
    NSKeyValueObservable& operator=(const NSKeyValueObservable&) = delete;
    virtual ~NSKeyValueObservable();

    // With the initial option the current value is delivered to `observer` before this returns.
    void addObserver(NSKeyValueObserver& observer, const std::string& keyPath,
                     NSKeyValueObservingOptions options, void* context = nullptr);
    // Removes one registration of `observer` for `keyPath` and `context`, the latest one made;
    // false when there is none.
    bool removeObserver(NSKeyValueObserver& observer, const std::string& keyPath,
                        void* context = nullptr);
    [[nodiscard]] std::shared_ptr<NSKeyValueObservation> observe(
        const std::string& keyPath, NSKeyValueObservingOptions options,
        std::function<void(const NSKeyValueChange&)> handler);

    // Registrations in place, for one key path or for all; observers that were destroyed
    // without removing themselves still count.
    std::size_t observationCount(const std::string& keyPath) const;
    std::size_t observationCount() const;

    // The current value of a key path, typed as its notifications carry it; empty when the
    // object has no such property.
    virtual std::any valueForKeyPath(const std::string& keyPath) const = 0;
    // The property a key path names; lets a Boolean be observed by its getter's name too
    // ("isPlaybackBufferEmpty" for "playbackBufferEmpty").
    virtual std::string canonicalKeyPath(const std::string& keyPath) const { return keyPath; }

  protected:
    // Reports a change of `keyPath` to its observers; the new value is read back through
    // valueForKeyPath.
    void didChangeValue(const std::string& keyPath, const std::any& oldValue);

  private:
    friend class NSKeyValueObservation;
    struct Registry;
    std::shared_ptr<Registry> registry_;
};
