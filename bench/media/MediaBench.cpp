// The media engine beside its baselines, each measured in the same run:
//   decode: decoding 10 s of a 1080p rendition with the clock ahead and nothing drawn, beside a
//           bare libavcodec decode loop over the same file in this process, on as many threads
//           as the engine's decoder chose (goal: at least 0.9x its rate); every picture shown
//           and converted to RGBA, beside the bare loop converting each picture the same way;
//           and, as measured before, the clock ahead with a picture asked for every 100 us,
//           each one shown converted, beside the bare loop and `ffmpeg -i FILE -f null -`;
//   drift:  60 s of playback with sound on SDL's disk driver (it plays in real time and writes
//           what the device takes to a file): the item's clock and the picture shown against
//           the sound the device has taken, beside the wall clock (goal: under 40 ms);
//   memory: an hour of media played through the engine on the main queue's manual clock, as
//           fast as decoding allows, every picture asked for as drawing does and its sound
//           drained as a device would: the peak resident memory beside the resident memory
//           after the first minute (goal: under 1.2x).
// Without arguments each runs in a process of its own, so that their memory stays apart.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/AVPlayerLayer.h"
#include "AVFoundation/FFmpegAudioDecoder.h"
#include "AVFoundation/FFmpegMediaEngine.h"
#include "AVFoundation/FFmpegVideoDecoder.h"
#include "BareDecode.h"
#include "Dispatch/Dispatch.h"
#include "support/MediaFile.h"
#include "support/Pairs.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::filesystem::path toneVideo(const std::string& name, int seconds, const char* size) {
    const std::string length = std::to_string(seconds);
    return cachedMediaFile(
        name, std::string("-f lavfi -i testsrc2=size=") + size + ":rate=25:d=" + length +
                  " -f lavfi -i sine=frequency=440:sample_rate=48000:d=" + length +
                  " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "
                  "-movflags +faststart");
}

// A player layer showing `file` on the FFmpeg engine, once its item is ready; null if it fails.
std::shared_ptr<AVPlayerLayer> readyLayer(const std::filesystem::path& file) {
    AVMediaEngine::install(std::make_shared<FFmpegMediaEngine>());
    auto item = AVPlayerItem::make("file://" + file.string());
    auto layer = AVPlayerLayer::make(AVPlayer::make(item));
    if (!MainRunLoop::runUntil([&] { return item->status() == AVPlayerItemStatus::readyToPlay; },
                               60)) {
        std::fprintf(stderr, "the item did not become ready\n");
        return nullptr;
    }
    return layer;
}

