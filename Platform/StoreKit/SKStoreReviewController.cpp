#include "StoreKit/SKStoreReviewController.h"

#include <atomic>

namespace {
std::atomic<std::size_t> requests{0};
}

void SKStoreReviewController::requestReview() {
    requests.fetch_add(1);
}

std::size_t SKStoreReviewController::requestCount() {
    return requests.load();
}

void SKStoreReviewController::resetRequestCount() {
    requests.store(0);
}
