#pragma once

// User-default keys of the review prompt.
inline constexpr const char* appOpenedCountKey = "APP_OPENED_COUNT";
inline constexpr const char* lastReviewRequestVersionKey = "LAST_REVIEW_REQUEST_VERSION";

// Counts openings of the streaming screen in the user defaults and asks the system for a
// rating prompt from the tenth on, at most once for each build version.
void requestReviewIfNeeded();
