#pragma once

#include <cstddef>

// The system's rating prompt. Whether a prompt appears is the system's decision; here
// the requests are counted so a driver or test can see when the application asked.
class SKStoreReviewController {
  public:
    static void requestReview();

    // The requests made in the current environment.
    static std::size_t requestCount();
};
