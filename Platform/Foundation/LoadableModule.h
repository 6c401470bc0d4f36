#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Foundation/NSError.h"
#include "Foundation/Result.h"

// Heavy backends (media decoding, sound output, PDF rendering, the desktop window) live in
// modules of their own that a platform library loads on first use, so that a process that never
// plays, sounds, reads a PDF or opens a window does not pay for loading them at start.
//
// Why a module's function could not be had; the description names the module and says why.
inline constexpr const char* LoadableModuleErrorDomain = "Foundation.LoadableModule";
inline constexpr std::int64_t LoadableModuleNotLoaded = 1;
inline constexpr std::int64_t LoadableModuleFunctionMissing = 2;

// The function `symbol` of the module `fileName`, found in the folder of the library that holds
// `anchor` (any address inside the library that asks), loaded on first use. A module stays
// loaded for the life of the process. Fails when the module cannot be loaded or does not have
// the function.
Result<void*> loadModuleSymbol(const std::string& fileName, const char* symbol, const void* anchor);

// The same, cast to the function's type.
template <typename Function>
Result<Function*> loadModuleFunction(const std::string& fileName, const char* symbol,
                                     const void* anchor) {
    auto found = loadModuleSymbol(fileName, symbol, anchor);
    if (!found) {
        return found.error();
    }
    return reinterpret_cast<Function*>(found.value());
}

// The same, for a backend a layer can do without: when the function cannot be loaded, says so
// on standard error as "<what> (<why>)" and answers null. Callers keep the answer in a static,
// so that it is said once.
void reportMissingModule(std::string_view what, const NSError& error);

template <typename Function>
Function* loadModuleFunctionOrReport(const std::string& fileName, const char* symbol,
                                     const void* anchor, std::string_view what) {
    auto function = loadModuleFunction<Function>(fileName, symbol, anchor);
    if (!function) {
        reportMissingModule(what, *function.error());
        return nullptr;
    }
    return function.value();
}
