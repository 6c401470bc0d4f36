#include "App/Console.h"

#include <editline/readline.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "Dispatch/Dispatch.h"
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

bool isInside(const UIView* view, const UIView* ancestor) {
    for (const UIView* v = view; v; v = v->superview().get()) {
        if (v == ancestor) {
            return true;
        }
    }
    return false;
}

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
    CGRect part = view.convertRectTo(view.bounds(), &window);
    const auto clip = [&part](CGRect limit) {
        const CGFloat left = std::max(part.minX(), limit.minX());
        const CGFloat top = std::max(part.minY(), limit.minY());
        const CGFloat right = std::min(part.maxX(), limit.maxX());
        const CGFloat bottom = std::min(part.maxY(), limit.maxY());
        part = {left, top, std::max<CGFloat>(0, right - left), std::max<CGFloat>(0, bottom - top)};
    };
    clip(window.bounds());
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
    const auto window = keyWindow();
    std::vector<std::shared_ptr<UIView>> views;
    collect(window, views);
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
                notReached = notReached.empty() ? "\"" + name + "\" is hidden" : notReached;
                continue;
            }
            if (visiblePart(*window, *view).isEmpty()) {
                notReached = "\"" + name + "\" is out of view";
                continue;
            }
            if (!reachablePoint(*window, *view)) {
                const auto cover = window->hitTest(
                    centre(view->convertRectTo(view->bounds(), window.get())), nullptr);
                notReached = "\"" + name + "\" is covered" +
                             (cover ? " by " + UIResponder::typeName(*cover) : "");
                continue;
            }
            matches.push_back(view);
        }
        if (matches.size() > 1) {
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

std::shared_ptr<UIViewController> topController(std::shared_ptr<UIViewController> controller) {
    while (controller && controller->presentedViewController()) {
        controller = controller->presentedViewController();
    }
    return controller;
}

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

void deleteRow(const std::string& text) {
    auto table = topmostTable();
    if (!table->swipeToDelete({rowNumber(text, *table), 0})) {
        throw Failure("row " + text + " cannot be deleted");
    }
}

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

void snapshot(const std::string& path) {
    auto window = keyWindow();
    Compositor compositor(UIScreen::main().scale());
    compositor.compose(*window);
    if (auto failure = compositor.writePNG(path); !failure.empty()) {
        throw Failure("cannot write " + path + ": " + failure);
    }
}

// One line per view a person cannot see or read: "<problem>: <view>".
std::string legibility() {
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
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        text += (i > from ? " " : "") + args[i];
    }
    return text;
}

void need(const std::vector<std::string>& args, std::size_t count, const char* usage) {
    if (args.size() < count) {
        throw Failure(std::string("usage: ") + usage);
    }
}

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

void run(const std::string& line, const Done& done) {
    std::vector<std::string> args;
    try {
        args = words(line);
        if (args.empty()) {
            done("", "");
            return;
        }
        const std::string& command = args[0];
        if (command == "screen") {
            done(dumpScreen(), "");
        } else if (command == "tap") {
            need(args, 2, "tap TEXT");
            tap(joined(args, 1, args.size()));
            done("", "");
        } else if (command == "select") {
            need(args, 2, "select N");
            selectRow(args[1]);
            done("", "");
        } else if (command == "delete") {
            need(args, 2, "delete N");
            deleteRow(args[1]);
            done("", "");
        } else if (command == "alert") {
            need(args, 2, "alert TITLE");
            chooseAlertAction(joined(args, 1, args.size()));
            done("", "");
        } else if (command == "slide") {
            need(args, 3, "slide TEXT VALUE");
            slide(joined(args, 1, args.size() - 1), args.back());
            done("", "");
        } else if (command == "swipe") {
            need(args, 2, "swipe left|right");
            swipe(args[1]);
            done("", "");
        } else if (command == "rotate") {
            need(args, 2, "rotate portrait|landscape-left|landscape-right");
            rotate(args[1]);
            done("", "");
        } else if (command == "snapshot") {
            need(args, 2, "snapshot FILE");
            snapshot(joined(args, 1, args.size()));
            done("", "");
        } else if (command == "legibility") {
            done(legibility(), "");
        } else if (command == "wait") {
            need(args, 2, "wait SECONDS");
            DispatchQueue::main().asyncAfter(DispatchTime::now() + seconds(args[1]),
                                             [done] { done("", ""); });
        } else if (command == "wait-for") {
            need(args, 2, "wait-for TEXT [SECONDS]");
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
        } else if (command == "quit") {
            UIApplication::shared().requestTermination();
            done("", "");
        } else {
            throw Failure("unknown command: " + command);
        }
    } catch (const std::exception& failure) {
        done("", failure.what());
    }
}

namespace {

struct Reader {
    Options options;
    std::thread thread;
    std::atomic<int> status{0};
    // Set once the run loop has ended: a command still queued will never run.
    std::atomic<bool> ending{false};
};

// Kept for the process's life: a reader still waiting for input outlives main().
Reader& reader() {
    static auto* instance = new Reader;
    return *instance;
}

// The next line, or none at the end of the input.
std::optional<std::string> nextLine(std::istream* script, bool interactive) {
    if (interactive) {
        char* raw = readline("lumatra> ");
        if (!raw) {
            return std::nullopt;
        }
        std::string line(raw);
        std::free(raw);
        if (!line.empty()) {
            add_history(line.c_str());
        }
        return line;
    }
    std::string line;
    if (!std::getline(script ? *script : std::cin, line)) {
        return std::nullopt;
    }
    return line;
}

void readCommands() {
    Reader& state = reader();
    std::ifstream file;
    if (!state.options.scriptPath.empty()) {
        file.open(state.options.scriptPath);
    }
    const bool scripted = !state.options.scriptPath.empty();
    const bool interactive = !scripted && ::isatty(STDIN_FILENO);
    const auto print = state.options.print;
    if (scripted && !file) {
        print("error: cannot read " + state.options.scriptPath);
        state.status = 1;
        UIApplication::shared().requestTermination();
        return;
    }
    int number = 0;
    while (auto line = nextLine(scripted ? &file : nullptr, interactive)) {
        ++number;
        const auto first = line->find_first_not_of(" \t");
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
            print(output.back() == '\n' ? output.substr(0, output.size() - 1) : output);
        }
        if (failure.empty()) {
            print("ok");
        } else if (scripted) {
            print("error: line " + std::to_string(number) + ": " + failure);
            state.status = 1;
            break;
        } else {
            print("error: " + failure);
        }
        if (*line == "quit" || UIApplication::shared().isTerminationRequested()) {
            return;
        }
    }
    UIApplication::shared().requestTermination();
}

}  // namespace

void start(Options options) {
    if (!options.print) {
        // One write a line: the screens print from the main thread meanwhile, and a reader
        // of this output looks for whole "ok" lines.
        options.print = [](const std::string& text) { std::cout << (text + "\n") << std::flush; };
    }
    reader().options = std::move(options);
    reader().thread = std::thread(readCommands);
}

int finish() {
    Reader& state = reader();
    state.ending = true;
    if (state.thread.joinable()) {
        // A reader waiting for input (a prompt, a pipe left open) is left to the process's end.
        state.thread.detach();
    }
    return state.status;
}

}  // namespace Console
