#include "MediaFixtures.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

MediaFixtures::MediaFixtures() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lumatra-media-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    directory_ = pattern;
}

MediaFixtures::~MediaFixtures() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::filesystem::path MediaFixtures::subtitledVideo() {
    auto path = directory_ / "subtitled.mkv";
    if (std::filesystem::exists(path)) {
        return path;
    }
    std::ofstream(directory_ / "fr.srt") << "1\n00:00:00,000 --> 00:00:01,000\nBonjour\n";
    std::ofstream(directory_ / "en.srt") << "1\n00:00:00,000 --> 00:00:01,000\n[music] Hello\n";
    const std::string dir = directory_.string();
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=2:size=64x48:rate=10 -i '" + dir +
        "/fr.srt' -i '" + dir +
        "/en.srt' -map 0:v -map 1 -map 2 -c:v mpeg4 -c:s srt -metadata:s:s:0 language=fre " +
        "-metadata:s:s:1 language=eng -disposition:s:1 hearing_impaired '" + path.string() + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("ffmpeg failed: " + command);
    }
    return path;
}

std::filesystem::path MediaFixtures::colourThirds() {
    auto path = directory_ / "thirds.mp4";
    if (std::filesystem::exists(path)) {
        return path;
    }
    std::string command = "ffmpeg -nostdin -v error -y";
    for (const char* colour : {"red", "lime", "blue"}) {
        command += std::string(" -f lavfi -i color=c=") + colour + ":s=32x24:r=10:d=1";
    }
    command += " -filter_complex concat=n=3:v=1:a=0 -c:v mpeg4 -q:v 2 -g 5 '" + path.string() + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("ffmpeg failed: " + command);
    }
    return path;
}

std::filesystem::path MediaFixtures::notMedia() {
    auto path = directory_ / "notes.mp4";
    std::ofstream(path) << "These are notes, not a video.\n";
    return path;
}
