#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/URL.h"

// Where downloaded chapters live: the one place that knows. Each is a file in Documents named
// by its video id in decimal, then ".mp4"; a record keeps that name, relative to Documents.

// The name of a chapter's downloaded file.
std::string videoFileName(std::int64_t videoId);

// The Documents folder; none when the platform gives none.
std::optional<URL> documentsFolderURL();

// A file of Documents by its name (a record's file name), or a chapter's downloaded file by its
// video id; none without a Documents folder.
std::optional<URL> downloadedFileURL(const std::string& fileName);
std::optional<URL> downloadedFileURL(std::int64_t videoId);
