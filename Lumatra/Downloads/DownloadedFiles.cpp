/*
 * Builds the paths of downloaded chapter files from the first user-domain Documents folder the
 * file manager reports and from the decimal-id naming rule.
 */
#include "Downloads/DownloadedFiles.h"

#include "Foundation/FileManager.h"

// Example: 42 gives "42.mp4", and -3 gives "-3.mp4".
std::string videoFileName(std::int64_t videoId) {
    return std::to_string(videoId) + ".mp4";
}

std::optional<URL> documentsFolderURL() {
    const auto folders =
        FileManager::defaultManager().urls(FileManager::SearchPathDirectory::documentDirectory,
                                           FileManager::SearchPathDomainMask::userDomainMask);
    if (folders.empty()) {
        return std::nullopt;
    }
    return folders.front();
}

std::optional<URL> downloadedFileURL(const std::string& fileName) {
    auto folder = documentsFolderURL();
    if (!folder) {
        return std::nullopt;
    }
    return folder->appendingPathComponent(fileName);
}

std::optional<URL> downloadedFileURL(std::int64_t videoId) {
    return downloadedFileURL(videoFileName(videoId));
}
