#pragma once

#include <string>
#include <string_view>

// Heavy backends (media decoding, sound output, PDF rendering, the desktop window) live in
// modules of their own that a platform library loads on first use, so that a process that never
// plays, sounds, reads a PDF or opens a window does not pay for loading them at start.
//
// The function `symbol` of the module `fileName`, found in the folder of the library that holds
// `anchor` (any address inside the library that asks), loaded on first use. A module stays
// loaded for the life of the process. Null, with `error` saying which module and why, when the
// module cannot be loaded or does not have the function.
void* loadModuleSymbol(const std::string& fileName, const char* symbol, const void* anchor,
                       std::string& error);

// The same, cast to the function's type.
template <typename Function>
Function* loadModuleFunction(const std::string& fileName, const char* symbol, const void* anchor,
                             std::string& error) {
    return reinterpret_cast<Function*>(loadModuleSymbol(fileName, symbol, anchor, error));
}

// The same, for a backend a layer can do without: when the function cannot be loaded, says so
// on standard error as "<what> (<why>)" and answers null. Callers keep the answer in a static,
// so that it is said once.
void reportMissingModule(std::string_view what, const std::string& error);

template <typename Function>
Function* loadModuleFunctionOrReport(const std::string& fileName, const char* symbol,
                                     const void* anchor, std::string_view what) {
    std::string error;
    auto* function = loadModuleFunction<Function>(fileName, symbol, anchor, error);
    if (function == nullptr) {
        reportMissingModule(what, error);
    }
    return function;
}
