/*
 * Checks soundDriverOrder as a table. The function takes a lookup for environment variables and a
 * test for whether a socket path exists, and returns the comma-separated drivers to try. Each case
 * supplies its own environment and set of existing sockets through two lambdas, so no real
 * environment or file system is read. The cases show that a sound server is listed only where its
 * socket exists or a variable names it. They also show that a non-empty SDL_AUDIODRIVER yields an
 * empty order, and that otherwise alsa always comes last.
 */
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "AVFoundation/AudioOutput.h"

namespace {

TEST(SoundDriverOrder, TriesAServerOnlyWhereItListensAndLeavesANamedDriverAlone) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::set<std::string> sockets;
        std::string order;
    };
    // Sockets of a login session are looked for under this directory, as in
    // /run/user/1000/pulse/native.
    const std::map<std::string, std::string> session{{"XDG_RUNTIME_DIR", "/run/user/1000"}};
    // "no runtime directory" has sockets at /pulse/native and /pipewire-0, yet gives only alsa. An
    // unset XDG_RUNTIME_DIR is therefore not read as an empty prefix.
    const Case cases[] = {
        {"no server", session, {}, "alsa"},
        {"no runtime directory", {}, {"/pulse/native", "/pipewire-0"}, "alsa"},
        {"the user's PulseAudio", session, {"/run/user/1000/pulse/native"}, "pulseaudio,alsa"},
        {"PipeWire with its PulseAudio socket",
         session,
         {"/run/user/1000/pulse/native", "/run/user/1000/pipewire-0"},
         "pulseaudio,pipewire,alsa"},
        {"PipeWire alone", session, {"/run/user/1000/pipewire-0"}, "pipewire,alsa"},
        {"a system-wide PulseAudio", {}, {"/run/pulse/native"}, "pulseaudio,alsa"},
        {"a named PulseAudio server", {{"PULSE_SERVER", "tcp:host"}}, {}, "pulseaudio,alsa"},
        {"PulseAudio's own runtime path",
         {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"PULSE_RUNTIME_PATH", "/tmp/p"}},
         {"/tmp/p/native", "/run/user/1000/pulse/native"},
         "pulseaudio,alsa"},
        {"PulseAudio's runtime path without its socket",
         {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"PULSE_RUNTIME_PATH", "/tmp/p"}},
         {"/run/user/1000/pulse/native"},
         "alsa"},
        {"PipeWire's own runtime directory",
         {{"PIPEWIRE_RUNTIME_DIR", "/tmp/w"}},
         {"/tmp/w/pipewire-0"},
         "pipewire,alsa"},
        {"a named PipeWire remote", {{"PIPEWIRE_REMOTE", "other-0"}}, {}, "pipewire,alsa"},
        {"a named driver", {{"SDL_AUDIODRIVER", "disk"}}, {"/run/pulse/native"}, ""},
        {"an empty driver name is none", {{"SDL_AUDIODRIVER", ""}}, {}, "alsa"},
    };
    for (const Case& c : cases) {
        // Returns null for an unset variable, in the manner of getenv, so unset and empty stay
        // distinct; the last case depends on that.
        const auto variable = [&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        const auto socket = [&](const std::string& path) { return c.sockets.contains(path); };
        EXPECT_EQ(soundDriverOrder(variable, socket), c.order) << c.name;
    }
}

}  // namespace
