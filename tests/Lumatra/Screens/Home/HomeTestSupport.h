#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIEvent.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"

// Lets every transition, layout pass and animation end.
inline void settle() {
    MainRunLoop::runUntilIdle();
    MainRunLoop::advance(1);
    MainRunLoop::runUntilIdle();
}

// A finger on the centre of `view`, through hit-testing in its window: answers whether the
// touch reached that view (or one of its subviews), as it must for a tap a person can make.
inline testing::AssertionResult tapOn(const std::shared_ptr<UIView>& view) {
    if (!view) {
        return testing::AssertionFailure() << "no view to tap";
    }
    auto window = view->window();
    if (!window) {
        return testing::AssertionFailure() << "the view is in no window";
    }
    const CGRect bounds = view->bounds();
    const CGPoint point = view->convertPointTo({bounds.midX(), bounds.midY()}, window.get());
    auto hit = SimulatedTouch::tap(window, point);
    if (!hit || (hit != view && !hit->isDescendant(view.get()))) {
        return testing::AssertionFailure()
               << "the touch landed on " << (hit ? hit->dumpKind() : std::string("nothing"));
    }
    return testing::AssertionSuccess();
}
