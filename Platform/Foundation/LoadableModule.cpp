#include "Foundation/LoadableModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <mutex>

void* loadModuleSymbol(const std::string& fileName, const char* symbol, const void* anchor,
                       std::string& error) {
    // dlerror's text is per thread but its state is shared with every other dl call.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    Dl_info info{};
    if (dladdr(anchor, &info) == 0 || info.dli_fname == nullptr) {
        error = "cannot load " + fileName + ": the library that needs it cannot be located";
        return nullptr;
    }
    const auto path = std::filesystem::path(info.dli_fname).parent_path() / fileName;
    dlerror();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* cause = dlerror();
        error = "cannot load " + fileName + ": " + (cause != nullptr ? cause : "unknown error");
        return nullptr;
    }
    void* function = dlsym(module, symbol);
    if (function == nullptr) {
        dlclose(module);
        error = "cannot load " + fileName + ": it has no " + symbol;
        return nullptr;
    }
    return function;
}

void reportMissingModule(std::string_view what, const std::string& error) {
    std::cerr << what << " (" << error << ")\n";
}
