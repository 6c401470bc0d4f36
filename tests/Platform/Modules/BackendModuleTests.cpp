/*
 * Checks that backend modules are loaded from beside the library that loads them, that load
 * failures give readable messages, and that a media engine whose module is missing fails its
 * player items with that message. Every lookup goes through loadModuleSymbol with a module file
 * name, a function name and an address inside the loading library.
 */
#include <gtest/gtest.h>

#include <string>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVMediaEngine.h"
#include "AVFoundation/AVPlayerItem.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/LoadableModule.h"
#include "Foundation/NSError.h"
#include "PDFKit/PDFDocument.h"
#include "Rendering/DesktopWindow.h"

namespace {

TEST(BackendModules, EachIsFoundBesideTheLibraryThatLoadsIt) {
    struct Case {
        const char* module;
        const char* function;
        const void* anchor;  // inside the library that loads the module
    };
    for (const Case c : {
             Case{"libAVFoundationFFmpeg.so", "AVFoundationMakeMediaEngine",
                  reinterpret_cast<const void*>(&AVMediaEngine::current)},
             Case{"libAVFoundationSDLAudio.so", "AVFoundationOpenAudioOutput",
                  reinterpret_cast<const void*>(&AVMediaEngine::current)},
             Case{"libPDFKitPoppler.so", "PDFKitReadDocument",
                  reinterpret_cast<const void*>(&PDFDocument::open)},
             Case{"libRenderingSDLWindow.so", "RenderingOpenDesktopSurface",
                  reinterpret_cast<const void*>(&DesktopWindow::displayAvailable)},
         }) {
        // The result tests as true on success and carries either the function's address or an
        // error.
        const auto found = loadModuleSymbol(c.module, c.function, c.anchor);
        // Streamed gtest messages are evaluated only when the expectation fails, so error() is
        // read only for a failed load.
        EXPECT_TRUE(found) << c.module << ": " << found.error()->localizedDescription();
        // Guards value(), which a failed load would not have.
        if (found) {
            EXPECT_NE(found.value(), nullptr) << c.module;
        }
    }
}

TEST(BackendModules, MissingModuleOrFunctionIsAClearError) {
    const auto* anchor = reinterpret_cast<const void*>(&AVMediaEngine::current);
    const auto noModule = loadModuleSymbol("libNoSuchBackend.so", "make", anchor);
    ASSERT_FALSE(noModule);
    const std::string error = noModule.error()->localizedDescription();
    // The message names the module first and then gives the loader's own reason for the missing
    // file.
    EXPECT_NE(error.find("cannot load libNoSuchBackend.so: "), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    const auto noFunction = loadModuleSymbol("libPDFKitPoppler.so", "noSuchFunction",
                                             reinterpret_cast<const void*>(&PDFDocument::open));
    ASSERT_FALSE(noFunction);
    // When the module loads but lacks the function, the whole message is fixed and compared
    // exactly.
    EXPECT_EQ(noFunction.error()->localizedDescription(),
              "cannot load libPDFKitPoppler.so: it has no noSuchFunction");
}

TEST(BackendModules, MediaEngineWhoseModuleIsMissingFailsItsItemsWithTheReason) {
    // The engine is installed globally and fails later, so the test runs the main run loop until
    // the item reports failed.
    AVMediaEngine::install(AVMediaEngine::makeDefault("libNoSuchBackend.so"));
    auto item = AVPlayerItem::make(URL::fileURLWithPath("/tmp/any.mp4"));
    ASSERT_TRUE(
        MainRunLoop::runUntil([&] { return item->status() == AVPlayerItemStatus::failed; }));
    ASSERT_NE(item->error(), nullptr);
    EXPECT_EQ(item->error()->domain(), AVFoundationErrorDomain);
    EXPECT_NE(item->error()->localizedDescription().find("cannot load libNoSuchBackend.so"),
              std::string::npos)
        << item->error()->localizedDescription();
    // Clears the broken global engine so later tests do not inherit it.
    AVMediaEngine::install(nullptr);
}

}  // namespace
