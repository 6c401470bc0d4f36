#include "Foundation/NSError.h"

std::string NSError::localizedDescription() const {
    if (userInfo_.localizedDescription) {
        return *userInfo_.localizedDescription;
    }
    return "The operation couldn\u2019t be completed. (" + domain_ + " error " + std::to_string(code_) +
           ".)";
}

bool NSError::operator==(const NSError& other) const {
    const bool sameUnderlying =
        (underlyingError() == nullptr && other.underlyingError() == nullptr) ||
        (underlyingError() != nullptr && other.underlyingError() != nullptr &&
         *underlyingError() == *other.underlyingError());
    return domain_ == other.domain_ && code_ == other.code_ &&
           userInfo_.localizedDescription == other.userInfo_.localizedDescription &&
           userInfo_.values == other.userInfo_.values && sameUnderlying;
}
