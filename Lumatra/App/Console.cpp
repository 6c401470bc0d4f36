/*
 * Drives the application from a text console. A reader thread takes lines from a script file, a
 * line-editing prompt or standard input, and hands each one to `run` on the main queue. It then
 * waits on a promise for that command's output and failure, and prints "ok" or "error: ...".
 * Commands find views in the key window by identifier or shown text and check by hit-testing that
 * a finger could reach them. They then simulate touches, row choices, alert actions, slider drags,
 * page turns and rotations. Lines the application prints are appended to a log file and kept in a
 * bounded buffer for `log`. `start` installs that capture and launches the reader; `finish` stops
 * the waiting and returns the exit status.
 */
#include "App/Console.h"

#include <editline/readline.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Downloads/ConsoleText.h"
#include "Foundation/Bundle.h"
#include "Rendering/Compositor.h"
#include "Rendering/Legibility.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIEvent.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIPageViewController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UISlider.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

namespace Console {
namespace {

using Done = std::function<void(const std::string&, const std::string&)>;

// A command's failure, thrown inside the command and reported as "error: <what>".
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One row of the command table. `name` is matched exactly against a line's first word. `usage` is
// printed by `need` when arguments are missing and by `help`. A usage containing '|' also supplies
// the choices that Tab offers.
struct Command {
    const char* name;
    const char* usage;
    const char* what;
    // Its argument is a name on screen, which Tab completes.
    bool takesName = false;
};

// Every command, in the order `help` lists them; `run` knows no other.
constexpr Command commands[] = {
    {"screen", "screen", "the key window's views, with everything presented over it"},
    {"tap", "tap TEXT", "touch the visible view with that identifier, title or text", true},
    {"select", "select N", "tap row N (from 0) of the topmost visible table"},
    {"delete", "delete N", "the delete action of row N of the topmost visible table"},
    {"alert", "alert TITLE", "choose the action with that title of the alert shown", true},
    {"slide", "slide TEXT VALUE", "drag the slider named as for tap to VALUE", true},
    {"swipe", "swipe left|right", "turn the page of the visible page view"},
    {"rotate", "rotate portrait|landscape-left|landscape-right", "turn the device"},
    {"snapshot", "snapshot FILE", "write the key window as a PNG image"},
    {"legibility", "legibility", "the views on screen that draw nothing or whose text is cut"},
    {"wait", "wait SECONDS", "let the application run"},
    {"wait-for", "wait-for TEXT [SECONDS]", "run until TEXT is on screen (default 10 s)", true},
    {"log", "log [N]", "the last N lines the application printed (default 20)"},
    {"help", "help", "this list"},
    {"quit", "quit", "end the application"},
};

// A linear search of the table. An unknown word throws a Failure, which `run` reports as an error
// line. `need` calls it again with a word `run` has already looked up, so it cannot throw there.
const Command& commandNamed(const std::string& name) {
    for (const auto& c : commands) {
        if (name == c.name) {
            return c;
        }
    }
    throw Failure("unknown command: " + name + " (help lists the commands)");
}

std::string helpText() {
    constexpr std::size_t column = 26;
    std::string text;
    for (const auto& c : commands) {
        // Usages are padded so descriptions start at column 28 (two spaces plus 26). "screen" (6
        // chars) gets 20 spaces, and "wait-for TEXT [SECONDS]" (23) gets 3. The 46-char rotate
        // usage fails the under-25 test, so its description goes on the next line after 28 spaces.
        const std::string usage = c.usage;
        // A long usage has its description on a line of its own.
        const std::string gap = usage.size() < column - 1 ? std::string(column - usage.size(), ' ')
                                                          : "\n" + std::string(column + 2, ' ');
        text.append("  ").append(usage).append(gap).append(c.what).append("\n");
    }
    return text +
           "Names with spaces may be quoted (\"Let’s Get Started\"). Tab completes commands and "
           "names on screen.\n";
}

// The application's printed lines while the console runs: appended to the log file, and the
// last ones kept for `log`.
class PrintedLines {
  public:
    // The cap on the in-memory buffer: `log 5000` shows at most the last 1000 lines.
    static constexpr std::size_t kept = 1000;

