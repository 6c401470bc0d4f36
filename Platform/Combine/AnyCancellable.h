#pragma once

#include <compare>
#include <functional>
#include <memory>
#include <set>

// The token of one subscription. Cancelling it, or releasing it, ends the subscription at
// once: no value reaches the subscriber afterwards, also one already queued for delivery.
// Move-only; a moved-from or default token cancels nothing.
class AnyCancellable {
  public:
    AnyCancellable() = default;
    explicit AnyCancellable(std::function<void()> cancel);
    AnyCancellable(const AnyCancellable&) = delete;
    AnyCancellable& operator=(const AnyCancellable&) = delete;
    AnyCancellable(AnyCancellable&& other) noexcept = default;
    // Cancels what this token held before taking the other's subscription.
    AnyCancellable& operator=(AnyCancellable&& other) noexcept;
    ~AnyCancellable();

    // Runs the cancellation once; later calls do nothing.
    void cancel();

    // Keeps the token in `set`: the subscription lives as long as the set holds it.
    void store(std::set<AnyCancellable>& in) &&;

    // Tokens order by identity, so a set keeps each subscription once.
    auto operator<=>(const AnyCancellable& other) const { return cancel_ <=> other.cancel_; }
    bool operator==(const AnyCancellable& other) const { return cancel_ == other.cancel_; }

  private:
    std::unique_ptr<std::function<void()>> cancel_;
};
