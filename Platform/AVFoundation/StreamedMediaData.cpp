#include "AVFoundation/StreamedMediaData.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "Foundation/Bundle.h"
#include "Foundation/CurlErrors.h"
#include "Foundation/HTTPURLResponse.h"
#include "Foundation/URLSession.h"

namespace fs = std::filesystem;

namespace {

// How often a waiting read asks whether it was cancelled.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);

// A file for the bytes that nobody can open by name and that goes when it is closed, also when
// the process is killed: in the container's tmp/, else in the system's temporary folder.
int anonymousFile() {
    std::error_code ignored;
    for (const fs::path& folder :
         {Bundle::main().containerDirectory() / "tmp", fs::temp_directory_path(ignored)}) {
        fs::create_directories(folder, ignored);
        if (const int file = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            file >= 0) {
            return file;
        }
        std::string pattern = (folder / "media-XXXXXX").string();
        if (const int file = ::mkostemp(pattern.data(), O_CLOEXEC); file >= 0) {
            ::unlink(pattern.c_str());
            return file;
        }
    }
    return -1;
}

// "bytes FIRST-LAST/TOTAL" (or "bytes */TOTAL"): the first byte and the total, when given.
void parseContentRange(std::string_view value, std::optional<std::uint64_t>& first,
                       std::optional<std::uint64_t>& total) {
    if (!value.starts_with("bytes ")) {
        return;
    }
    value.remove_prefix(6);
    const std::string text(value);
    if (text[0] != '*') {
        first = std::strtoull(text.c_str(), nullptr, 10);
    }
    if (const auto slash = text.find('/'); slash != std::string::npos && text[slash + 1] != '*') {
        total = std::strtoull(text.c_str() + slash + 1, nullptr, 10);
    }
}

}  // namespace

namespace {

// The session of all streamed media. Never destroyed: its queue may still be busy with a
// transfer's end while the process ends.
URLSession& streamingSession() {
    static const auto* const session = new std::shared_ptr<URLSession>(
        URLSession::make(URLSessionConfiguration::defaultConfiguration()));
    return **session;
}

}  // namespace

std::shared_ptr<StreamedMediaData> StreamedMediaData::make(std::string url, double idleTimeout) {
    std::shared_ptr<StreamedMediaData> data(
        new StreamedMediaData(std::move(url), idleTimeout, anonymousFile()));
    if (data->file_ < 0) {
        data->error_ = urlError(NSURLErrorCannotCreateFile, data->url_, std::strerror(errno));
    } else if (!URL::fromString(data->url_)) {
        data->error_ = urlError(NSURLErrorBadURL, data->url_);
    }
    return data;
}

StreamedMediaData::StreamedMediaData(std::string url, double idleTimeout, int file)
    : url_(std::move(url)), idleTimeout_(idleTimeout), file_(file) {}

StreamedMediaData::~StreamedMediaData() {
    if (task_) {
        task_->cancel();
    }
    if (file_ >= 0) {
        ::close(file_);
    }
}

void StreamedMediaData::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        if (task_) {
            task_->cancel();
            task_.reset();
        }
    }
    changed_.notify_all();
}

void StreamedMediaData::prefetch() {
    const std::lock_guard lock(mutex_);
    if (!task_ && !closed_ && !error_ && present_.empty()) {
        fetchFrom(0);
    }
}

std::optional<std::uint64_t> StreamedMediaData::size() const {
    const std::lock_guard lock(mutex_);
    return size_;
}

std::shared_ptr<const NSError> StreamedMediaData::error() const {
    const std::lock_guard lock(mutex_);
    return error_;
}

std::uint64_t StreamedMediaData::receivedBytes() const {
    const std::lock_guard lock(mutex_);
    return received_;
}

bool StreamedMediaData::present(std::uint64_t offset, std::uint64_t& end) const {
    auto after = present_.upper_bound(offset);
    if (after == present_.begin()) {
        return false;
    }
    const auto& [start, stretchEnd] = *std::prev(after);
    end = stretchEnd;
    return offset >= start && offset < stretchEnd;
}

StreamedMediaData::Read StreamedMediaData::read(std::uint64_t offset, std::uint8_t* out,
                                                std::size_t size, std::size_t& got, bool leads,
                                                const std::function<bool()>& cancelled) {
    got = 0;
    std::unique_lock lock(mutex_);
    furthest_ = std::max(furthest_, offset + size);
    for (;;) {
        if (closed_ || (cancelled && cancelled())) {
            return Read::cancelled;
        }
        if (held_ && task_ && at_ && *at_ < furthest_ + kReadAheadBytes / 2) {
            held_ = false;
            task_->continueReceiving();
        }
        if (size_ && offset >= *size_) {
            return Read::end;
        }
        std::uint64_t end = 0;
        if (present(offset, end)) {
            lock.unlock();
            // What is held never changes, so it is read without the lock.
            const auto wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(size, end - offset));
            const ssize_t read = ::pread(file_, out, wanted, static_cast<off_t>(offset));
            if (read <= 0) {
                const std::lock_guard relock(mutex_);
                if (!error_) {
                    error_ = urlError(NSURLErrorCannotWriteToFile, url_, std::strerror(errno));
                }
                return Read::failed;
            }
            got = static_cast<std::size_t>(read);
            return Read::data;
        }
        if (error_) {
            return Read::failed;
        }
        if (!task_) {
            fetchFrom(offset);
        } else if (leads && !rangesRefused_) {
            // Bytes far ahead of the transfer, or behind where it started, would come late or
            // never: the transfer goes there instead.
            const std::uint64_t from = at_.value_or(requestedFrom_);
            if (offset < std::min(from, requestedFrom_) || offset >= from + kWaitAheadBytes) {
                fetchFrom(offset);
            }
        }
        ++waiting_;
        changed_.wait_for(lock, kCancelPoll);
        --waiting_;
    }
}

