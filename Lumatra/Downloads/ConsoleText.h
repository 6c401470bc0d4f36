#pragma once

#include <functional>
#include <string>
#include <string_view>

// The console's forms of values, as the application prints them.

// A 32-bit float in its standard text form: the shortest digits that read back as the
// same value, always with a fraction or an exponent ("0.5", "1.0", "0.33333334", "1e-05").
std::string floatDescription(float value);

// Text in quoted (debug) form: inside double quotes, with quotes, backslashes and control
// characters escaped.
std::string debugQuoted(std::string_view text);

// Prints one line in quoted form, or as plain text; whole lines, safe from any thread.
void debugPrint(std::string_view text);
void printLine(std::string_view text);

// Where printed lines go: standard output, unless a sink takes them (the console sends them to its
// log, so they do not bury its replies). The sink is called with one line at a time, never two at
// once. Null: standard output again.
void setPrintedLineSink(std::function<void(std::string_view)> sink);
