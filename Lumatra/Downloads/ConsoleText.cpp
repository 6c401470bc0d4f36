/*
 * Formats floats and strings for printing and sends printed lines to a replaceable sink or to
 * standard output, with one mutex serialising both the printing and the swapping of the sink.
 */
#include "Downloads/ConsoleText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <utility>

namespace {

std::mutex& outputMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(std::string_view)>& printedLineSink() {
    static std::function<void(std::string_view)> sink;
    return sink;
}

}  // namespace

std::string floatDescription(float value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    const float magnitude = std::fabs(value);
    // Plain digits while every whole number is exact (below 2^24), an exponent outside,
    // as the platform prints floats.
    const bool exponent = magnitude != 0 && (magnitude < 1e-4F || magnitude >= 16777216.0F);
    // Example: 0.5 prints "0.5", 3.0 prints "3" and gains ".0", 2e7 prints "2e+07".
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value,
                      exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (!exponent && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string debugQuoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            case '\0':
                quoted += "\\0";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char escape[16];
                    std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
                    quoted += escape;
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

// Setting an empty function restores printing to standard output.
void setPrintedLineSink(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(outputMutex());
    printedLineSink() = std::move(sink);
}

void printLine(std::string_view text) {
    std::lock_guard lock(outputMutex());
    // The sink is called with the mutex held, so it must not print through printLine itself.
    if (printedLineSink()) {
        printedLineSink()(text);
    } else {
        // std::endl flushes each line.
        std::cout << text << std::endl;
    }
}

void debugPrint(std::string_view text) {
    printLine(debugQuoted(text));
}
