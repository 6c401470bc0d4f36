/*
 * Maps the application's standard folders into its container and reports failed moves, removals
 * and container claims as NSCocoaErrorDomain errors. Each failing operation comes down to one
 * POSIX errno. writeErrorCode turns that errno into a Cocoa code, and fileError wraps it with a
 * sentence, the user-info values and an NSPOSIXErrorDomain underlying error. Folder paths are
 * rebuilt from Bundle::main().containerDirectory() on every request and created when missing, so a
 * container that changes between calls is followed. claimContainer keeps its lock descriptor and
 * container path in function statics guarded by a mutex.
 */
#include "Foundation/FileManager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "Foundation/Bundle.h"

namespace fs = std::filesystem;

namespace {

// The folder's path under the container, without creating it; a value outside the four enumerators
// falls through to the container itself.
fs::path folderPath(FileManager::SearchPathDirectory directory) {
    fs::path container = Bundle::main().containerDirectory();
    switch (directory) {
        case FileManager::SearchPathDirectory::documentDirectory:
            return container / "Documents";
        case FileManager::SearchPathDirectory::libraryDirectory:
            return container / "Library";
        case FileManager::SearchPathDirectory::applicationSupportDirectory:
            return container / "Library" / "Application Support";
        case FileManager::SearchPathDirectory::cachesDirectory:
            return container / "Library" / "Caches";
    }
    return container;
}

// The folder, made if it is missing. A folder that cannot be made is still answered: the
// operations on files inside it then fail with their own errors.
fs::path standardFolder(FileManager::SearchPathDirectory directory) {
    fs::path folder = folderPath(directory);
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

// The path's last name in curly quotes, as the messages show it; a path ending in a separator has
// an empty filename, so the name before it is used: "/a/b/" gives “b”.
std::string quotedName(const fs::path& path) {
    const fs::path name = path.filename().empty() ? path.parent_path().filename() : path.filename();
    return "\u201c" + name.string() + "\u201d";
}

// The Cocoa error carries `code`, the sentence and the values; its underlying error has domain
// NSPOSIXErrorDomain, code `posixError` and strerror's text as description.
std::shared_ptr<const NSError> fileError(std::int64_t code, std::string description, int posixError,
                                         std::map<std::string, std::string> values) {
    NSError::UserInfo info;
    info.localizedDescription = std::move(description);
    info.values = std::move(values);
    info.underlyingError = std::make_shared<const NSError>(
        NSPOSIXErrorDomain, posixError,
        NSError::UserInfo{.localizedDescription = std::strerror(posixError),
                          .underlyingError = nullptr,
                          .values = {}});
    return std::make_shared<const NSError>(NSCocoaErrorDomain, code, std::move(info));
}

// Only the codes listed become specific Cocoa codes; every other errno, EXDEV or EIO among them,
// becomes NSFileWriteUnknownError (512), which the messages treat as the plain case.
std::int64_t writeErrorCode(int posixError) {
    switch (posixError) {
        case ENOENT:
            return NSFileNoSuchFileError;
        case EEXIST:
        case ENOTEMPTY:
            return NSFileWriteFileExistsError;
        case EACCES:
        case EPERM:
            return NSFileWriteNoPermissionError;
        case ENOSPC:
        case EDQUOT:
            return NSFileWriteOutOfSpaceError;
        case EROFS:
            return NSFileWriteVolumeReadOnlyError;
        default:
            return NSFileWriteUnknownError;
    }
}

// lstat rather than stat, so a dangling symbolic link counts as something there: it is neither
// moved over nor reported missing.
bool somethingAt(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Moves across file systems: a copy, then the source removed.
int copyThenRemove(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        // Nothing was at `to` before (renameNoReplace checks first), so removing it takes away
        // only the partial copy; the source is untouched.
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return error.value();
    }
    // The source is removed only after the whole copy succeeded.
    fs::remove_all(from, error);
    return error ? error.value() : 0;
}

// rename() that never replaces what is at the destination.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    // With RENAME_NOREPLACE the kernel refuses with EEXIST when anything is at the destination, so
    // the check and the rename cannot be split by another process.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int error = errno;
    // EXDEV means source and destination are on different file systems, which rename cannot cross;
    // the destination is checked by hand before copying.
    if (error == EXDEV) {
        return somethingAt(to) ? EEXIST : copyThenRemove(from, to);
    }
    // EINVAL or ENOSYS means the file system or kernel lacks the flag; any other errno, such as
    // EEXIST or ENOENT, is the answer itself.
    if (error != EINVAL && error != ENOSYS) {
        return error;
    }
    // The file system cannot refuse to replace: check, then rename.
    if (somethingAt(to)) {
        return EEXIST;
    }
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

// A function-local static: built once on the first call, even when several threads call at once.
FileManager& FileManager::defaultManager() {
    static FileManager manager;
    return manager;
}

// The domain mask is ignored; the one URL names a folder that this call creates when missing.
std::vector<URL> FileManager::urls(SearchPathDirectory directory,
                                   SearchPathDomainMask /*domainMask*/) const {
    return {URL::fileURLWithPath(standardFolder(directory))};
}

std::shared_ptr<const NSError> FileManager::moveItem(const URL& at, const URL& to) const {
    const fs::path from = at.path();
    const fs::path destination = to.path();
    const std::map<std::string, std::string> values = {
        {NSSourceFilePathErrorKey, from.string()},
        {NSDestinationFilePathErrorKey, destination.string()},
        {NSFilePathErrorKey, from.string()},
        {NSUserStringVariantErrorKey, "Move"},
    };
    // A missing source is reported as ENOENT before the destination is looked at, so it never
    // reads as a clash.
    const int error = somethingAt(from) ? renameNoReplace(from, destination) : ENOENT;
    if (error == 0) {
        return nullptr;
    }
    const std::int64_t code = writeErrorCode(error);
    const std::string source = quotedName(from);
    // The messages name the destination's folder, not its file name.
    const std::string folder = quotedName(destination.parent_path());
    std::string description;
    // Example: moving /c/a.txt onto an existing /c/Docs/a.txt gives code 516 and "“a.txt” couldn’t
    // be moved to “Docs” because an item with the same name already exists."
    switch (code) {
        case NSFileWriteFileExistsError:
            description = source + " couldn\u2019t be moved to " + folder +
                          " because an item with the same name already exists.";
            break;
        case NSFileNoSuchFileError:
            description = source + " couldn\u2019t be moved to " + folder +
                          " because either the former doesn\u2019t exist, or the folder "
                          "containing the latter doesn\u2019t exist.";
            break;
        case NSFileWriteNoPermissionError:
            description = source +
                          " couldn\u2019t be moved because you don\u2019t have "
                          "permission to access " +
                          folder + ".";
            break;
        default:
            description = source + " couldn\u2019t be moved to " + folder + ".";
            break;
    }
    return fileError(code, std::move(description), error, values);
}

std::shared_ptr<const NSError> FileManager::removeItem(const std::string& atPath) const {
    const fs::path path = atPath;
    int error = 0;
    // Nothing there by lstat is ENOENT; otherwise remove_all takes a file, a link itself or a
    // whole tree, and its error_code's value (0 on success) is the errno. Example: a missing
    // "/x/y" gives code 4 and "“y” couldn’t be removed because it doesn’t exist."
    if (!somethingAt(path)) {
        error = ENOENT;
    } else {
        std::error_code removeError;
        fs::remove_all(path, removeError);
        error = removeError.value();
    }
    if (error == 0) {
        return nullptr;
    }
    const std::int64_t code = writeErrorCode(error);
    std::string description = quotedName(path) + " couldn\u2019t be removed";
    if (code == NSFileNoSuchFileError) {
        description += " because it doesn\u2019t exist.";
    } else if (code == NSFileWriteNoPermissionError) {
        description += " because you don\u2019t have permission to access it.";
    } else {
        description += ".";
    }
    return fileError(
        code, std::move(description), error,
        {{NSFilePathErrorKey, path.string()}, {NSUserStringVariantErrorKey, "Remove"}});
}

// Follows symbolic links, unlike the lstat of the other operations, so a dangling link reads as
// absent; an error also reads as false.
bool FileManager::fileExists(const std::string& atPath) const {
    std::error_code ignored;
    return fs::exists(fs::path(atPath), ignored);
}

std::shared_ptr<const NSError> FileManager::claimContainer() const {
    static std::mutex mutex;
    static int held = -1;  // kept open for the life of the process
    static fs::path heldContainer;
    std::lock_guard lock(mutex);
    const fs::path container = Bundle::main().containerDirectory();
    // The lock on this very container is already held by this process, so a repeated claim
    // succeeds without a second lock.
    if (held >= 0 && container == heldContainer) {
        return nullptr;
    }
    std::error_code ignored;
    fs::create_directories(container, ignored);
    // The folder is opened only to have a descriptor for flock; O_CLOEXEC keeps programs started
    // with exec from inheriting it.
    const int descriptor = ::open(container.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = descriptor < 0 ? errno : 0;
    // LOCK_NB makes a lock held by another process fail at once with EWOULDBLOCK instead of
    // waiting; the descriptor is then closed, so nothing is held.
    if (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        ::close(descriptor);
    }
    if (error == 0) {
        if (held >= 0) {
            ::close(held);  // the container moved (tests): the old one is free again
        }
        held = descriptor;
        heldContainer = container;
        return nullptr;
    }
    std::string description = "The folder \u201c" + container.string() + "\u201d ";
    description += error == EWOULDBLOCK
                       ? "is in use by another process."
                       : "couldn\u2019t be opened: " + std::string(std::strerror(error));
    // writeErrorCode does not list EWOULDBLOCK, so a held lock is named 512 here directly; an open
    // failure such as EACCES maps to 513.
    return fileError(error == EWOULDBLOCK ? NSFileWriteUnknownError : writeErrorCode(error),
                     std::move(description), error, {{NSFilePathErrorKey, container.string()}});
}

std::vector<std::string> NSSearchPathForDirectoriesInDomains(
    FileManager::SearchPathDirectory directory, FileManager::SearchPathDomainMask /*domainMask*/,
    bool expandTilde) {
    // Creates the folder, as urls does.
    std::string path = standardFolder(directory).string();
    if (!expandTilde) {
        const char* home = std::getenv("HOME");
        const std::string homePath =
            home != nullptr ? fs::path(home).lexically_normal().string() : "";
        // HOME becomes "~" only at a path-component boundary: with HOME=/home/u,
        // /home/u/app/Documents becomes ~/app/Documents, while /home/user2/Documents stays as it
        // is. An unset, empty or "/" HOME leaves the path unchanged.
        if (!homePath.empty() && homePath != "/" && path.starts_with(homePath) &&
            (path.size() == homePath.size() || path[homePath.size()] == '/')) {
            path.replace(0, homePath.size(), "~");
        }
    }
    return {path};
}
