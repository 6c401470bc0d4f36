/*
 * Finds the lock by casting the application's delegate.
 */
#include "UI/OrientationLockHolder.h"

std::shared_ptr<OrientationLockHolder> OrientationLockHolder::ofApplication() {
    return std::dynamic_pointer_cast<OrientationLockHolder>(UIApplication::shared().delegate());
}
