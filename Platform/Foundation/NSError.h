#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

// The platform's error value: a domain, a code and user information. Every error
// that crosses an interface in the system is one of these.
class NSError {
  public:
    struct UserInfo {
        std::optional<std::string> localizedDescription;
        std::shared_ptr<const NSError> underlyingError;
        // Any further entries, by their platform key (e.g. "NSErrorFailingURLStringKey").
        std::map<std::string, std::string> values;
    };

    NSError(std::string domain, std::int64_t code, UserInfo userInfo = {})
        : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    const UserInfo& userInfo() const { return userInfo_; }

    // The error's own description, or the platform's generic sentence naming its
    // domain and code when it has none.
    std::string localizedDescription() const;
    const NSError* underlyingError() const { return userInfo_.underlyingError.get(); }

    // The platform's full form, as printed for the error itself:
    // Error Domain=<domain> Code=<code> "<description>" UserInfo={<key>=<value>, ...}
    // ("(null)" for a missing description; the UserInfo part only when there is some).
    std::string description() const;
    // The user information as a dictionary literal: ["<key>": <value>, ...], or [:].
    std::string userInfoDescription() const;

    bool operator==(const NSError& other) const;

  private:
    std::string domain_;
    std::int64_t code_;
    UserInfo userInfo_;
};

// An error with its own description and, when given, the error that caused it.
std::shared_ptr<const NSError> describedError(std::string domain, std::int64_t code,
                                              std::string description,
                                              std::shared_ptr<const NSError> underlying = nullptr);

// Well-known domains.
inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";
