/*
 * Builds small media files for tests by running the ffmpeg command-line tool into a private
 * temporary folder, made by the constructor and removed with all its contents by the destructor.
 * Each maker names its output and passes ffmpeg arguments to one of the two make overloads. make
 * skips the run when the file already exists, so repeated calls on one object reuse the first
 * file. cutVideo and hugeDurationVideo start from such a file and change its bytes directly.
 * assetWhoseDataStalls serves a file through a ContentService and runs the main loop until the
 * asset's load handler fires.
 */
#include "MediaFixtures.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

MediaFixtures::MediaFixtures() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern lives in a mutable string
    // whose changed text becomes the folder's path.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lumatra-media-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    directory_ = pattern;
}

MediaFixtures::~MediaFixtures() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::filesystem::path MediaFixtures::make(const std::string& name, const std::string& arguments) {
    auto path = directory_ / name;
    // An existing file is returned untouched, even if other arguments made it; this is what makes
    // each maker run ffmpeg once per object.
    if (std::filesystem::exists(path)) {
        return path;
    }
    // -nostdin keeps ffmpeg off the test's standard input, -v error limits output to errors and -y
    // allows overwriting; the output path comes last, in single quotes.
    const std::string command =
        "ffmpeg -nostdin -v error -y " + arguments + " '" + path.string() + "'";
    // Any non-zero status throws, with the full command in the message.
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("ffmpeg failed: " + command);
    }
    return path;
}

std::filesystem::path MediaFixtures::subtitledVideo() {
    // The subtitle files are rewritten on every call, before make decides whether the video needs
    // making.
    std::ofstream(directory_ / "fr.srt") << "1\n00:00:00,000 --> 00:00:01,000\nBonjour\n";
    std::ofstream(directory_ / "en.srt") << "1\n00:00:00,000 --> 00:00:01,000\n[music] Hello\n";
    const std::string dir = directory_.string();
    // Input 0 is the pattern, inputs 1 and 2 the subtitles; the -map order makes subtitle stream 0
    // French and stream 1 English with the hearing-impaired flag.
    return make("subtitled.mkv",
                "-f lavfi -i testsrc=duration=2:size=64x48:rate=10 -i '" + dir + "/fr.srt' -i '" +
                    dir +
                    "/en.srt' -map 0:v -map 1 -map 2 -c:v mpeg4 -c:s srt -metadata:s:s:0 "
                    "language=fre -metadata:s:s:1 language=eng -disposition:s:1 hearing_impaired");
}

std::filesystem::path MediaFixtures::colourThirds() {
    std::string arguments;
    // Each input ends in a space so the next option stays separate; concat joins the three seconds
    // end to end.
    for (const char* colour : {"red", "lime", "blue"}) {
        arguments += std::string("-f lavfi -i color=c=") + colour + ":s=32x24:r=10:d=1 ";
    }
    return make("thirds.mp4",
                arguments + "-filter_complex concat=n=3:v=1:a=0 -c:v mpeg4 -q:v 2 -g 5");
}

std::filesystem::path MediaFixtures::sparseKeyColours(const std::string& extension) {
    std::string arguments;
    // Inputs last 4, 4 and 2 seconds, 10 in all; -g 40 allows key pictures up to 40 pictures (4
    // seconds at 10 a second) apart, and -bf 0 leaves out B-pictures.
    for (const auto& [colour, length] : {std::pair{"red", 4}, {"lime", 4}, {"blue", 2}}) {
        arguments += std::string("-f lavfi -i color=c=") + colour +
                     ":s=32x24:r=10:d=" + std::to_string(length) + " ";
    }
    // Any extension other than ts gets MPEG-4 video.
    const std::string codec = extension == "ts" ? "mpeg2video" : "mpeg4";
    return make("sparse-keys." + extension, arguments + "-filter_complex concat=n=3:v=1:a=0 -c:v " +
                                                codec + " -q:v 2 -g 40 -bf 0");
}

std::filesystem::path MediaFixtures::toneVideo() {
    // The index ahead of the data: the first part of the file plays on its own.
    return make("tone.mov",
                "-f lavfi -i color=c=red:s=32x24:r=10:d=2 -f lavfi -i "
                "aevalsrc='0.125*sin(440*2*PI*t)|0.125*sin(440*2*PI*t)':s=44100:d=2 -c:v mpeg4 "
                "-c:a pcm_s16le -movflags +faststart");
}