    // Errors are swallowed throughout; a file that cannot be opened just leaves `file_` closed,
    // which `start` checks through `isOpen`. `file_size` on a missing file sets `error` and
    // returns the largest value, which is why the size test also requires no error before
    // renaming. Opening in append mode keeps earlier sessions' lines.
    void open(const std::filesystem::path& path) {
        std::lock_guard lock(mutex_);
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        // One earlier generation is kept, so the log does not grow without end.
        if (std::filesystem::file_size(path, error) > std::uintmax_t{8} * 1024 * 1024 && !error) {
            std::filesystem::rename(path, path.string() + ".old", error);
        }
        file_.open(path, std::ios::app);
        path_ = path;
    }
    bool isOpen() {
        std::lock_guard lock(mutex_);
        return file_.is_open();
    }
    // Called from any thread through the printed-line sink, hence the lock. Each line is flushed
    // at once so a crash loses none of it. The oldest line is dropped once the buffer passes
    // `kept`.
    void add(std::string_view line) {
        std::lock_guard lock(mutex_);
        if (file_) {
            file_ << line << '\n' << std::flush;
        }
        last_.emplace_back(line);
        if (last_.size() > kept) {
            last_.pop_front();
        }
    }
    // Starts `min(count, size)` lines before the end. With 1000 kept lines, `count` 20 gives the
    // last 20 and `count` 5000 gives all 1000. An empty buffer gives an empty string.
    std::string last(std::size_t count) {
        std::lock_guard lock(mutex_);
        std::string text;
        for (auto it = last_.end() - static_cast<long>(std::min(count, last_.size()));
             it != last_.end(); ++it) {
            text += *it + "\n";
        }
        return text;
    }

  private:
    std::mutex mutex_;
    std::ofstream file_;
    std::filesystem::path path_;
    std::deque<std::string> last_;
};

// Kept for the process's life: lines may be printed from any thread until its end.
PrintedLines& printedLines() {
    static auto* lines = new PrintedLines;
    return *lines;
}

// Throws, so every command needing a window fails with "no window is shown". `waitFor` and
// `completions` catch it and treat a missing window as an empty screen.
std::shared_ptr<UIWindow> keyWindow() {
    auto window = UIApplication::shared().keyWindow();
    if (!window) {
        throw Failure("no window is shown");
    }
    return window;
}

// On screen as a person sees it: in the window, and neither it nor an ancestor hidden or clear.
bool isVisible(const UIView& view) {
    if (!view.window()) {
        return false;
    }
    // Any ancestor up to the top breaks visibility; an alpha under 0.01 counts as fully clear.
    for (const UIView* v = &view; v; v = v->superview().get()) {
        if (v->isHidden() || v->alpha() < 0.01) {
            return false;
        }
    }
    return true;
}

// Every view under `root`, back to front.
void collect(const std::shared_ptr<UIView>& root, std::vector<std::shared_ptr<UIView>>& views) {
    views.push_back(root);
    for (const auto& child : root->subviews()) {
        collect(child, views);
    }
}

// True when `view` is `ancestor` itself. Callers test both directions: a hit on a subview such as
// a button's label, and a hit on an ancestor that takes its subviews' touches.
bool isInside(const UIView* view, const UIView* ancestor) {
    for (const UIView* v = view; v; v = v->superview().get()) {
        if (v == ancestor) {
            return true;
        }
    }
    return false;
}

// For a button, the title for its current state, falling back to its normal-state title. For a
// label, its text. Other views show no text and can only be named by accessibility identifier.
std::optional<std::string> shownText(const UIView& view) {
    if (const auto* button = dynamic_cast<const UIButton*>(&view)) {
        if (auto title = button->title(button->state())) {
            return title;
        }
        return button->title(UIControlState::normal);
    }
    if (const auto* label = dynamic_cast<const UILabel*>(&view)) {
        return label->text();
    }
    return std::nullopt;
}

CGPoint centre(CGRect rect) {
    return {rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2};
}

// The part of `view` inside the window and its clipping ancestors (scroll views clip), in the
// window; empty when it is out of view.
CGRect visiblePart(const UIWindow& window, const UIView& view) {
    // The bounds are converted to window coordinates, then intersected with each limit. A limit
    // that does not overlap gives zero width or height, so `isEmpty` holds. For example, a part
    // spanning x 300–400 in a window 375 wide becomes x 300–375, width 75.
    CGRect part = view.convertRectTo(view.bounds(), &window);
    const auto clip = [&part](CGRect limit) {
        const CGFloat left = std::max(part.minX(), limit.minX());
        const CGFloat top = std::max(part.minY(), limit.minY());
        const CGFloat right = std::min(part.maxX(), limit.maxX());
        const CGFloat bottom = std::min(part.maxY(), limit.maxY());
        part = {left, top, std::max<CGFloat>(0, right - left), std::max<CGFloat>(0, bottom - top)};
    };
    clip(window.bounds());
    // Stops below the window, which was already clipped. Scroll views count as clipping even when
    // `clipsToBounds` is off.
    for (auto v = view.superview(); v && v.get() != &window; v = v->superview()) {
        if (v->clipsToBounds() || dynamic_cast<const UIScrollView*>(v.get()) != nullptr) {
            clip(v->convertRectTo(v->bounds(), &window));
        }
    }
    return part;
}

// Where a finger could press `view`, in the window: a point of its visible part where
// hit-testing lands on it, inside it, or on the ancestor that takes its touches. The centre
// first, then a grid over the part; none when it is out of view or wholly covered.
std::optional<CGPoint> reachablePoint(const UIWindow& window, const UIView& view) {
    const CGRect part = visiblePart(window, view);
    if (part.isEmpty()) {
        return std::nullopt;
    }
    auto& hitWindow = const_cast<UIWindow&>(window);
    // One centre plus a 5×5 grid makes 26 candidate points. Grid points sit at 10%, 30%, 50%, 70%
    // and 90% of each side, so a part 100 wide starting at x 0 is probed at x 10, 30, 50, 70 and
    // 90.
    constexpr int steps = 5;
    std::vector<CGPoint> points{centre(part)};
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
            points.push_back({part.minX() + part.width() * (i + 0.5) / steps,
                              part.minY() + part.height() * (j + 0.5) / steps});
        }
    }
    for (const CGPoint point : points) {
        const auto hit = hitWindow.hitTest(point, nullptr);
        if (hit && (isInside(hit.get(), &view) || isInside(&view, hit.get()))) {
            return point;
        }
    }
    return std::nullopt;
}

