/*
 * Turns a responder's dynamic type into a readable class name for dumps. It demangles with the C++
 * ABI helper and falls back to the mangled name when that fails.
 */
#include "UIKit/UIResponder.h"

#include <cxxabi.h>

#include <cstdlib>

std::string UIResponder::typeName(const UIResponder& responder) {
    const char* mangled = typeid(responder).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
    std::free(demangled);  // NOLINT(cppcoreguidelines-no-malloc)
    return name;
}
