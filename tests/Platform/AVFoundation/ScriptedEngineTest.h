#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "AVFoundation/ScriptedMediaEngine.h"
#include "Dispatch/Dispatch.h"

// A test whose media objects run on a fresh scripted engine and a clean main run loop.
class ScriptedEngineTest : public testing::Test {
  protected:
    void SetUp() override {
        MainRunLoop::reset();
        engine = std::make_shared<ScriptedMediaEngine>();
        AVMediaEngine::install(engine);
    }
    void TearDown() override {
        MainRunLoop::reset();
        AVMediaEngine::install(nullptr);
    }

    std::shared_ptr<ScriptedMediaEngine> engine;
};
