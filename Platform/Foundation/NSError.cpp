/*
 * Renders NSError values as text in the platform's formats and compares them. description and
 * userInfoDescription read the user information in the same order: the extra values in key order,
 * then the localized description, then the underlying error. The underlying error is written
 * through its own description, so a chain of causes nests one inside the other.
 */
#include "Foundation/NSError.h"

std::string NSError::localizedDescription() const {
    if (userInfo_.localizedDescription) {
        return *userInfo_.localizedDescription;
    }
    return "The operation couldn\u2019t be completed. (" + domain_ + " error " +
           std::to_string(code_) + ".)";
}

bool NSError::operator==(const NSError& other) const {
    // Causes compare by value, not by pointer: both absent, or both present and equal, which
    // recurses down the chain.
    const bool sameUnderlying =
        (underlyingError() == nullptr && other.underlyingError() == nullptr) ||
        (underlyingError() != nullptr && other.underlyingError() != nullptr &&
         *underlyingError() == *other.underlyingError());
    return domain_ == other.domain_ && code_ == other.code_ &&
           userInfo_.localizedDescription == other.userInfo_.localizedDescription &&
           userInfo_.values == other.userInfo_.values && sameUnderlying;
}

namespace {

// Escapes only quotes and backslashes and adds enclosing quotes: the text a"b becomes "a\"b".
std::string quotedText(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string NSError::description() const {
    std::string text = "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " " +
                       (userInfo_.localizedDescription ? quotedText(*userInfo_.localizedDescription)
                                                       : std::string("\"(null)\""));
    std::string entries;
    for (const auto& [key, value] : userInfo_.values) {
        // The first entry gets no separator; each later one is preceded by a comma and a space.
        entries += entries.empty() ? "" : ", ";
        entries += key;
        entries += '=';
        entries += value;
    }
    if (userInfo_.localizedDescription) {
        entries += std::string(entries.empty() ? "" : ", ") +
                   "NSLocalizedDescription=" + *userInfo_.localizedDescription;
    }
    if (underlyingError() != nullptr) {
        entries += std::string(entries.empty() ? "" : ", ") + "NSUnderlyingError={" +
                   underlyingError()->description() + "}";
    }
    if (!entries.empty()) {
        text += " UserInfo={" + entries + "}";
    }
    return text;
}

std::string NSError::userInfoDescription() const {
    std::string entries;
    const auto add = [&entries](const std::string& key, const std::string& value) {
        entries += (entries.empty() ? "" : ", ") + quotedText(key) + ": " + value;
    };
    for (const auto& [key, value] : userInfo_.values) {
        add(key, quotedText(value));
    }
    if (userInfo_.localizedDescription) {
        add("NSLocalizedDescription", quotedText(*userInfo_.localizedDescription));
    }
    if (underlyingError() != nullptr) {
        add("NSUnderlyingError", underlyingError()->description());
    }
    // With no entries the result is the empty dictionary literal rather than empty brackets.
    return entries.empty() ? "[:]" : "[" + entries + "]";
}

std::shared_ptr<const NSError> describedError(std::string domain, std::int64_t code,
                                              std::string description,
                                              std::shared_ptr<const NSError> underlying) {
    // The description goes in as the localized description, so localizedDescription returns it
    // instead of the generic sentence.
    NSError::UserInfo info;
    info.localizedDescription = std::move(description);
    info.underlyingError = std::move(underlying);
    return std::make_shared<const NSError>(std::move(domain), code, std::move(info));
}