void StreamedMediaData::fetchFrom(std::uint64_t offset) {
    if (task_) {
        task_->cancel();
    }
    URLRequest request(*URL::fromString(url_), URLRequest::CachePolicy::useProtocolCachePolicy,
                       idleTimeout_);
    request.setValue("bytes=" + std::to_string(offset) + "-", "Range");
    task_ = streamingSession().dataTask(request, weak_from_this());
    requestedFrom_ = offset;
    at_.reset();
    held_ = false;
    heldBack_ = false;
    task_->resume();
}

int StreamedMediaData::write(std::uint64_t offset, std::string_view data) const {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t result = ::pwrite(file_, data.data() + written, data.size() - written,
                                        static_cast<off_t>(offset + written));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return result < 0 ? errno : EIO;
        }
        written += static_cast<std::size_t>(result);
    }
    return 0;
}

void StreamedMediaData::hold(std::uint64_t offset, std::size_t size) {
    // Joins the stretch it extends and any it reaches.
    std::uint64_t start = offset;
    std::uint64_t end = offset + size;
    auto next = present_.upper_bound(start);
    if (next != present_.begin()) {
        auto before = std::prev(next);
        if (before->second >= start) {
            start = before->first;
            end = std::max(end, before->second);
            next = present_.erase(before);
        }
    }
    while (next != present_.end() && next->first <= end) {
        end = std::max(end, next->second);
        next = present_.erase(next);
    }
    present_[start] = end;
}

void StreamedMediaData::didReceiveResponse(URLSessionDataTask& task,
                                           const std::shared_ptr<const URLResponse>& head) {
    const std::lock_guard lock(mutex_);
    if (task_.get() != &task) {
        return;
    }
    const auto* http = dynamic_cast<const HTTPURLResponse*>(head.get());
    const int status = http != nullptr ? http->statusCode() : 200;
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> total;
    if (http != nullptr) {
        if (const auto range = http->value("Content-Range")) {
            parseContentRange(*range, first, total);
        }
    }
    if (status == 206 && first) {
        at_ = first;
        if (total) {
            size_ = total;
        }
    } else if (status == 200) {
        // The whole resource, whatever was asked: from here on no range is asked for.
        at_ = 0;
        rangesRefused_ = requestedFrom_ > 0;
        if (head->expectedContentLength() >= 0) {
            size_ = static_cast<std::uint64_t>(head->expectedContentLength());
        }
    } else if (status == 416) {
        // Asked from its end or beyond: the resource ends before.
        size_ = total.value_or(requestedFrom_);
        task_->cancel();
        task_.reset();
    } else {
        error_ = urlError(
            NSURLErrorBadServerResponse, url_, {},
            "The server answered with status " + std::to_string(status) + " instead of the media.");
        task_->cancel();
        task_.reset();
    }
    changed_.notify_all();
}

bool StreamedMediaData::didReceiveData(URLSessionDataTask& task, std::string_view data) {
    std::uint64_t offset = 0;
    {
        const std::lock_guard lock(mutex_);
        if (task_.get() != &task || !at_ || error_) {
            return true;
        }
        offset = *at_;
        if (offset >= furthest_ + kReadAheadBytes) {
            held_ = true;
            heldBack_ = true;
            return false;
        }
    }
    // Written without the lock, so that readers of what is held go on meanwhile: only the
    // worker writes, and the stretch counts as held once it is written.
    const int failure = write(offset, data);
    const std::lock_guard lock(mutex_);
    if (failure != 0) {
        error_ = urlError(NSURLErrorCannotWriteToFile, url_, std::strerror(failure));
    } else {
        hold(offset, data.size());
        received_ += data.size();
        if (task_.get() == &task && at_ == offset) {
            *at_ += data.size();
        }
    }
    changed_.notify_all();
    return true;
}

void StreamedMediaData::didComplete(URLSessionDataTask& task,
                                    const std::shared_ptr<const NSError>& error) {
    const std::lock_guard lock(mutex_);
    if (task_.get() != &task) {
        return;
    }
    task_.reset();
    held_ = false;
    if (error && heldBack_ && error->code() == NSURLErrorNetworkConnectionLost) {
        // The server gave up on the connection that held back; what came stays held.
    } else if (error) {
        error_ = error;
    } else if (!size_ && at_) {
        // A body without a size ends the resource where it ends.
        size_ = *at_;
    }
    changed_.notify_all();
}
