/*
 * Finds a function in a module that sits next to the calling library. dladdr names the library
 * file holding the anchor address, the module is opened from that file's folder, and dlsym fetches
 * the symbol. Each failure becomes a LoadableModule error whose description names the module file
 * and the cause.
 */
#include "Foundation/LoadableModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <mutex>

Result<void*> loadModuleSymbol(const std::string& fileName, const char* symbol,
                               const void* anchor) {
    const auto failure = [&fileName](std::int64_t code, const std::string& why) {
        return describedError(LoadableModuleErrorDomain, code,
                              "cannot load " + fileName + ": " + why);
    };
    // dlerror's text is per thread but its state is shared with every other dl call.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    Dl_info info{};
    if (dladdr(anchor, &info) == 0 || info.dli_fname == nullptr) {
        return failure(LoadableModuleNotLoaded, "the library that needs it cannot be located");
    }
    const auto path = std::filesystem::path(info.dli_fname).parent_path() / fileName;
    // Clears any earlier message, so the one read after a failed dlopen belongs to that call.
    dlerror();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* cause = dlerror();
        return failure(LoadableModuleNotLoaded, cause != nullptr ? cause : "unknown error");
    }
    void* function = dlsym(module, symbol);
    if (function == nullptr) {
        // Gives back this open's reference to the module when it lacks the function.
        dlclose(module);
        return failure(LoadableModuleFunctionMissing, std::string("it has no ") + symbol);
    }
    return function;
}

void reportMissingModule(std::string_view what, const NSError& error) {
    std::cerr << what << " (" << error.localizedDescription() << ")\n";
}
