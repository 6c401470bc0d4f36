/*
 * Parses a one-comparison format such as "count >= %d" into a key, an operator and one typed
 * value, then renders the operator as SQL or applies it in memory. A small Scanner walks the
 * format left to right and skips whitespace before each token. The constructor reads an
 * identifier, then an operator, then either a placeholder that consumes the single argument or a
 * literal integer, and finally requires the end of the text. Any mismatch throws
 * std::invalid_argument quoting the format.
 */
#include "CoreData/NSPredicate.h"

#include <cctype>
#include <stdexcept>

namespace {

class Scanner {
  public:
    explicit Scanner(std::string_view text) : text_(text) {}

    void skipSpaces() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
    }
    bool atEnd() {
        skipSpaces();
        return pos_ == text_.size();
    }
    std::string identifier() {
        skipSpaces();
        const std::size_t start = pos_;
        while (pos_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
            ++pos_;
        }
        // An empty name or one starting with a digit fails, so "2x == 1" is refused here.
        if (start == pos_ || std::isdigit(static_cast<unsigned char>(text_[start]))) {
            fail("an attribute name");
        }
        return std::string(text_.substr(start, pos_ - start));
    }
    bool take(std::string_view token) {
        skipSpaces();
        // substr clamps at the end of the text, so a token longer than what is left compares
        // unequal instead of throwing.
        if (text_.substr(pos_, token.size()) == token) {
            pos_ += token.size();
            return true;
        }
        return false;
    }
    std::string_view rest() {
        skipSpaces();
        return text_.substr(pos_);
    }
    // The caller must keep count within rest(). It is only used after measuring a literal there.
    void advance(std::size_t count) { pos_ += count; }
    [[noreturn]] void fail(const char* expected) const {
        throw std::invalid_argument("Unable to parse the format string \"" + std::string(text_) +
                                    "\": expected " + expected);
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

NSPredicate::Operator parseOperator(Scanner& scanner) {
    using Op = NSPredicate::Operator;
    // Longer tokens first, so "<=" is not read as "<".
    static const std::pair<std::string_view, Op> operators[] = {
        {"==", Op::equal},       {"!=", Op::notEqual},       {"<>", Op::notEqual},
        {"<=", Op::lessOrEqual}, {">=", Op::greaterOrEqual}, {"=", Op::equal},
        {"<", Op::less},         {">", Op::greater},
    };
    // The first token that matches wins. For "a =< 3", "=" is taken, and the value step then fails
    // on "<".
    for (const auto& [token, op] : operators) {
        if (scanner.take(token)) {
            return op;
        }
    }
    // fail() is [[noreturn]], so no return is needed after it.
    scanner.fail("a comparison operator");
}

}  // namespace

NSPredicate::NSPredicate(std::string_view format, std::vector<Argument> arguments)
    : format_(format) {
    Scanner scanner(format);
    key_ = scanner.identifier();
    op_ = parseOperator(scanner);

    // Each placeholder requires exactly one argument. "key == %d" given two arguments throws
    // "takes one argument, 2 given".
    const auto needArgument = [&]() -> Argument& {
        if (arguments.size() != 1) {
            throw std::invalid_argument("The format \"" + format_ + "\" takes one argument, " +
                                        std::to_string(arguments.size()) + " given");
        }
        return arguments.front();
    };
    const auto needInteger = [&]() -> std::int64_t {
        const auto* integer = std::get_if<std::int64_t>(&needArgument());
        if (integer == nullptr) {
            throw std::invalid_argument("The format \"" + format_ + "\" takes an integer");
        }
        return *integer;
    };

    if (scanner.take("%lld") || scanner.take("%ld")) {
        value_ = needInteger();
    } else if (scanner.take("%d") || scanner.take("%i")) {
        // The cast keeps the low 32 bits. An argument of 4294967297 therefore binds as 1.
        value_ = std::int64_t{static_cast<std::int32_t>(needInteger())};
    } else if (scanner.take("%@")) {
        if (!std::holds_alternative<std::string>(needArgument())) {
            throw std::invalid_argument("The format \"" + format_ + "\" takes text");
        }
        // arguments is a by-value local, so its text can be moved into value_.
        value_ = std::move(arguments.front());
    } else {
        const std::string_view rest = scanner.rest();
        std::size_t length = 0;
        // A literal is an optional '-' followed by digits. For "duration >= 60" the length is 2.
        if (!rest.empty() && rest[0] == '-') {
            ++length;
        }
        while (length < rest.size() && std::isdigit(static_cast<unsigned char>(rest[length]))) {
            ++length;
        }
        // A lone "-" is refused, and so is any literal longer than 19 characters, sign included,
        // before stoll sees it.
        if (length == 0 || (length == 1 && rest[0] == '-') || length > 19) {
            scanner.fail("a placeholder or an integer");
        }
        value_ = std::stoll(std::string(rest.substr(0, length)));
        scanner.advance(length);
        // A literal value leaves no placeholder, so any argument passed is an error.
        if (!arguments.empty()) {
            throw std::invalid_argument("The format \"" + format_ + "\" takes no arguments");
        }
    }
    // Trailing text is refused; "a == 1 b" fails here.
    if (!scanner.atEnd()) {
        scanner.fail("the end of the format");
    }
}

const char* NSPredicate::sqlOperator() const {
    switch (op_) {
        case Operator::equal:
            return "=";
        case Operator::notEqual:
            return "<>";
        case Operator::less:
            return "<";
        case Operator::lessOrEqual:
            return "<=";
        case Operator::greater:
            return ">";
        case Operator::greaterOrEqual:
            return ">=";
    }
    // This is reached only for a value outside the enum's listed members.
    return "=";
}

bool NSPredicate::evaluate(const NSAttributeValue& attributeValue) const {
    // The generic lambda is instantiated once for int64 and once for std::string. Strings compare
    // with std::string's lexicographic operators.
    const auto compare = [this](const auto& lhs, const auto& rhs) {
        switch (op_) {
            case Operator::equal:
                return lhs == rhs;
            case Operator::notEqual:
                return lhs != rhs;
            case Operator::less:
                return lhs < rhs;
            case Operator::lessOrEqual:
                return lhs <= rhs;
            case Operator::greater:
                return lhs > rhs;
            case Operator::greaterOrEqual:
                return lhs >= rhs;
        }
        return false;
    };
    if (const auto* integer = std::get_if<std::int64_t>(&attributeValue)) {
        const auto* bound = std::get_if<std::int64_t>(&value_);
        // The types must match. An integer attribute checked against a text bound is false even
        // for notEqual; for example, 5 with "key != %@" "x" is false.
        return bound != nullptr && compare(*integer, *bound);
    }
    if (const auto* text = std::get_if<std::string>(&attributeValue)) {
        const auto* bound = std::get_if<std::string>(&value_);
        return bound != nullptr && compare(*text, *bound);
    }
    // An absent (monostate) value satisfies no operator, notEqual included.
    return false;
}
