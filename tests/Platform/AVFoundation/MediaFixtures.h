#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVMediaEngine.h"
#include "AVFoundation/FFmpegMediaEngine.h"
#include "ContentService.h"
#include "Dispatch/Dispatch.h"

// Small media files made at run time with the ffmpeg tool, in a temporary folder that lives
// as long as the object.
class MediaFixtures {
  public:
    MediaFixtures();
    ~MediaFixtures();
    MediaFixtures(const MediaFixtures&) = delete;
    MediaFixtures& operator=(const MediaFixtures&) = delete;

    // 2 seconds of test pattern with two subtitle streams: French, then English marked for the
    // hearing impaired.
    std::filesystem::path subtitledVideo();
    // 3 seconds of 32x24 video at 10 pictures a second: red for the first second, then green,
    // then blue; a key picture every 5.
    std::filesystem::path colourThirds();
    // 2 seconds of 32x24 video at 10 pictures a second with a 440 Hz tone at 44.1 kHz of
    // amplitude 1/8 in both channels, just as long.
    std::filesystem::path toneVideo();
    // 10 seconds of 32x24 video at 10 pictures a second: red for 4 seconds, green for 4, blue for
    // 2, with key pictures at 0, 4 and 8 seconds only; in a file of the given extension ("ts",
    // "mp4", "mkv").
    std::filesystem::path sparseKeyColours(const std::string& extension);
    // 10 seconds of test pattern in an MP4 file with its index ahead of the data, so that the
    // first part of the file plays on its own.
    std::filesystem::path tenSecondVideo();
    // The first half of tenSecondVideo(): it states 10 seconds but holds fewer than 5.
    std::filesystem::path cutVideo();
    // 2 seconds of test pattern in a file that states a length of a trillion seconds.
    std::filesystem::path hugeDurationVideo();
    // Three pictures of H.264 video, `width` x `height`, red on the left half and blue on the
    // right, at 10 a second; `options` go to ffmpeg after the picture's filter (a pixel format,
    // colour tags, stream metadata).
    std::filesystem::path redBlueHalves(int width, int height, const std::string& options);
    // Three pictures at 10 a second, 64x48 unless `options` scale them, of one colour
    // (0xRRGGBB) made YUV by `options` (a filter chain with a colour matrix, and colour tags).
    std::filesystem::path colourPatch(const std::string& colour, const std::string& options);
    // `source` with its streams copied as they are and `options` applied (stream metadata).
    std::filesystem::path remuxed(const std::filesystem::path& source, const std::string& options);
    // A text file with a media file's name.
    std::filesystem::path notMedia();
    std::filesystem::path missing() const { return directory_ / "missing.mp4"; }
    const std::filesystem::path& directory() const { return directory_; }

  private:
    // Makes `name` in the folder with ffmpeg `arguments` (inputs and options), once.
    std::filesystem::path make(const std::string& name, const std::string& arguments);
    // The same, named after the arguments.
    std::filesystem::path make(const std::string& arguments);

    std::filesystem::path directory_;
};

// Tests on the FFmpeg engine, from a clean main loop; the engine comes from its module as the
// application loads it.
class FFmpegEngineTest : public testing::Test {
  protected:
    void SetUp() override { AVMediaEngine::install(AVMediaEngine::makeDefault()); }
};

// `file` served at `path`, its data stopping after `stallAfter` bytes until the stalls are
// released, and its asset loaded. Null when the asset did not load.
std::shared_ptr<AVURLAsset> assetWhoseDataStalls(ContentService& service,
                                                 const std::filesystem::path& file,
                                                 const std::string& contentType,
                                                 const std::string& path, std::uint64_t stallAfter);
