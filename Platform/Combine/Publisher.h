#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Combine/AnyCancellable.h"
#include "Dispatch/Dispatch.h"

// A source of values that subscribers receive until they cancel. Operators make new
// publishers over this one; each subscription gets its own operator state.
template <class T>
class Publisher {
  public:
    using Receiver = std::function<void(const T&)>;
    using Subscribe = std::function<AnyCancellable(Receiver)>;

    explicit Publisher(Subscribe subscribe) : subscribe_(std::move(subscribe)) {}

    // Subscribes; the subscription lasts as long as the answered token.
    [[nodiscard]] AnyCancellable sink(Receiver receiveValue) const {
        return subscribe_(std::move(receiveValue));
    }

    // Drops a value equal to the one delivered before it. Shared pointers compare by
    // identity, so for them this drops the same object again.
    Publisher removeDuplicates() const requires std::equality_comparable<T> {
        return Publisher([upstream = subscribe_](Receiver downstream) {
            return upstream([last = std::optional<T>(),
                             downstream = std::move(downstream)](const T& value) mutable {
                if (last && *last == value) {
                    return;
                }
                last = value;
                downstream(value);
            });
        });
    }

    // Delivers each value on a later turn of `on`, never inside the call that sent it. The
    // queue must outlive the subscription (the main queue does).
    Publisher receive(DispatchQueue& on) const {
        return Publisher([upstream = subscribe_, queue = &on](Receiver downstream) {
            // Queued deliveries hold the receiver weakly: cancelling releases it, so nothing
            // queued before then runs after.
            auto receiver = std::make_shared<Receiver>(std::move(downstream));
            auto token = std::make_shared<AnyCancellable>(
                upstream([queue, weak = std::weak_ptr<Receiver>(receiver)](const T& value) {
                    queue->async([weak, value] {
                        if (auto current = weak.lock()) {
                            (*current)(value);
                        }
                    });
                }));
            return AnyCancellable([receiver, token]() mutable {
                token->cancel();
                receiver.reset();
            });
        });
    }

  private:
    Subscribe subscribe_;
};
