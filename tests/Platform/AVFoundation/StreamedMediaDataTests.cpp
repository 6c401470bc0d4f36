#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AVFoundation/StreamedMediaData.h"
#include "ContentService.h"

namespace {

using Response = ContentService::Response;

constexpr std::uint64_t kSize = 16 << 20;
constexpr std::size_t kReadSize = 1 << 20;

// Waits (real time) until the data has stopped receiving for a while.
void waitUntilStill(const StreamedMediaData& data) {
    std::uint64_t seen = ~std::uint64_t{0};
    for (int i = 0; i < 100 && data.receivedBytes() != seen; ++i) {
        seen = data.receivedBytes();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Reads from `offset` to the end as the asset's reader does, checking every byte; answers how
// the last read ended.
StreamedMediaData::Read readToTheEnd(StreamedMediaData& data, std::uint64_t offset) {
    std::vector<std::uint8_t> got(kReadSize);
    std::vector<std::uint8_t> expected(kReadSize);
    for (;;) {
        std::size_t size = 0;
        const auto result = data.read(offset, got.data(), got.size(), size, true, nullptr);
        if (result != StreamedMediaData::Read::data) {
            return result;
        }
        ContentService::fillPattern(offset, reinterpret_cast<char*>(expected.data()), size);
        if (!std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(size),
                        expected.begin())) {
            ADD_FAILURE() << "the bytes at " << offset << " differ from those sent";
            return StreamedMediaData::Read::failed;
        }
        offset += size;
    }
}

TEST(StreamedMediaData, TransferHoldsBackAheadOfTheReadsAndEveryByteComesOnce) {
    ContentService service;
    service.serve("media.mp4", Response::generated(kSize));
    auto data = StreamedMediaData::make(service.url("media.mp4"), 60);
    std::vector<std::uint8_t> header(64 << 10);
    std::size_t got = 0;
    ASSERT_EQ(data->read(0, header.data(), header.size(), got, true, nullptr),
              StreamedMediaData::Read::data);

    // Only so far past the furthest read, in the pieces that came by then.
    waitUntilStill(*data);
    EXPECT_GE(data->receivedBytes(), header.size() + StreamedMediaData::kReadAheadBytes);
    EXPECT_LT(data->receivedBytes(),
              header.size() + StreamedMediaData::kReadAheadBytes + (512 << 10));

    EXPECT_EQ(readToTheEnd(*data, 0), StreamedMediaData::Read::end);
    EXPECT_EQ(data->receivedBytes(), kSize);
    EXPECT_EQ(data->size(), kSize);
    EXPECT_EQ(data->error(), nullptr);
}

TEST(StreamedMediaData, ConnectionDroppedWhileHeldBackIsNoFailure) {
    // The first answer breaks off after the point where the transfer holds back, as a server
    // that gives up on a connection that does not read; the next is whole.
    ContentService service;
    std::atomic<int> answered{0};
    service.setHandler([&answered](const ContentService::Request&) {
        auto answer = Response::generated(kSize);
        if (answered++ == 0) {
            answer.dropAfter = StreamedMediaData::kReadAheadBytes + (1 << 20);
        }
        return std::optional(answer);
    });
    auto data = StreamedMediaData::make(service.url("media.mp4"), 60);
    std::vector<std::uint8_t> header(64 << 10);
    std::size_t got = 0;
    ASSERT_EQ(data->read(0, header.data(), header.size(), got, true, nullptr),
              StreamedMediaData::Read::data);
    ASSERT_TRUE(service.waitForRequests(1));
    waitUntilStill(*data);

    EXPECT_EQ(readToTheEnd(*data, 0), StreamedMediaData::Read::end);
    EXPECT_EQ(data->error(), nullptr);
    EXPECT_EQ(answered.load(), 2);

    // One that breaks off while it runs is the transport's failure, as before.
    auto broken = Response::generated(kSize);
    broken.dropAfter = 1 << 20;
    service.serve("broken.mp4", broken);
    auto other = StreamedMediaData::make(service.url("broken.mp4"), 60);
    EXPECT_EQ(readToTheEnd(*other, 0), StreamedMediaData::Read::failed);
    ASSERT_NE(other->error(), nullptr);
    EXPECT_EQ(other->error()->code(), NSURLErrorNetworkConnectionLost);
}

}  // namespace
