#include "App/DeviceIdiom.h"

UIUserInterfaceIdiom deviceIdiom() {
    static const UIUserInterfaceIdiom idiom = UIDevice::current().userInterfaceIdiom();
    return idiom;
}
