#include "Combine/AnyCancellable.h"

#include <utility>

AnyCancellable::AnyCancellable(std::function<void()> cancel)
    : cancel_(std::make_unique<std::function<void()>>(std::move(cancel))) {}

AnyCancellable& AnyCancellable::operator=(AnyCancellable&& other) noexcept {
    if (this != &other) {
        cancel();
        cancel_ = std::move(other.cancel_);
    }
    return *this;
}

AnyCancellable::~AnyCancellable() {
    cancel();
}

void AnyCancellable::cancel() {
    // Taken out first, so a cancellation that releases this token's owner finds it empty.
    if (auto cancel = std::move(cancel_); cancel && *cancel) {
        (*cancel)();
    }
}

void AnyCancellable::store(std::set<AnyCancellable>& in) && {
    in.insert(std::move(*this));
}