// The one view named `name` that a finger could reach: by accessibility identifier, else by its
// title or text. A view under another one, or outside the window, is not on screen.
std::shared_ptr<UIView> findNamed(const std::string& name) {
    // Two passes: identifiers first, then shown text. A reachable view matched by identifier wins
    // even when another view shows the same text.
    const auto window = keyWindow();
    std::vector<std::shared_ptr<UIView>> views;
    collect(window, views);
    // Holds the reason the last non-reachable match failed. "hidden" is recorded only when no
    // reason exists yet, so "out of view" or "covered" override it. It is reported only if neither
    // pass finds a reachable match.
    std::string notReached;
    for (const bool byIdentifier : {true, false}) {
        std::vector<std::shared_ptr<UIView>> matches;
        for (const auto& view : views) {
            const bool named =
                byIdentifier ? view->accessibilityIdentifier() == name : shownText(*view) == name;
            if (!named) {
                continue;
            }
            // A button's own title label names the button, not a second view.
            if (!matches.empty() && isInside(view.get(), matches.back().get())) {
                continue;
            }
            if (!isVisible(*view)) {
                if (notReached.empty()) {
                    notReached.append("\"").append(name).append("\" is hidden");
                }
                continue;
            }
            if (visiblePart(*window, *view).isEmpty()) {
                notReached = "\"" + name + "\" is out of view";
                continue;
            }
            if (!reachablePoint(*window, *view)) {
                // The covering view is found by hit-testing the centre of the whole view, not of
                // its visible part. When nothing is hit there, the message has no "by".
                const auto cover = window->hitTest(
                    centre(view->convertRectTo(view->bounds(), window.get())), nullptr);
                notReached = "\"" + name + "\" is covered" +
                             (cover ? " by " + UIResponder::typeName(*cover) : "");
                continue;
            }
            matches.push_back(view);
        }
        // Several reachable matches are kept only when exactly one of them is a UIControl.
        // Otherwise the name is ambiguous and the count is reported.
        if (matches.size() > 1) {
            // A title and a control of the same name (an alert titled "Cancel" over its
            // "Cancel" action): the name means the one a finger presses.
            std::vector<std::shared_ptr<UIView>> controls;
            std::copy_if(matches.begin(), matches.end(), std::back_inserter(controls),
                         [](const auto& view) { return dynamic_cast<UIControl*>(view.get()); });
            if (controls.size() == 1) {
                return controls.front();
            }
            throw Failure(std::to_string(matches.size()) + " views are named \"" + name + "\"");
        }
        if (matches.size() == 1) {
            return matches.front();
        }
    }
    if (!notReached.empty()) {
        throw Failure(notReached);
    }
    throw Failure("nothing on screen is named \"" + name + "\"");
}

// The point of `view` a finger would touch, in the window, checked by hit-testing: the touch
// must land on the view, inside it, or on the view that contains it.
CGPoint touchPoint(const std::shared_ptr<UIWindow>& window, const UIView& view, CGPoint local,
                   const std::string& name) {
    // Converts a point in `view`'s coordinates to the window and repeats the hit-test at the
    // moment of touching. A point landing on an unrelated view throws with that view's type name.
    const CGPoint point = view.convertPointTo(local, window.get());
    const auto hit = window->hitTest(point, nullptr);
    if (!hit) {
        throw Failure("\"" + name + "\" does not take touches");
    }
    if (!isInside(hit.get(), &view) && !isInside(&view, hit.get())) {
        throw Failure("\"" + name + "\" is covered by " + UIResponder::typeName(*hit));
    }
    return point;
}

// Walks the back-to-front list in reverse, so the frontmost visible table is chosen.
std::shared_ptr<UITableView> topmostTable() {
    std::vector<std::shared_ptr<UIView>> views;
    collect(keyWindow(), views);
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        if (auto table = std::dynamic_pointer_cast<UITableView>(*it); table && isVisible(*table)) {
            return table;
        }
    }
    throw Failure("no table is shown");
}

