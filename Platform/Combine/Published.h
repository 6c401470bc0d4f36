#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "Combine/AnyCancellable.h"
#include "Combine/Publisher.h"

// An observable value. A subscriber receives the current value when it subscribes, then
// every assigned value, also one equal to the value before, inside the assignment and in
// the order of subscription. Used on one thread (its owner's); receive(on:) moves delivery
// elsewhere.
template <class T>
class Published {
  public:
    explicit Published(T initialValue)
        : state_(std::make_shared<State>(State{std::move(initialValue), {}})) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& value() const { return state_->value; }
    operator const T&() const { return state_->value; }

    // Stores the value, then delivers it to the subscribers.
    Published& operator=(T newValue) {
        state_->value = std::move(newValue);
        // A copy: a subscriber may assign again, subscribe or cancel while this one delivers.
        const T delivered = state_->value;
        const auto subscribers = state_->subscribers;
        for (const auto& subscriber : subscribers) {
            if (subscriber->active) {
                subscriber->receive(delivered);
            }
        }
        return *this;
    }

    // The publisher of this value. Subscribing after the value is gone gives an empty token.
    Publisher<T> publisher() const {
        return Publisher<T>([weakState = std::weak_ptr<State>(state_)](
                                typename Publisher<T>::Receiver receive) {
            auto state = weakState.lock();
            if (!state) {
                return AnyCancellable();
            }
            auto subscriber = std::make_shared<Subscriber>(Subscriber{std::move(receive), true});
            state->subscribers.push_back(subscriber);
            AnyCancellable token([weakState, weakSubscriber = std::weak_ptr(subscriber)] {
                auto subscriber = weakSubscriber.lock();
                if (!subscriber) {
                    return;
                }
                subscriber->active = false;
                if (auto state = weakState.lock()) {
                    std::erase(state->subscribers, subscriber);
                }
            });
            const T current = state->value;
            subscriber->receive(current);
            return token;
        });
    }

  private:
    struct Subscriber {
        typename Publisher<T>::Receiver receive;
        bool active = true;
    };
    struct State {
        T value;
        std::vector<std::shared_ptr<Subscriber>> subscribers;
    };

    std::shared_ptr<State> state_;
};