std::filesystem::path MediaFixtures::tenSecondVideo() {
    return make(
        "ten.mp4",
        "-f lavfi -i testsrc=duration=10:size=64x48:rate=10 -c:v mpeg4 -movflags +faststart");
}

std::filesystem::path MediaFixtures::make(const std::string& arguments) {
    // Named after the hash of the argument string, so identical arguments share one file within an
    // object.
    return make("made-" + std::to_string(std::hash<std::string>{}(arguments)) + ".mp4", arguments);
}

std::filesystem::path MediaFixtures::redBlueHalves(int width, int height,
                                                   const std::string& options) {
    // d=0.3 at r=10 gives three pictures; drawbox starts at half the width and fills the right
    // half blue; the caller's options sit between the filter and the encoder.
    return make("-f lavfi -i color=c=red:s=" + std::to_string(width) + "x" +
                std::to_string(height) +
                ":r=10:d=0.3 -vf drawbox=x=iw/2:y=0:w=iw/2:h=ih:color=blue:t=fill " + options +
                " -c:v libx264 -preset ultrafast");
}

std::filesystem::path MediaFixtures::colourPatch(const std::string& colour,
                                                 const std::string& options) {
    // The colour follows 0x, so callers pass bare hex digits such as ff8000.
    return make("-f lavfi -i color=c=0x" + colour + ":s=64x48:r=10:d=0.3 " + options +
                " -c:v libx264 -preset ultrafast");
}

std::filesystem::path MediaFixtures::remuxed(const std::filesystem::path& source,
                                             const std::string& options) {
    return make("-i '" + source.string() + "' -c copy " + options);
}

std::filesystem::path MediaFixtures::cutVideo() {
    auto path = directory_ / "cut.mp4";
    // Truncating a copy to half its size, say 200000 bytes to 100000, keeps the leading index but
    // drops later pictures.
    if (!std::filesystem::exists(path)) {
        const auto whole = tenSecondVideo();
        std::filesystem::copy_file(whole, path);
        std::filesystem::resize_file(path, std::filesystem::file_size(whole) / 2);
    }
    return path;
}

std::filesystem::path MediaFixtures::hugeDurationVideo() {
    auto path = directory_ / "huge.mkv";
    if (std::filesystem::exists(path)) {
        return path;
    }
    const auto made =
        make("huge-source.mkv", "-f lavfi -i testsrc=duration=2:size=64x48:rate=10 -c:v mpeg4");
    std::ifstream in(made, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The segment's Duration element (ID 0x4489, 8-byte float in milliseconds): 1e15 ms.
    const auto at = data.find("\x44\x89\x88");
    if (at == std::string::npos) {
        throw std::runtime_error("no duration element in " + made.string());
    }
    // 1e15 milliseconds is 1e12 seconds, the trillion seconds promised.
    const double milliseconds = 1e15;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &milliseconds, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        // i = 0 shifts by 56, so the most significant byte goes first, right after the three
        // matched bytes; only the first match changes.
        data[at + 3 + static_cast<std::size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
    }
    // The altered copy goes to huge.mkv; the source keeps its own name.
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

std::filesystem::path MediaFixtures::notMedia() {
    auto path = directory_ / "notes.mp4";
    std::ofstream(path) << "These are notes, not a video.\n";
    return path;
}

std::shared_ptr<AVURLAsset> assetWhoseDataStalls(ContentService& service,
                                                 const std::filesystem::path& file,
                                                 const std::string& contentType,
                                                 const std::string& path,
                                                 std::uint64_t stallAfter) {
    ContentService::Response answer;
    answer.contentType = contentType;
    answer.file = file;
    answer.stallAfter = stallAfter;
    service.serve(path, answer);
    // serve gets path whole, while the URL is built without its first character.
    auto asset = AVURLAsset::make(service.url(path.substr(1)));
    bool loaded = false;
    // loaded is set by the handler and polled by runUntil; when runUntil reports it unset the
    // function answers null.
    asset->loadValuesAsynchronously({"playable"}, [&] { loaded = true; });
    if (!MainRunLoop::runUntil([&] { return loaded; }, 30)) {
        return nullptr;
    }
    return asset;
}