// The whole text must parse: "3x" stops after one character and fails, and "-1" fails the sign
// test. Only section 0 is counted, so a table with 5 rows accepts "4" but not "5", and a table
// with no sections accepts nothing.
long rowNumber(const std::string& text, const UITableView& table) {
    std::size_t used = 0;
    long row = -1;
    try {
        row = std::stol(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || row < 0) {
        throw Failure("not a row number: " + text);
    }
    if (table.numberOfSections() == 0 || row >= table.numberOfRows(0)) {
        throw Failure("the table has no row " + text);
    }
    return row;
}

// `!(value >= 0)` also rejects the NaN that `stod` parses from "nan". The one-day cap rejects
// "inf". "1.5" gives 1.5.
double seconds(const std::string& text) {
    std::size_t used = 0;
    double value = NAN;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || !(value >= 0) || value > 86400) {
        throw Failure("not a number of seconds: " + text);
    }
    return value;
}

// Follows the chain of presented controllers to its last one, which is the one on top.
std::shared_ptr<UIViewController> topController(std::shared_ptr<UIViewController> controller) {
    while (controller && controller->presentedViewController()) {
        controller = controller->presentedViewController();
    }
    return controller;
}

// Depth first: the presented controller first, then children from last to first, then the
// controller itself, so the frontmost match wins. A match counts only when its view is loaded and
// visible.
template <class T>
std::shared_ptr<T> findController(const std::shared_ptr<UIViewController>& controller) {
    if (!controller) {
        return nullptr;
    }
    if (auto presented = findController<T>(controller->presentedViewController())) {
        return presented;
    }
    for (auto it = controller->children().rbegin(); it != controller->children().rend(); ++it) {
        if (auto found = findController<T>(*it)) {
            return found;
        }
    }
    auto self = std::dynamic_pointer_cast<T>(controller);
    return self && self->isViewLoaded() && isVisible(*self->view()) ? self : nullptr;
}

std::string dumpScreen() {
    return dumpWindow(*keyWindow());
}

// `findNamed` has already required a reachable point. The point is found again here and converted
// back to the view's coordinates, with the centre as a fallback. `touchPoint` then checks it once
// more before the simulated touch.
void tap(const std::string& name) {
    auto window = keyWindow();
    auto view = findNamed(name);
    const auto reachable = reachablePoint(*window, *view);
    const CGPoint local =
        reachable ? view->convertPointFrom(*reachable, window.get()) : centre(view->bounds());
    const CGPoint point = touchPoint(window, *view, local, name);
    SimulatedTouch touch(window, point);
    touch.end();
}

// Scrolls the row into view without animation and lays out the window so `rectForRow` reflects the
// new position. It then checks that the row's centre is reachable before tapping it.
void selectRow(const std::string& text) {
    auto table = topmostTable();
    const IndexPath row{rowNumber(text, *table), 0};
    table->scrollToRow(row, UITableViewScrollPosition::none, false);
    keyWindow()->layoutIfNeeded();
    touchPoint(keyWindow(), *table, centre(table->rectForRow(row)), "row " + text);
    if (!table->tapRow(row)) {
        throw Failure("row " + text + " cannot be selected");
    }
}

// Unlike `selectRow`, this does not scroll or hit-test first; it only needs `swipeToDelete` to
// succeed.
void deleteRow(const std::string& text) {
    auto table = topmostTable();
    if (!table->swipeToDelete({rowNumber(text, *table), 0})) {
        throw Failure("row " + text + " cannot be deleted");
    }
}

// Only when the topmost presented controller is itself an alert. Titles must match exactly, and
// the first action with that title is chosen.
void chooseAlertAction(const std::string& title) {
    auto alert = std::dynamic_pointer_cast<UIAlertController>(
        topController(keyWindow()->rootViewController()));
    if (!alert) {
        throw Failure("no alert is shown");
    }
    for (const auto& action : alert->actions()) {
        if (action->title() == title) {
            if (!alert->chooseAction(action)) {
                throw Failure("the action \"" + title + "\" is not enabled");
            }
            return;
        }
    }
    throw Failure("the alert has no action \"" + title + "\"");
}

