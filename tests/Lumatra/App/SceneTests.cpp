/*
 * Checks two app-level behaviours: which URL context the scene delegate forwards to the social
 * network SDK, with what annotation, and that deviceIdiom() reads the device's idiom once and
 * keeps it.
 */
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "App/DeviceIdiom.h"
#include "App/SceneDelegate.h"
#include "Facilities/SocialNetworkSDK.h"
#include "UIKit/UIApplication.h"

namespace {

TEST(SceneDelegate, PassesOnlyTheFirstURLWithTheAnnotationKeyAsAnnotation) {
    auto delegate = std::make_shared<SceneDelegate>();
    // An empty context list forwards nothing, so the SDK's recorded calls are still empty when the
    // real case runs.
    delegate->openURLContexts(nullptr, {});
    EXPECT_TRUE(SocialNetworkSDK::shared().openURLCalls().empty());

    delegate->openURLContexts(nullptr, {{"sn123://first", "com.example.other"},
                                        {"sn123://second", std::nullopt},
                                        {"https://third.example", std::nullopt}});
    const auto calls = SocialNetworkSDK::shared().openURLCalls();
    // Three contexts go in but one call is recorded: the first URL, with its source application
    // dropped to nullopt even though the context carried one.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].url, "sn123://first");
    EXPECT_EQ(calls[0].sourceApplication, std::nullopt);
    // The annotation is held in std::any; the pointer form of any_cast gives null instead of
    // throwing when the stored type differs, so the assertion guards the dereference.
    const auto* annotation = std::any_cast<std::vector<std::string>>(&calls[0].annotation);
    ASSERT_NE(annotation, nullptr);
    EXPECT_EQ(*annotation, std::vector<std::string>{UIApplicationOpenURLOptionsAnnotationKey});
}

TEST(DeviceIdiom, TakenOnceFromTheDevice) {
    const UIUserInterfaceIdiom first = deviceIdiom();
    EXPECT_EQ(first, UIDevice::current().userInterfaceIdiom());
    // The platform refuses to change the idiom once read; the value stays.
    UIDevice::current().setUserInterfaceIdiom(first == UIUserInterfaceIdiom::pad
                                                  ? UIUserInterfaceIdiom::phone
                                                  : UIUserInterfaceIdiom::pad);
    // After the device's idiom is flipped to the other value, deviceIdiom() must still return the
    // first reading.
    EXPECT_EQ(deviceIdiom(), first);
}

}  // namespace
