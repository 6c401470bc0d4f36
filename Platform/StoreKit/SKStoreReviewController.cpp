/*
 * Counts review requests in an atomic kept per current Environment, so each environment sees only
 * its own requests.
 */
#include "StoreKit/SKStoreReviewController.h"

#include <atomic>

#include "Dispatch/Environment.h"

namespace {

struct Requests {
    std::atomic<std::size_t> count{0};
};

std::atomic<std::size_t>& requests() {
    return Environment::current().object<Requests>().count;
}

}  // namespace

void SKStoreReviewController::requestReview() {
    requests().fetch_add(1);
}

std::size_t SKStoreReviewController::requestCount() {
    return requests().load();
}
