#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
//   log [N]                   the last N lines the application printed (default 20)
//   help                      every command with its usage
//   quit                      end as a termination request does
//
// While the console runs, the lines the application prints go to its log file, not between
// the replies; `log` shows the last ones.
namespace Console {

struct Options {
    // Commands from this file; the first failing command ends the run with status 1.
    std::string scriptPath;
    // Output goes here (standard output in the application).
    std::function<void(const std::string&)> print;
    // The application's printed lines are appended here; "-": standard output, as without
    // the console; empty: output.log in the state folder.
    std::string logPath;
};

// The user's state folder for the console's history and log: $XDG_STATE_HOME/<bundle identifier>
// (default ~/.local/state/<bundle identifier>).
std::filesystem::path stateFolder();

// Starts reading commands (from the script, else standard input, with line editing, completion
// and history kept in the state folder when it is a terminal). The end of the input asks the
// application to terminate.
void start(Options options);
// After the run loop has ended: 1 when a script command failed, else 0. Waits for the reader.
int finish();

// Runs one command line on the main thread and reports its output and failure (empty: ok)
// through `done`, at once or on a later main-queue turn. For the reader, and for tests.
void run(const std::string& line,
         const std::function<void(const std::string& output, const std::string& failure)>& done);

// What Tab offers for the line typed so far: the commands, then the names on screen (accessibility
// identifiers, titles and texts of visible views, an alert's actions) for the commands that take
// one. Each is the whole line as it would read completed. Main thread.
std::vector<std::string> completions(const std::string& typed);

}  // namespace Console
