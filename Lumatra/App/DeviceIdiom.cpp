#include "App/DeviceIdiom.h"

UIUserInterfaceIdiom deviceIdiom() {
    // The device fixes its idiom on the first read, for its environment.
    return UIDevice::current().userInterfaceIdiom();
}
