#pragma once

#include <filesystem>
#include <string>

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
    // A text file with a media file's name.
    std::filesystem::path notMedia();
    std::filesystem::path missing() const { return directory_ / "missing.mp4"; }
    const std::filesystem::path& directory() const { return directory_; }

  private:
    std::filesystem::path directory_;
};
