#pragma once

#include <functional>
#include <string>

// The application's console driver: a person or a script uses the running application through
// it. Lines are read off the main thread; each command runs on the main queue while the
// application keeps running between commands, prints its output, then "ok" or "error: <why>".
//
//   screen                    the key window's hierarchy, with everything presented over it
//   tap TEXT                  touch (began, ended) at the centre of the visible view whose
//                             accessibility identifier is TEXT, else whose title or text is TEXT
//   select N                  tap row N (from 0) of the topmost visible table
//   delete N                  the delete action of row N of the topmost visible table
//   alert TITLE               choose the action titled TITLE of the alert shown
//   slide TEXT VALUE          drag the slider named as for tap to VALUE
//   swipe left|right          turn the page of the visible page view
//   rotate portrait|landscape-left|landscape-right
//   snapshot FILE             write the key window as a PNG image
//   legibility                list the views on screen that draw nothing or whose text is cut
//   wait SECONDS              let the application run
//   wait-for TEXT [SECONDS]   run until TEXT appears in the screen's dump (default 10 s)
//   quit                      end as a termination request does
namespace Console {

struct Options {
    // Commands from this file; the first failing command ends the run with status 1.
    std::string scriptPath;
    // Output goes here (standard output in the application).
    std::function<void(const std::string&)> print;
};

// Starts reading commands (from the script, else standard input, with line editing and history
// when it is a terminal). The end of the input asks the application to terminate.
void start(Options options);
// After the run loop has ended: 1 when a script command failed, else 0. Waits for the reader.
int finish();

// Runs one command line on the main thread and reports its output and failure (empty: ok)
// through `done`, at once or on a later main-queue turn. For the reader, and for tests.
void run(const std::string& line,
         const std::function<void(const std::string& output, const std::string& failure)>& done);

}  // namespace Console
