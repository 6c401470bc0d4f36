#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/URL.h"

// Cocoa error codes of file operations (NSCocoaErrorDomain).
inline constexpr std::int64_t NSFileNoSuchFileError = 4;
inline constexpr std::int64_t NSFileWriteUnknownError = 512;
inline constexpr std::int64_t NSFileWriteNoPermissionError = 513;
inline constexpr std::int64_t NSFileWriteFileExistsError = 516;
inline constexpr std::int64_t NSFileWriteOutOfSpaceError = 640;
inline constexpr std::int64_t NSFileWriteVolumeReadOnlyError = 642;

// User-info keys of file errors.
inline constexpr const char* NSFilePathErrorKey = "NSFilePath";
inline constexpr const char* NSSourceFilePathErrorKey = "NSSourceFilePathErrorKey";
inline constexpr const char* NSDestinationFilePathErrorKey = "NSDestinationFilePath";
inline constexpr const char* NSUserStringVariantErrorKey = "NSUserStringVariant";

// Files and the application's standard folders, over std::filesystem. The folders live in
// the application's container (Bundle::containerDirectory()) and are made when first asked
// for. Safe from any thread.
class FileManager {
  public:
    enum class SearchPathDirectory {
        documentDirectory,            // Documents
        libraryDirectory,             // Library
        applicationSupportDirectory,  // Library/Application Support
        cachesDirectory,              // Library/Caches
    };
    enum class SearchPathDomainMask { userDomainMask };

    static FileManager& defaultManager();

    // The folder's address; one entry for the user domain.
    std::vector<URL> urls(SearchPathDirectory directory, SearchPathDomainMask domainMask) const;

    // Moves a file or folder. Fails, leaving both sides as they were, when the source is
    // missing or anything exists at the destination (NSFileWriteFileExistsError).
    std::shared_ptr<const NSError> moveItem(const URL& at, const URL& to) const;
    // Removes a file, or a folder with its contents. Fails when nothing is there.
    std::shared_ptr<const NSError> removeItem(const std::string& atPath) const;
    std::shared_ptr<const NSError> removeItem(const URL& at) const { return removeItem(at.path()); }
    bool fileExists(const std::string& atPath) const;

    // Claims the application's container (Bundle::containerDirectory(), made if missing) for
    // this process alone until it ends: an exclusive lock on the container's folder, which the
    // system lets go of however the process ends. Fails while another process holds it, with
    // an error that names the container; claiming again in the same process succeeds.
    std::shared_ptr<const NSError> claimContainer() const;
};

// The folders' paths; with expandTilde false, a path inside the home folder starts with "~".
std::vector<std::string> NSSearchPathForDirectoriesInDomains(
    FileManager::SearchPathDirectory directory, FileManager::SearchPathDomainMask domainMask,
    bool expandTilde);
