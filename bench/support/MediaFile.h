#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

// A media file that the ffmpeg tool makes once with `arguments` (its inputs and encoding) and
// that stays in the temporary folder between runs, under `name` marked with what it was made
// from: a run that asks for other media (another length) gets a file of its own, not the last
// one. The program ends when ffmpeg fails.
inline std::filesystem::path cachedMediaFile(const std::string& name,
                                             const std::string& arguments) {
    const std::filesystem::path named(name);
    char recipe[17];
    std::snprintf(recipe, sizeof recipe, "%016zx", std::hash<std::string>{}(arguments));
    std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        (named.stem().string() + '-' + recipe + named.extension().string());
    if (!std::filesystem::exists(file)) {
        const std::filesystem::path partial = file.string() + ".partial.mp4";
        const std::string command =
            "ffmpeg -nostdin -v error -y " + arguments + " '" + partial.string() + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", file.c_str());
            std::exit(1);
        }
        std::filesystem::rename(partial, file);
    }
    return file;
}
