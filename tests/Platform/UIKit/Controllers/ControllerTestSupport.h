/*
 * Shared fixture for the controller tests. Probe controllers write each life-cycle call into one
 * EventLog owned by ControllerTest, and take() returns and empties that log. Every probe() shares
 * the fixture's log, so the log's order is the order in which calls reached the different
 * controllers. The main queue is drained around each case so no queued work crosses between tests.
 */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIViewController.h"

using EventLog = std::vector<std::string>;

// A controller that writes each life-cycle call it hears into a shared log as
// "<name>.<call>".
class Probe : public UIViewController {
  public:
    // name is the prefix of every entry; log is shared with the fixture and the other probes.
    Probe(std::string name, std::shared_ptr<EventLog> log)
        : name_(std::move(name)), log_(std::move(log)) {}

    void loadView() override {
        note("loadView");
        // Logs first, then lets the base class make the default view.
        UIViewController::loadView();
    }
    void viewDidLoad() override { note("viewDidLoad"); }
    void viewWillAppear(bool /*animated*/) override { note("willAppear"); }
    void viewDidAppear(bool /*animated*/) override { note("didAppear"); }
    void viewWillDisappear(bool /*animated*/) override { note("willDisappear"); }
    void viewDidDisappear(bool /*animated*/) override { note("didDisappear"); }
    void viewWillTransition(
        CGSize size,
        const std::shared_ptr<UIViewControllerTransitionCoordinator>& coordinator) override {
        note("willTransition " + std::to_string(static_cast<int>(size.width)) + "x" +
             std::to_string(static_cast<int>(size.height)));
        // The completion may run after the controller is released, so it logs only while a weak
        // reference still locks.
        std::weak_ptr<UIViewController> weak = shared_from_this();
        coordinator->animate([this](const auto&) { note("alongside"); },
                             [this, weak](const auto&) {
                                 if (weak.lock()) {
                                     note("transitionCompleted");
                                 }
                             });
        // The base call comes after this controller's own note and blocks, which gives the
        // parent-before-child order the size test expects.
        UIViewController::viewWillTransition(size, coordinator);
    }
    // Lets a test narrow one controller's orientations; the default is all.
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override { return mask; }

    // A const method may append because only the pointed-to log changes, not the pointer.
    void note(const std::string& call) const { log_->push_back(name_ + "." + call); }

    UIInterfaceOrientationMask mask = UIInterfaceOrientationMask::all;

  private:
    std::string name_;
    std::shared_ptr<EventLog> log_;
};

// Each case starts from an empty main queue and a fresh application.
class ControllerTest : public testing::Test {
  protected:
    // Drains the main queue before and after each case so work queued by one test never runs in
    // another.
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }

    std::shared_ptr<Probe> probe(const std::string& name) {
        return std::make_shared<Probe>(name, log);
    }
    // The log so far, emptied.
    EventLog take() {
        // A moved-from vector is valid but unspecified, so clear() makes the shared log definitely
        // empty.
        EventLog taken = std::move(*log);
        log->clear();
        return taken;
    }

    // Shared with every Probe this fixture makes.
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();

  private:
    static void clean() { MainRunLoop::runUntilIdle(); }
};
