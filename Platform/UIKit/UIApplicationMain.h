#pragma once

#include "UIKit/UIApplication.h"

// The application's main loop. Makes the application delegate with `delegateFactory`
// and tells it that launching finished; connects one window scene with the
// configuration the delegate answers, completed from the scene manifest; builds the
// scene's window and first screen from the initial controller of the configuration's
// storyboard, hands the window to the scene delegate, tells it the scene connected,
// shows the window and activates the scene. Then runs the main queue until the
// process is asked to terminate (SIGTERM, SIGINT or UIApplication::requestTermination),
// tells the delegate the application will terminate, lets go of the delegate, scenes and
// windows and drops the work still queued on the main queue, and answers 0.
int UIApplicationMain(int argc, char** argv, const UIApplicationDelegateFactory& delegateFactory);
