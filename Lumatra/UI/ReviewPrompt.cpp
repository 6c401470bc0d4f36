/*
 * Keeps an opening counter and the last prompted build version in the user defaults to limit how
 * often a review is requested.
 */
#include "UI/ReviewPrompt.h"

#include <optional>
#include <string>

#include "Foundation/Bundle.h"
#include "Foundation/UserDefaults.h"
#include "StoreKit/SKStoreReviewController.h"

namespace {

std::optional<std::string> buildVersion() {
    const auto& info = Bundle::main().infoDictionary();
    const auto found = info.find(kCFBundleVersionKey);
    if (found == info.end()) {
        return std::nullopt;
    }
    // A version key whose value is not a string counts as no version.
    if (const auto* text = std::any_cast<std::string>(&found->second)) {
        return *text;
    }
    return std::nullopt;
}

}  // namespace

void requestReviewIfNeeded() {
    UserDefaults& defaults = UserDefaults::standard();
    const std::int64_t count = defaults.integer(appOpenedCountKey) + 1;
    defaults.set(count, appOpenedCountKey);
    // The incremented count is saved first, so a stored 9 becomes 10 here and passes; a build
    // already prompted returns below without resetting the count.
    if (count < 10) {
        return;
    }
    const auto current = buildVersion();
    const auto last = defaults.string(lastReviewRequestVersionKey);
    if (current && last && *current == *last) {
        return;
    }
    SKStoreReviewController::requestReview();
    defaults.set(0, appOpenedCountKey);
    if (current) {
        defaults.set(*current, lastReviewRequestVersionKey);
    } else {
        defaults.removeObject(lastReviewRequestVersionKey);
    }
}
