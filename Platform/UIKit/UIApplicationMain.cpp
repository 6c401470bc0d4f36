/*
 * Starts and runs the application: it installs termination-signal forwarding, makes and launches
 * the application delegate, connects one window scene, then turns the main run loop until
 * termination is requested and tears the run down. A SIGTERM or SIGINT handler writes one byte
 * into a pipe, and a watcher thread reads it and calls UIApplication::requestTermination. The
 * TerminationSignals object lives on UIApplicationMain's stack, so its handlers and watcher
 * outlast endRun and dropQueuedWork. They are removed only as the function returns.
 */
#include "UIKit/UIApplicationMain.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <thread>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIScene.h"
#include "UIKit/UIStoryboard.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

namespace {

// Signals reach the run loop through a pipe: the handler only writes a byte, and a
// watcher thread turns it into a termination request.
std::array<int, 2> signalPipe{-1, -1};

// Does nothing but write(), which POSIX allows inside a signal handler. The byte 't' tells the
// watcher to request termination, unlike the 'q' the destructor sends.
void onSignal(int /*signal*/) {
    const char byte = 't';
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

class TerminationSignals {
  public:
    TerminationSignals() {
        // If the pipe cannot be made, no handler is installed and installed_ stays false, so the
        // signals keep their previous behaviour and the destructor does nothing.
        if (::pipe2(signalPipe.data(), O_CLOEXEC) != 0) {
            return;
        }
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, &previousTerm_);
        ::sigaction(SIGINT, &action, &previousInt_);
        installed_ = true;
        // Termination is requested on this thread, outside signal context. A signal only makes the
        // blocked read() return.
        watcher_ = std::thread([] {
            char byte = 0;
            // The loop ends when read() fails or hits end of file, as well as on the stop byte.
            while (::read(signalPipe[0], &byte, 1) == 1) {
                if (byte != 't') {
                    return;  // asked to stop watching
                }
                UIApplication::shared().requestTermination();
            }
        });
    }

    // Handlers are restored before the pipe closes, so a late signal cannot write to a closed
    // descriptor. The stop byte wakes the watcher, and it is joined before its read end is closed.
    ~TerminationSignals() {
        if (!installed_) {
            return;
        }
        ::sigaction(SIGTERM, &previousTerm_, nullptr);
        ::sigaction(SIGINT, &previousInt_, nullptr);
        const char stop = 'q';
        [[maybe_unused]] const auto written = ::write(signalPipe[1], &stop, 1);
        watcher_.join();
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        // Resets the descriptors to -1 for a later run.
        signalPipe = {-1, -1};
    }

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  private:
    bool installed_ = false;
    struct sigaction previousTerm_ {};
    struct sigaction previousInt_ {};
    std::thread watcher_;
};

// The order matters: the window is handed to the scene delegate before willConnectTo, so that call
// can already see it. The window is shown only after that, and the scene is activated last.
void connectScene(UIApplication& application, UIApplicationDelegate& delegate) {
    auto session = std::make_shared<UISceneSession>("UIApplicationMain.scene.1",
                                                    UIWindowSceneSessionRoleApplication);
    const UISceneConnectionOptions options;
    auto configuration = UIApplicationSceneManifest::resolve(
        delegate.configurationForConnecting(application, session, options));
    session->setConfiguration(configuration);

    auto scene = std::make_shared<UIWindowScene>(session);
    // Without a delegate factory the scene has no delegate, so both setWindow and willConnectTo
    // are skipped.
    if (configuration.delegateClass) {
        scene->setDelegate(configuration.delegateClass());
    }
    application.addConnectedScene(scene);

    std::shared_ptr<UIWindow> window;
    // Without a storyboard no window is built here; it stays null and makeKeyAndVisible is
    // skipped.
    if (configuration.storyboardName) {
        auto storyboard = UIStoryboard::named(*configuration.storyboardName);
        window = std::make_shared<UIWindow>(scene);
        window->setWindowScene(scene);
        window->setRootViewController(storyboard->instantiateInitialViewController());
        if (auto windowDelegate =
                std::dynamic_pointer_cast<UIWindowSceneDelegate>(scene->delegate())) {
            windowDelegate->setWindow(window);
        }
    }
    if (auto sceneDelegate = scene->delegate()) {
        sceneDelegate->willConnectTo(scene, session, options);
    }
    if (window) {
        window->makeKeyAndVisible();
    }
    scene->activate();
}

}  // namespace

int UIApplicationMain(int /*argc*/, char** /*argv*/,
                      const UIApplicationDelegateFactory& delegateFactory) {
    MainRunLoop::bindToCurrentThread();
    TerminationSignals signals;

    UIApplication& application = UIApplication::shared();
    // Both a null factory and a factory that answers null fall back to a plain
    // UIApplicationDelegate.
    auto delegate = delegateFactory ? delegateFactory() : nullptr;
    if (!delegate) {
        delegate = std::make_shared<UIApplicationDelegate>();
    }
    application.setDelegate(delegate);
    delegate->didFinishLaunchingWithOptions(application, std::nullopt);
    connectScene(application, *delegate);

    // The termination flag is checked again each time run() returns, so the loop ends only once
    // termination is requested.
    while (!application.isTerminationRequested()) {
        MainRunLoop::run();
    }
    delegate->applicationWillTerminate(application);
    // The process ends next. What the run built (scenes, windows, their screens, work still
    // queued) goes now, while every library is whole: one loaded on first use, such as the PDF
    // reader, has already run its own exit-time destructors when the process's statics go.
    application.endRun();
    MainRunLoop::dropQueuedWork();
    return 0;
}
