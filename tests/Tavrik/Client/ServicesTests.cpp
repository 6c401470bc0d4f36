#include <gtest/gtest.h>

#include <memory>

#include "Tavrik/Services.h"

TEST(FrameworkServices, StartsWithoutAnActivityIndicator) {
    auto services = std::make_shared<tavrik::Services>();
    EXPECT_EQ(services->activityView, nullptr);
    // It is a plain view controller: its view loads without one.
    EXPECT_NE(services->view(), nullptr);
    EXPECT_EQ(services->activityView, nullptr);
}