int decode() {
    const auto file =
        cachedMediaFile("lumatra-bench-1080p.mp4",
                        "-f lavfi -i testsrc2=size=1920x1080:rate=30:d=10 -c:v libx264 "
                        "-preset veryfast -pix_fmt yuv420p -movflags +faststart");
    constexpr int kPictures = 300;
    constexpr double kLast = (kPictures - 1) / 30.0;
    constexpr int kPairs = 9;
    const double loadBefore = loadAverage();
    double decodeOnly = 1e9;
    double bare = 1e9;
    double everyPicture = 1e9;
    double bareRGBA = 1e9;
    double ours = 1e9;
    // The bare loop beside it, as before: the best of three.
    double bareAsBefore = 1e9;
    double baseline = 1e9;
    double startUp = 1e9;
    // The bare loops take as many threads as the engine's decoder chose for this picture size.
    int threads = 0;
    std::size_t decoded = 0;
    std::size_t converted = 0;
    // Decoding alone: the clock far ahead and followed where nothing draws, so no picture is
    // converted and the decoder drops each one that a later one overtakes; timed until the last
    // picture is decoded. Only the end is waited for: the decoder never waits on its consumer.
    const auto decodeAhead = [&]() -> double {
        const auto start = Clock::now();
        FFmpegVideoDecoder decoder(file.string());
        decoder.follow(1e9);
        while (decoder.decodedPictures() < kPictures) {
            if (since(start) > 60) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double seconds = since(start);
        threads = decoder.codecThreads();
        // The last picture is the one to show (it is queued just after it is counted).
        for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
            const auto frame = decoder.frameAt(1e9);
            if (frame && frame->time >= kLast - 1e-3) {
                return seconds;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    };
    // Pictures asked for as drawing asks: `step` after `step` of media time, until the last.
    const auto play = [&](double step) {
        const auto start = Clock::now();
        FFmpegVideoDecoder decoder(file.string());
        for (double clock = 0;;) {
            const auto frame = decoder.frameAt(clock);
            if (frame && frame->time >= kLast - 1e-3) {
                break;
            }
            if (frame && frame->time >= clock - 1e-3) {
                clock += step;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        decoded = decoder.decodedPictures();
        converted = decoder.convertedPictures();
        return since(start);
    };
    const auto bareLoop = [&](bool toRGBA) {
        std::size_t pictures = 0;
        const double seconds = bareDecode(file, threads, toRGBA, pictures);
        if (seconds < 0 || pictures != kPictures) {
            std::fprintf(stderr, "the bare decode loop read %zu of %d pictures\n", pictures,
                         kPictures);
            return -1.0;
        }
        return seconds;
    };
    // Decoding beside the bare loop in back-to-back pairs whose order alternates, so that each
    // pair meets one load (ours first at the start, to learn the threads). Their ratio is the
    // median of the pairs': a burst of load that falls on one side of a pair moves one pair,
    // where it could move the best of all of one side.
    std::vector<double> ratios;
    for (int pair = 0; pair < kPairs; ++pair) {
        const bool oursFirst = pair % 2 == 0;
        const double bareFirst = oursFirst ? 0 : bareLoop(false);
        const double oursAlone = decodeAhead();
        const double bareAlone = oursFirst ? bareLoop(false) : bareFirst;
        if (oursAlone < 0 || bareAlone < 0) {
            std::fprintf(stderr, "decoding alone did not reach the last picture\n");
            return 1;
        }
        ratios.push_back(bareAlone / oursAlone);
        decodeOnly = std::min(decodeOnly, oursAlone);
        bare = std::min(bare, bareAlone);
    }
    std::sort(ratios.begin(), ratios.end());
    // The best of three runs each, alternating, so all meet the same load.
    for (int run = 0; run < 3; ++run) {
        // Each picture's own time in turn: every picture is shown, so every one is converted.
        const double convertingBefore = run % 2 == 0 ? bareLoop(true) : 0;
        everyPicture = std::min(everyPicture, play(1 / 30.0));
        const double bareConverting = run % 2 == 0 ? convertingBefore : bareLoop(true);
        if (bareConverting < 0 || decoded != kPictures || converted != kPictures) {
            std::fprintf(stderr, "every picture shown: decoded %zu, converted %zu of %d\n", decoded,
                         converted, kPictures);
            return 1;
        }
        bareRGBA = std::min(bareRGBA, bareConverting);
        // As measured before: a clock far ahead, asked every 100 us, and only the latest picture
        // decoded at each ask is shown, and so converted.
        ours = std::min(ours, play(1e9));
        const double bareAfter = bareLoop(false);
        if (decoded != kPictures || bareAfter < 0) {
            std::fprintf(stderr, "decoded %zu of %d pictures\n", decoded, kPictures);
            return 1;
        }
        bareAsBefore = std::min(bareAsBefore, bareAfter);
        const auto start = Clock::now();
        const std::string command = "ffmpeg -nostdin -v error -i '" + file.string() + "' -f null -";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        baseline = std::min(baseline, since(start));
        // The baseline's time includes starting a process and loading its libraries.
        const auto started = Clock::now();
        if (std::system("ffmpeg -nostdin -v error -version > /dev/null") != 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        startUp = std::min(startUp, since(started));
    }
    std::printf(
        "decode 1080p, 10 s (%d pictures), load %.2f to %.2f:\n"
        "  decoding, nothing drawn: ours %.0f pictures/s (%d codec threads), a bare libavcodec "
        "decode loop (%d threads, same process) %.0f pictures/s (best of %d each: ratio %.2fx); "
        "ratio in %d back-to-back pairs: median %.2fx (%.2fx to %.2fx) (goal: at least 0.9x)\n"
        "  every picture shown, each converted to RGBA: ours %.0f pictures/s, the bare loop "
        "converting each picture the same way %.0f pictures/s, ratio %.2fx\n",
        kPictures, loadBefore, loadAverage(), kPictures / decodeOnly, threads, threads,
        kPictures / bare, kPairs, bare / decodeOnly, kPairs, ratios[ratios.size() / 2],
        ratios.front(), ratios.back(), kPictures / everyPicture, kPictures / bareRGBA,
        bareRGBA / everyPicture);
    std::printf(
        "  as measured before, the clock ahead and asked every 100 us, RGBA for each picture "
        "shown (%zu of %zu decoded): ours %.0f pictures/s; beside the bare decode loop (which "
        "converts none) ratio %.2fx; ffmpeg -f null %.0f pictures/s, ratio %.2fx (goal: at "
        "least 0.9x)\n"
        "  every picture shown beside ffmpeg -f null: ratio %.2fx\n"
        "  without ffmpeg's start-up (%.0f ms): ffmpeg -f null %.0f pictures/s, ratios %.2fx and "
        "%.2fx\n",
        converted, decoded, kPictures / ours, bareAsBefore / ours, kPictures / baseline,
        baseline / ours, baseline / everyPicture, startUp * 1000, kPictures / (baseline - startUp),
        (baseline - startUp) / ours, (baseline - startUp) / everyPicture);
    return 0;
}

// Where the first sound stands in the file the device writes, in bytes (a whole frame); -1
// while there is none.
std::int64_t soundStart(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    float sample = 0;
    std::int64_t at = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
        if (std::abs(sample) > 1e-6F) {
            return at / 8 * 8;
        }
        at += sizeof sample;
    }
    return -1;
}

int drift(int seconds) {
    const auto file = toneVideo("lumatra-bench-drift-sound.mp4", seconds, "640x360");
    const auto heardFile = std::filesystem::temp_directory_path() / "lumatra-bench-drift.raw";
    std::filesystem::remove(heardFile);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", heardFile.c_str(), 1);
    MainRunLoop::useManualClock(false);
    auto layer = readyLayer(file);
    if (!layer) {
        return 1;
    }
    const auto player = layer->player();
    const auto item = player->currentItem();
    player->play();
    const auto started = Clock::now();
    double clockDrift = 0;
    double wallDrift = 0;
    double pictureLag = 0;
    int samples = 0;
    // The device plays silence until the first sound is decoded; the media starts after it.
    std::int64_t leadingSilence = -1;
    // The device writes 32-bit float stereo frames at 48 kHz, the format the engine asks for.
    constexpr double kBytesPerSecond = 48'000.0 * 2 * 4;
    while (player->rate() > 0 && since(started) < seconds + 10) {
        MainRunLoop::runUntilIdle();
        const double clock = CMTimeGetSeconds(player->currentTime());
        const auto frame = layer->currentFrame();
        std::error_code error;
        const auto bytes = std::filesystem::file_size(heardFile, error);
        if (leadingSilence < 0 && !error && bytes > 0) {
            leadingSilence = soundStart(heardFile);
        }
        if (!error && leadingSilence >= 0 && clock > 1 && clock < seconds - 1) {
            const double heard = static_cast<double>(bytes - leadingSilence) / kBytesPerSecond;
            clockDrift = std::max(clockDrift, std::abs(clock - heard));
            wallDrift = std::max(wallDrift, std::abs(since(started) - heard));
            if (frame) {
                pictureLag = std::max(pictureLag, clock - frame->time);
            }
            ++samples;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf(
        "A/V drift over %d s (%d samples): item clock vs sound taken by the device max %.1f ms "
        "(ours), wall clock vs sound taken max %.1f ms (baseline) (goal: under 40 ms); the "
        "picture shown is the latest at or before the clock: behind it by at most %.1f ms\n",
        seconds, samples, clockDrift * 1000, wallDrift * 1000, pictureLag * 1000);
    AVMediaEngine::install(nullptr);
    return 0;
}

// "VmRSS" or "VmHWM" of this process, in KiB.
long residentKiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key + ":")) {
            return std::atol(line.c_str() + key.size() + 1);
        }
    }
    return 0;
}

int memory() {
    const auto file = toneVideo("lumatra-bench-hour-sound.mp4", 3600, "320x180");
    MainRunLoop::useManualClock(true);
    auto layer = readyLayer(file);
    if (!layer) {
        return 1;
    }
    const auto player = layer->player();
    const auto item = player->currentItem();
    // The sound is decoded as for a device and drained step by step with the clock.
    FFmpegAudioDecoder sound(file.string(), AudioFormat{}, 0);
    std::vector<float> buffer;
    player->play();
    constexpr double kStep = 0.04;  // one picture at 25 a second
    const double duration = CMTimeGetSeconds(item->duration());
    long afterFirstMinute = 0;
    const auto started = Clock::now();
    double position = 0;
    while (position < duration - 1) {
        MainRunLoop::advance(kStep);
        position = CMTimeGetSeconds(player->currentTime());
        // As fast as decoding allows: the picture for this time is waited for.
        for (auto frame = layer->currentFrame(); !frame || frame->time < position - 2 * kStep;
             frame = layer->currentFrame()) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        const auto frames = static_cast<std::size_t>(kStep * sound.format().sampleRate);
        buffer.resize(frames * static_cast<std::size_t>(sound.format().channels));
        sound.read(buffer.data(), frames);
        if (afterFirstMinute == 0 && position >= 60) {
            afterFirstMinute = residentKiB("VmRSS");
        }
    }
    const long peak = residentKiB("VmHWM");
    std::printf(
        "memory, %.0f s of media played in %.0f s: resident after the first minute %ld KiB "
        "(baseline), peak %ld KiB (ours), ratio %.2fx (goal: under 1.2x)\n",
        position, since(started), afterFirstMinute, peak,
        static_cast<double>(peak) / static_cast<double>(afterFirstMinute));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--help" || mode == "-h") {
        std::printf(
            "usage: MediaBench [decode | drift [SECONDS] | memory]\n"
            "  decode  1080p decoding beside a bare libavcodec loop and ffmpeg -f null\n"
            "  drift   the item's clock against the sound a device takes (default 60 s)\n"
            "  memory  an hour of media played as fast as decoding allows: peak memory\n"
            "without a mode, each runs in a process of its own\n");
        return 0;
    }
    if (!mode.empty() && mode != "decode" && mode != "drift" && mode != "memory") {
        std::fprintf(stderr, "MediaBench: unknown mode %s (see --help)\n", mode.c_str());
        return 2;
    }
    MainRunLoop::bindToCurrentThread();
    if (mode == "decode") {
        return decode();
    }
    if (mode == "drift") {
        return drift(argc > 2 ? std::atoi(argv[2]) : 60);
    }
    if (mode == "memory") {
        return memory();
    }
    int status = 0;
    for (const char* each : {"decode", "drift", "memory"}) {
        const std::string command = std::string("'") + argv[0] + "' " + each;
        status |= std::system(command.c_str());
    }
    return status == 0 ? 0 : 1;
}