// The value must parse completely and be finite; it is not clamped here. Reachability is checked
// at the thumb's current position. The touch then begins, moves to the value and ends there.
void slide(const std::string& name, const std::string& valueText) {
    auto view = findNamed(name);
    auto slider = std::dynamic_pointer_cast<UISlider>(view);
    if (!slider) {
        throw Failure("\"" + name + "\" is not a slider");
    }
    std::size_t used = 0;
    float value = NAN;
    try {
        value = std::stof(valueText, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != valueText.size() || !std::isfinite(value)) {
        throw Failure("not a slider value: " + valueText);
    }
    touchPoint(keyWindow(), *slider, slider->pointForValue(slider->value()), name);
    slider->sendTouch(UITouchPhase::began);
    slider->sendTouch(UITouchPhase::moved, value);
    slider->sendTouch(UITouchPhase::ended, value);
}

// "left" is a finger moving left, which turns forward. When there is no next page the message
// names the missing side: `swipe left` on the last page says "no page to the right".
void swipe(const std::string& direction) {
    if (direction != "left" && direction != "right") {
        throw Failure("swipe left or swipe right");
    }
    auto pages = findController<UIPageViewController>(keyWindow()->rootViewController());
    if (!pages) {
        throw Failure("no page view is shown");
    }
    if (!pages->beginPageTurn(direction == "left"
                                  ? UIPageViewControllerNavigationDirection::forward
                                  : UIPageViewControllerNavigationDirection::reverse)) {
        throw Failure("there is no page to the " +
                      std::string(direction == "left" ? "right" : "left"));
    }
    pages->completePageTurn();
}

// Portrait is the default; any word other than the three listed fails before the device is
// touched.
void rotate(const std::string& to) {
    UIDeviceOrientation orientation = UIDeviceOrientation::portrait;
    if (to == "landscape-left") {
        orientation = UIDeviceOrientation::landscapeLeft;
    } else if (to == "landscape-right") {
        orientation = UIDeviceOrientation::landscapeRight;
    } else if (to != "portrait") {
        throw Failure("rotate portrait, landscape-left or landscape-right");
    }
    UIDevice::current().setOrientation(orientation);
}

// Composes at the main screen's scale, so the image's pixel size follows that scale. A non-null
// error from `writePNG` means nothing usable was written.
void snapshot(const std::string& path) {
    auto window = keyWindow();
    Compositor compositor(UIScreen::main().scale());
    compositor.compose(*window);
    if (const auto error = compositor.writePNG(path)) {
        throw Failure("cannot write " + path + ": " + error->localizedDescription());
    }
}

// One line per view a person cannot see or read: "<problem>: <view>".
std::string legibility() {
    // Lays out first so the faults reflect current frames rather than stale ones.
    auto window = keyWindow();
    window->layoutIfNeeded();
    std::string out;
    for (const auto& fault : legibilityFaults(*window)) {
        out += fault.problem + ": " + fault.view + "\n";
    }
    return out;
}

// Splits a line into words; double quotes group words ("Let’s Get Started").
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (const char c : line) {
        // A quote toggles quoting and marks a word even with nothing inside, so `""` gives an
        // empty word. Quotes may sit mid-word: `ab"c d"` gives `abc d`. Spaces inside quotes are
        // kept, and runs of unquoted spaces or tabs separate words. An unmatched quote throws, and
        // `run` reports it.
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) {
                result.push_back(word);
            }
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) {
        throw Failure("unmatched quote");
    }
    if (inWord) {
        result.push_back(word);
    }
    return result;
}

// The rest of the line after the command word, for names with spaces in them.
std::string joined(const std::vector<std::string>& args, std::size_t from, std::size_t to) {
    // Words are rejoined with single spaces, so `tap Sign   in` names "Sign in". Quoting is the
    // only way to keep spacing exactly.
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        text += (i > from ? " " : "") + args[i];
    }
    return text;
}

// Called only after `run` found the command, so `args` is non-empty and the lookup cannot fail.
void need(const std::vector<std::string>& args, std::size_t count) {
    if (args.size() < count) {
        throw Failure(std::string("usage: ") + commandNamed(args[0]).usage);
    }
}

// A count must be a whole positive number: "0", "-3" and "2.5" all fail.
std::size_t lineCount(const std::string& text) {
    std::size_t used = 0;
    long count = -1;
    try {
        count = std::stol(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || count <= 0) {
        throw Failure("not a number of lines: " + text);
    }
    return static_cast<std::size_t>(count);
}

// Polls every 0.01 s on the main queue, searching the text of `screen` for `text` anywhere in it.
// With no window, the dump stays empty. The limit is printed to five characters: 10 shows as
// "10.00" and 2 as "2.000". Each round moves the text and callback into the next scheduled block.
void waitFor(std::string text, double limit, double started, Done done) {
    std::string dump;
    try {
        dump = dumpScreen();
    } catch (const Failure&) {
    }
    if (dump.find(text) != std::string::npos) {
        done("", "");
        return;
    }
    if (MainRunLoop::now() - started >= limit) {
        done("",
             "\"" + text + "\" did not appear within " + std::to_string(limit).substr(0, 5) + " s");
        return;
    }
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 0.01, [text = std::move(text), limit,
                                                                  started, done = std::move(done)] {
        waitFor(text, limit, started, done);
    });
}

}  // namespace

