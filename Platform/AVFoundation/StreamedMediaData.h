#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSError.h"
#include "Foundation/URLSession.h"

// The bytes of a media resource at an http(s) address, fetched once for all who read it (the
// asset's reader and the item's decoders): by one transfer at a time through a URL session, so
// the session's trust store, time-outs, redirect rules and errors apply, and kept in a temporary
// file that nothing names. A read waits until the bytes it asks for have come: the bytes are
// written and the reads woken on the session's worker as they arrive. All streamed media share
// one session.
//
// The transfer runs on to the end of the resource, at most kReadAheadBytes past the furthest
// byte read so far: beyond that it holds back, as a reader reading straight from the connection
// would, so that an opening demuxer does not share the machine with a transfer of the whole
// resource. A reader that asks for bytes it will not reach soon moves the transfer there with a
// range request when it leads (the asset's reader, which decides how far the media can play) or
// when no transfer runs; the others wait for it. A transfer that broke off while it held back
// (the server may give up on a connection that does not read) is no failure: the next read
// that needs more starts another.
class StreamedMediaData final : public URLSessionDataReceiver,
                                public std::enable_shared_from_this<StreamedMediaData> {
  public:
    // How far ahead of the transfer a read waits for it rather than moving it.
    static constexpr std::uint64_t kWaitAheadBytes = 1 << 20;
    // How far past the furthest byte read the transfer runs before it holds back; it goes on
    // once reads come within half of that.
    static constexpr std::uint64_t kReadAheadBytes = 512 << 10;

    // `idleTimeout`: seconds without data before the transfer fails.
    static std::shared_ptr<StreamedMediaData> make(std::string url, double idleTimeout);
    ~StreamedMediaData() override;
    StreamedMediaData(const StreamedMediaData&) = delete;
    StreamedMediaData& operator=(const StreamedMediaData&) = delete;

    enum class Read { data, end, failed, cancelled };
    // Copies up to `size` bytes from `offset` once at least one of them is there; `got` tells
    // how many. `cancelled` is asked while the read waits and ends the wait when true.
    Read read(std::uint64_t offset, std::uint8_t* out, std::size_t size, std::size_t& got,
              bool leads, const std::function<bool()>& cancelled);
    // Starts the transfer at the start when none runs yet, so that the first bytes are on their
    // way while the first reader gets going.
    void prefetch();
    // The resource's size once an answer told it.
    std::optional<std::uint64_t> size() const;
    // Why the transfer failed for good; null while it has not.
    std::shared_ptr<const NSError> error() const;
    const std::string& url() const { return url_; }
    // Stops the transfer for good: nobody is going to read any more. Reads end as cancelled.
    void close();

    // For tests: how many body bytes have arrived over all transfers.
    std::uint64_t receivedBytes() const;

    // The session's worker: the events of the transfer; those of a task no longer current are
    // dropped.
    void didReceiveResponse(URLSessionDataTask& task,
                            const std::shared_ptr<const URLResponse>& head) override;
    bool didReceiveData(URLSessionDataTask& task, std::string_view data) override;
    void didComplete(URLSessionDataTask& task,
                     const std::shared_ptr<const NSError>& error) override;

  private:
    StreamedMediaData(std::string url, double idleTimeout, int file);
    // With the lock held: starts a transfer at `offset`, stopping the one under way.
    void fetchFrom(std::uint64_t offset);
    bool present(std::uint64_t offset, std::uint64_t& end) const;
    // Writes `data` at `offset` into the file; answers 0 or the errno value.
    int write(std::uint64_t offset, std::string_view data) const;
    // With the lock held: counts `size` bytes from `offset` as held.
    void hold(std::uint64_t offset, std::size_t size);

    const std::string url_;
    const double idleTimeout_;
    const int file_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, std::uint64_t> present_;  // start -> end of each stretch held
    std::optional<std::uint64_t> size_;
    std::shared_ptr<const NSError> error_;
    std::shared_ptr<URLSessionDataTask> task_;  // the transfer under way
    std::uint64_t requestedFrom_ = 0;           // where it was asked to start
    std::optional<std::uint64_t> at_;           // where its next byte goes, once its head came
    bool rangesRefused_ = false;                // the server sends the whole resource each time
    std::uint64_t furthest_ = 0;                // the end of the furthest read asked for
    bool held_ = false;                         // the transfer holds back for reads to come
    bool heldBack_ = false;                     // it has held back at some time
    bool closed_ = false;
    std::uint64_t received_ = 0;
    int waiting_ = 0;  // reads waiting for bytes
};
