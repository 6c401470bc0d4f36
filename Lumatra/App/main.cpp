#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "App/AppDelegate.h"
#include "App/Console.h"
#include "App/LaunchSettings.h"
#include "Dispatch/Dispatch.h"
#include "Dispatch/Environment.h"
#include "Foundation/FileManager.h"
#include "Rendering/Compositor.h"
#include "Rendering/DesktopWindow.h"
#include "Resources/ApplicationResources.h"
#include "UIKit/UIApplicationMain.h"

// lumatra [--console | --script FILE] [--window [--scale S]]
//   --console      commands from standard input (see App/Console.h)
//   --script FILE  commands from FILE; the first failing one ends the run with status 1
//   --window       shows the screen in a desktop window when a display is available
//   --scale S      pixels per point of that window (default 1)
int main(int argc, char** argv) {
    bool console = false;
    bool window = false;
    double scale = 1;
    std::string script;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--console") == 0) {
            console = true;
        } else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
            console = true;
            script = argv[++i];
        } else if (std::strcmp(argv[i], "--window") == 0) {
            window = true;
        } else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc &&
                   std::strtod(argv[i + 1], nullptr) > 0) {
            scale = std::strtod(argv[++i], nullptr);
        } else {
            std::cerr << "usage: lumatra [--console | --script FILE] [--window [--scale S]]\n";
            return 2;
        }
    }
    // What is process-wide for this run; it goes at the end of main, before the process's
    // statics and the libraries loaded on first use.
    Environment environment;
    applyLaunchSettings();
    // Two instances on one container would remove each other's downloads and records.
    if (const auto error = FileManager::defaultManager().claimContainer()) {
        std::cerr << "lumatra: " << error->localizedDescription()
                  << " Quit the other instance first, or give this one a container of its own "
                     "(LUMATRA_CONTAINER).\n";
        return 1;
    }
    registerApplicationResources();
    useGlyphTextMetrics();  // the application draws its labels: lay them out to their glyphs
    std::unique_ptr<DesktopWindow> desktop;
    if (window) {
        DispatchQueue::main().async([&desktop, scale] {
            std::string error;
            desktop = DesktopWindow::open(scale, error);
            if (desktop) {
                desktop->runOnMainQueue();
            } else {
                std::cerr << "lumatra: no window (" << error << "); running headless\n";
            }
        });
    }
    if (console) {
        Console::start({script, nullptr});
    }
    const int status =
        UIApplicationMain(argc, argv, [] { return std::make_shared<AppDelegate>(); });
    return console && status == 0 ? Console::finish() : status;
}
