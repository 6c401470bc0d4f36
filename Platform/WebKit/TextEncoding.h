#pragma once

#include <optional>
#include <string>
#include <string_view>

// Character encodings as the web names them ("windows-1252", "UTF-16LE", ...), found and
// decoded by the rules browsers follow.

// The encoding a label names ("latin1", " UTF8 ", "shift_jis"), or none for a label the web
// does not know. Several labels name another encoding than their own on the web: ASCII and
// ISO-8859-1 are windows-1252, ISO-8859-9 is windows-1254.
std::optional<std::string> encodingForLabel(std::string_view label);

// The charset parameter of a Content-Type value ("text/html; charset=\"latin1\""), if any.
std::optional<std::string> charsetParameter(std::string_view contentType);

// The encoding a page's bytes are in: a byte order mark; else the charset its answer
// declared; else (HTML only) a <meta> declaration in its first 1024 bytes; else UTF-8 when
// the bytes are valid UTF-8, and windows-1252 when not.
std::string sniffEncoding(std::string_view bytes, std::optional<std::string_view> declaredCharset,
                          bool html);

// The bytes as UTF-8, from `encoding` (a name encodingForLabel answers), its byte order mark
// dropped; what cannot be decoded becomes U+FFFD.
std::string decodeToUTF8(std::string_view bytes, const std::string& encoding);
