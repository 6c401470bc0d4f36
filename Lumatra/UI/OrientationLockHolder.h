#pragma once

#include <memory>

#include "UIKit/UIApplication.h"

// The orientations every window supports, kept on the application's delegate; the home and
// player screens change it. The delegate implements this, so the screens reach the lock
// through the application without depending on the application's own types.
class OrientationLockHolder {
  public:
    virtual ~OrientationLockHolder() = default;

    // The application's delegate, when it holds the lock; else null.
    static std::shared_ptr<OrientationLockHolder> ofApplication();

    UIInterfaceOrientationMask orientationLock = UIInterfaceOrientationMask::all;
};
