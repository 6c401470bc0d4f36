#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CoreData/NSManagedObjectModel.h"

class NSManagedObject;

// A comparison of one attribute with one value: "key == %d", "name != %@", "duration >= 60".
// Arguments are bound as values, never spliced into query text. Placeholders: %d and %i
// bind a 32-bit integer (wider arguments are narrowed to 32 bits), %ld and %lld a 64-bit
// integer, %@ text. A malformed format, or arguments that do not match its placeholders,
// throw std::invalid_argument.
class NSPredicate {
  public:
    enum class Operator { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual };
    using Argument = std::variant<std::int64_t, std::string>;

    template <class... Args>
    explicit NSPredicate(std::string_view format, Args&&... args)
        : NSPredicate(format, std::vector<Argument>{toArgument(std::forward<Args>(args))...}) {}
    NSPredicate(std::string_view format, std::vector<Argument> arguments);

    const std::string& key() const { return key_; }
    Operator op() const { return op_; }
    const Argument& value() const { return value_; }
    const std::string& predicateFormat() const { return format_; }
    // The SQL operator for op().
    const char* sqlOperator() const;

    // Whether `value` (an attribute's value) satisfies the comparison. Absent values
    // satisfy nothing, and integers never compare equal to text.
    bool evaluate(const NSAttributeValue& attributeValue) const;

  private:
    template <class T>
    static Argument toArgument(T&& argument) {
        if constexpr (std::integral<std::remove_cvref_t<T>>) {
            return static_cast<std::int64_t>(argument);
        } else {
            return std::string(std::forward<T>(argument));
        }
    }

    std::string format_;
    std::string key_;
    Operator op_ = Operator::equal;
    Argument value_;
};
