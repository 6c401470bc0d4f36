#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "Foundation/NSError.h"

// How errors travel in this system. The value is always an NSError. An operation that may fail
// and gives nothing else returns "an error, if any": std::shared_ptr<const NSError>, null when
// it succeeded (immutable, cheap to copy across queues, usable as another's underlyingError).
// One that gives a value or fails returns Result<T>: the value, or that non-null error. A
// delegate told of an error that did happen takes it as const NSError&. Exceptions are for
// broken contracts (programming errors); the JSON coders' DecodingError and EncodingError, which
// follow the platform's throwing coders, are turned into an NSError where decoding is called.
template <class T>
class Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    // The error must not be null: a failure without an error is a broken contract.
    Result(std::shared_ptr<const NSError> error) : error_(std::move(error)) {
        if (!error_) {
            throw std::invalid_argument("a failed result needs its error");
        }
    }
    Result(NSError error) : error_(std::make_shared<const NSError>(std::move(error))) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    // The value; asking a failed result for it is a broken contract.
    T& value() & {
        checked();
        return *value_;
    }
    const T& value() const& {
        checked();
        return *value_;
    }
    T&& value() && {
        checked();
        return std::move(*value_);
    }

    // The error; null when the result holds a value.
    const std::shared_ptr<const NSError>& error() const { return error_; }

  private:
    void checked() const {
        if (!value_) {
            throw std::logic_error("the value of a failed result: " +
                                   error_->localizedDescription());
        }
    }

    std::optional<T> value_;
    std::shared_ptr<const NSError> error_;
};
