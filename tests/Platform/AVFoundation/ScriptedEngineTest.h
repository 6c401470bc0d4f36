#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "AVFoundation/ScriptedMediaEngine.h"
#include "Dispatch/Dispatch.h"

// A test whose media objects run on a fresh scripted engine and a clean main run loop.
class ScriptedEngineTest : public testing::Test {
  protected:
    void SetUp() override {
        engine = std::make_shared<ScriptedMediaEngine>();
        AVMediaEngine::install(engine);
    }
    std::shared_ptr<ScriptedMediaEngine> engine;
};
