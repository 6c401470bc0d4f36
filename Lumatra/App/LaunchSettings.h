#pragma once

// Hands the platform the application's settings of this run, read from the environment
// variables that the run command and the tests set: the container ($LUMATRA_CONTAINER), extra
// resource folders ($LUMATRA_RESOURCES, separated by ':') and the device idiom
// ($LUMATRA_IDIOM: "phone", "pad", "tv", "carPlay", "mac"). The build tree's resource folder
// comes after the listed ones, so a program run from the build tree finds its resources with
// nothing installed. Call at start, before anything reads the bundle or the device.
void applyLaunchSettings();
