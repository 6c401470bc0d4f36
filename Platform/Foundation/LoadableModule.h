#pragma once

#include <string>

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
