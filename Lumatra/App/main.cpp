#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "App/AppDelegate.h"
#include "App/Console.h"
#include "Resources/ApplicationResources.h"
#include "UIKit/UIApplicationMain.h"

// lumatra [--console | --script FILE]
//   --console      commands from standard input (see App/Console.h)
//   --script FILE  commands from FILE; the first failing one ends the run with status 1
int main(int argc, char** argv) {
    bool console = false;
    std::string script;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--console") == 0) {
            console = true;
        } else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
            console = true;
            script = argv[++i];
        } else {
            std::cerr << "usage: lumatra [--console | --script FILE]\n";
            return 2;
        }
    }
    registerApplicationResources();
    if (console) {
        Console::start({script, nullptr});
    }
    const int status =
        UIApplicationMain(argc, argv, [] { return std::make_shared<AppDelegate>(); });
    return console && status == 0 ? Console::finish() : status;
}