// Runs on the main queue. `done` is called once per line: immediately for most commands, later for
// `wait` and `wait-for`. Every std::exception, not only Failure, becomes the failure text. `wait`
// parses its seconds before scheduling, so a bad number fails at once.
void run(const std::string& line, const Done& done) {
    std::vector<std::string> args;
    try {
        args = words(line);
        if (args.empty()) {
            done("", "");
            return;
        }
        const std::string& command = commandNamed(args[0]).name;
        if (command == "screen") {
            done(dumpScreen(), "");
        } else if (command == "tap") {
            need(args, 2);
            tap(joined(args, 1, args.size()));
            done("", "");
        } else if (command == "select") {
            need(args, 2);
            selectRow(args[1]);
            done("", "");
        } else if (command == "delete") {
            need(args, 2);
            deleteRow(args[1]);
            done("", "");
        } else if (command == "alert") {
            need(args, 2);
            chooseAlertAction(joined(args, 1, args.size()));
            done("", "");
        } else if (command == "slide") {
            // The last word is the value and everything between is the name: `slide Font size 1.2`
            // drags "Font size" to 1.2.
            need(args, 3);
            slide(joined(args, 1, args.size() - 1), args.back());
            done("", "");
        } else if (command == "swipe") {
            need(args, 2);
            swipe(args[1]);
            done("", "");
        } else if (command == "rotate") {
            need(args, 2);
            rotate(args[1]);
            done("", "");
        } else if (command == "snapshot") {
            need(args, 2);
            snapshot(joined(args, 1, args.size()));
            done("", "");
        } else if (command == "legibility") {
            done(legibility(), "");
        } else if (command == "wait") {
            need(args, 2);
            DispatchQueue::main().asyncAfter(DispatchTime::now() + seconds(args[1]),
                                             [done] { done("", ""); });
        } else if (command == "wait-for") {
            need(args, 2);
            // With more than one word after the command, a last word that parses as seconds
            // becomes the limit. `wait-for Page 2` therefore waits 2 s for "Page". Quoting gives
            // one word, so `wait-for "Page 2"` waits the default 10 s for "Page 2".
            double limit = 10;
            std::size_t end = args.size();
            if (args.size() > 2) {
                try {
                    limit = seconds(args.back());
                    --end;
                } catch (const Failure&) {
                    limit = 10;  // the last word is part of the text
                }
            }
            waitFor(joined(args, 1, end), limit, MainRunLoop::now(), done);
        } else if (command == "log") {
            // Without an argument the last 20 lines; the buffer holds at most `kept`.
            done(printedLines().last(args.size() > 1 ? lineCount(args[1]) : 20), "");
        } else if (command == "help") {
            done(helpText(), "");
        } else {  // quit
            // Only requests termination; `readCommands` sees the line "quit" and stops reading.
            UIApplication::shared().requestTermination();
            done("", "");
        }
    } catch (const std::exception& failure) {
        done("", failure.what());
    }
}

// Before any space, the command names starting with the typed text: "s" offers screen, select,
// slide, swipe and snapshot in table order. After a space, the command must match exactly, and
// whole lines are returned: `head`, which is everything before the argument, plus each candidate.
std::vector<std::string> completions(const std::string& typed) {
    std::vector<std::string> lines;
    const auto space = typed.find_first_of(" \t");
    if (space == std::string::npos) {
        for (const auto& c : commands) {
            if (std::string_view(c.name).starts_with(typed)) {
                lines.emplace_back(c.name);
            }
        }
        return lines;
    }
    const std::string name = typed.substr(0, space);
    const Command* command = nullptr;
    for (const auto& c : commands) {
        // Runs to the end without breaking; names are unique, so the one exact match is kept.
        command = name == c.name ? &c : command;
    }
    if (command == nullptr) {
        return lines;
    }
    const auto from = typed.find_first_not_of(" \t", space);
    std::string head = typed.substr(0, from == std::string::npos ? typed.size() : from);
    std::string argument = from == std::string::npos ? "" : typed.substr(from);
    // An opening quote moves from the argument into `head`, and each candidate then gets a closing
    // quote. `tap "Sig` becomes `tap "Sign in"`.
    const bool quoted = argument.starts_with('"');
    if (quoted) {
        argument.erase(0, 1);
        head += '"';
    }

    std::set<std::string> names;
    const std::string_view usage = command->usage;
    if (const auto bar = usage.find('|'); bar != std::string_view::npos) {
        // The choices the usage lists ("swipe left|right").
        std::string_view choices = usage.substr(usage.find(' ') + 1);
        while (!choices.empty()) {
            const auto end = std::min(choices.find('|'), choices.size());
            names.emplace(choices.substr(0, end));
            choices.remove_prefix(std::min(end + 1, choices.size()));
        }
    } else if (command->takesName) {
        try {
            const auto window = keyWindow();
            // For `alert`, the shown alert's action titles; otherwise every identifier and shown
            // text of a visible view. Unlike `findNamed`, no reachability check is made here.
            if (name == "alert") {
                if (auto alert = std::dynamic_pointer_cast<UIAlertController>(
                        topController(window->rootViewController()))) {
                    for (const auto& action : alert->actions()) {
                        if (action->title()) {
                            names.insert(*action->title());
                        }
                    }
                }
            } else {
                std::vector<std::shared_ptr<UIView>> views;
                collect(window, views);
                for (const auto& view : views) {
                    if (!isVisible(*view)) {
                        continue;
                    }
                    if (!view->accessibilityIdentifier().empty()) {
                        names.insert(view->accessibilityIdentifier());
                    }
                    if (auto text = shownText(*view); text && !text->empty()) {
                        names.insert(*text);
                    }
                }
            }
        } catch (const Failure&) {
            // nothing is shown: nothing to offer
        }
    }
    for (const auto& candidate : names) {
        // Candidates with a newline are skipped because a typed line cannot hold one. The set
        // keeps them sorted and without duplicates.
        if (candidate.starts_with(argument) && candidate.find('\n') == std::string::npos) {
            lines.push_back(head + candidate + (quoted ? "\"" : ""));
        }
    }
    return lines;
}

// `$XDG_STATE_HOME/<bundle id>` when that variable is set and non-empty. Otherwise
// `$HOME/.local/state/<bundle id>`, with /tmp standing in for an unset or empty HOME.
std::filesystem::path stateFolder() {
    const std::string& identifier = Bundle::main().bundleIdentifier();
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
        return std::filesystem::path(state) / identifier;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local/state" / identifier;
}

namespace {

struct Reader {
    Options options;
    std::thread thread;
    // The exit status `finish` returns: 0, or 1 once a script cannot be read or one of its lines
    // fails.
    std::atomic<int> status{0};
    // Set once the run loop has ended: a command still queued will never run.
    std::atomic<bool> ending{false};
    // The terminal's settings before line editing changed them, put back at the end.
    bool interactive = false;
    termios terminal{};
    std::filesystem::path history;
};

// Kept for the process's life: a reader still waiting for input outlives main().
Reader& reader() {
    static auto* instance = new Reader;
    return *instance;
}

// Runs `work` on the main queue and waits for its answer; none when the main loop does not
// answer within `limit` (it has ended, or is busy).
template <class Work>
auto onMainQueue(Work work, std::chrono::milliseconds limit) -> std::optional<decltype(work())> {
    // Shared ownership lets a block that runs after the timeout still set its value, after this
    // function has returned with none.
    auto result = std::make_shared<std::promise<decltype(work())>>();
    auto answer = result->get_future();
    DispatchQueue::main().async([work = std::move(work), result] { result->set_value(work()); });
    if (answer.wait_for(limit) != std::future_status::ready) {
        return std::nullopt;
    }
    return answer.get();
}

// Tab at the prompt: the whole lines that complete what is typed, cut to the word being
// completed, since the line editor replaces only that word.
std::vector<std::string> offered;

// The generator readline calls repeatedly: state 0 restarts at the first entry. Each match is
// returned as a strdup'd copy for readline to free, and null ends the list.
char* nextOffered(const char* /*text*/, int state) {
    static std::size_t index = 0;
    if (state == 0) {
        index = 0;
    }
    return index < offered.size() ? strdup(offered[index++].c_str()) : nullptr;
}

// `typed` is the buffer up to the cursor. Completions are computed on the main queue, since they
// read views, with half a second to answer. Only lines agreeing with the first `start` characters
// are kept, cut at `start`: with "tap Sig" and start 4, "tap Sign in" offers "Sign in".
char** completeAtPrompt(const char* text, int start, int end) {
    rl_attempted_completion_over = 1;  // never file names
    const std::string typed(rl_line_buffer, static_cast<std::size_t>(std::max(end, 0)));
    const auto lines =
        onMainQueue([typed] { return completions(typed); }, std::chrono::milliseconds(500));
    offered.clear();
    for (const auto& line : lines.value_or(std::vector<std::string>{})) {
        if (line.compare(0, static_cast<std::size_t>(start), typed, 0,
                         static_cast<std::size_t>(start)) == 0) {
            offered.push_back(line.substr(static_cast<std::size_t>(start)));
        }
    }
    if (offered.empty()) {
        return nullptr;
    }
    // A name ending in a closing quote is complete: no space after it.
    rl_completion_append_character =
        offered.size() == 1 && offered[0].ends_with('"') ? 0 : static_cast<int>(' ');
    return rl_completion_matches(text, nextOffered);
}

// Used only at a terminal without a script. The terminal's settings are saved before readline
// changes them. History is capped at 1000 entries and kept in the state folder; a missing history
// file is ignored.
void startLineEditing(Reader& state) {
    state.interactive = true;
    ::tcgetattr(STDIN_FILENO, &state.terminal);
    // The application's own handlers end it on SIGINT; the editor's would signal the whole
    // process group a second time.
    rl_catch_signals = 0;
    rl_attempted_completion_function = completeAtPrompt;
    stifle_history(1000);
    state.history = stateFolder() / "history";
    std::error_code error;
    std::filesystem::create_directories(state.history.parent_path(), error);
    read_history(state.history.c_str());
}

// The next line, or none at the end of the input. A carriage return before the line's end
// (a file written on another system) is not part of it.
std::optional<std::string> nextLine(std::istream* script, Reader& state) {
    // Empty lines stay out of history. History is written after every line, so a killed process
    // keeps what was typed.
    if (state.interactive) {
        char* raw = readline("lumatra> ");
        if (!raw) {
            return std::nullopt;
        }
        std::string line(raw);
        std::free(raw);
        if (!line.empty()) {
            add_history(line.c_str());
            write_history(state.history.c_str());
        }
        return line;
    }
    std::string line;
    // The script when one is given, else standard input read plainly (a pipe or a file, not a
    // terminal).
    if (!std::getline(script ? *script : std::cin, line)) {
        return std::nullopt;
    }
    if (line.ends_with('\r')) {
        line.pop_back();
    }
    return line;
}

// Runs on the reader thread. A script that cannot be opened sets status 1 and ends the application
// before any line runs. Each other line is handed to `run` on the main queue. The reader then
// waits in 50 ms steps and returns once `ending` is set, since the main loop may never run the
// block.
void readCommands() {
    Reader& state = reader();
    std::ifstream file;
    const bool scripted = !state.options.scriptPath.empty();
    const auto print = state.options.print;
    if (scripted) {
        std::error_code error;
        if (std::filesystem::is_directory(state.options.scriptPath, error)) {
            print("error: cannot read " + state.options.scriptPath + ": it is a folder");
        } else {
            file.open(state.options.scriptPath);
            if (!file) {
                print("error: cannot read " + state.options.scriptPath);
            }
        }
        if (!file.is_open()) {
            state.status = 1;
            UIApplication::shared().requestTermination();
            return;
        }
    }
    int number = 0;
    while (auto line = nextLine(scripted ? &file : nullptr, state)) {
        ++number;
        const auto first = line->find_first_not_of(" \t");
        // Blank and comment lines are skipped but still counted, so error line numbers match the
        // file.
        if (first == std::string::npos || (*line)[first] == '#') {
            continue;
        }
        auto result = std::make_shared<std::promise<std::pair<std::string, std::string>>>();
        auto outcome = result->get_future();
        DispatchQueue::main().async([command = *line, result] {
            run(command, [result](const std::string& output, const std::string& failure) {
                result->set_value({output, failure});
            });
        });
        while (outcome.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (state.ending) {
                return;
            }
        }
        const auto [output, failure] = outcome.get();
        if (!output.empty()) {
            // One trailing newline is dropped because `print` adds its own.
            print(output.back() == '\n' ? output.substr(0, output.size() - 1) : output);
        }
        // A script stops at its first failure with status 1; at the prompt the reader goes on to
        // the next line.
        if (failure.empty()) {
            print("ok");
        } else if (scripted) {
            print("error: line " + std::to_string(number) + ": " + failure);
            state.status = 1;
            break;
        } else {
            print("error: " + failure);
        }
        // Stops after `quit`, and also when something else has already requested termination.
        if (*line == "quit" || UIApplication::shared().isTerminationRequested()) {
            return;
        }
    }
    // The end of the input ends the application, keeping whatever status was set.
    UIApplication::shared().requestTermination();
}

}  // namespace

// The default print writes each line in one write so lines from other threads do not interleave
// inside it. A log path of "-" captures nothing, and an empty one uses `output.log` in the state
// folder.
void start(Options options) {
    if (!options.print) {
        // One write a line: the screens print from the main thread meanwhile, and a reader
        // of this output looks for whole "ok" lines.
        options.print = [](const std::string& text) { std::cout << (text + "\n") << std::flush; };
    }
    if (options.logPath != "-") {
        const std::filesystem::path log = options.logPath.empty()
                                              ? stateFolder() / "output.log"
                                              : std::filesystem::path(options.logPath);
        printedLines().open(log);
        if (!printedLines().isOpen()) {
            std::cerr << "lumatra: cannot write " << log.string() << "; `log` shows the lines\n";
        }
        // Installed even when the file did not open, so `log` still works from memory.
        setPrintedLineSink([](std::string_view line) { printedLines().add(line); });
    }
    Reader& state = reader();
    state.options = std::move(options);
    // Line editing only when no script is given and standard input is a terminal; otherwise plain
    // line reading.
    if (state.options.scriptPath.empty() && ::isatty(STDIN_FILENO)) {
        startLineEditing(state);
    }
    state.thread = std::thread(readCommands);
}

// Sets `ending` so a waiting reader returns at its next 50 ms check. The thread is detached rather
// than joined because it may be blocked on input forever. Returns the status the reader set.
int finish() {
    Reader& state = reader();
    state.ending = true;
    if (state.thread.joinable()) {
        // A reader waiting for input (a prompt, a pipe left open) is left to the process's end,
        // with the terminal as it found it.
        if (state.interactive) {
            ::tcsetattr(STDIN_FILENO, TCSANOW, &state.terminal);
        }
        state.thread.detach();
    }
    return state.status;
}

}  // namespace Console
