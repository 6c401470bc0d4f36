/*
 * A PlayerDelegate used in tests that turns each report into a short text line in `events`, so a
 * test can compare the whole sequence of reports against an expected list. onState, when set, runs
 * after a state report is written down, letting a test inspect the player at that moment.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Player/Player.h"

// Writes down every report, in order, as short lines such as "state loading<-ready",
// "playing", "time 10" and "buffered 20".
class RecordingDelegate : public PlayerDelegate {
  public:
    void playerDidUpdateState(Player& player, PlayerState previousState) override {
        events.emplace_back("state " + name(player.state()) + "<-" + name(previousState));
        if (onState) {
            onState(player);
        }
    }
    void playerDidUpdatePlaying(Player& player) override {
        events.emplace_back(player.playing() ? "playing" : "paused");
    }
    void playerDidUpdateTime(Player& player) override {
        events.push_back("time " + number(player.time()));
    }
    void playerDidUpdateBufferedTime(Player& player) override {
        events.push_back("buffered " + number(player.bufferedTime()));
    }

    // Values outside the three known states print as "?".
    static std::string name(PlayerState state) {
        switch (state) {
            case PlayerState::loading:
                return "loading";
            case PlayerState::ready:
                return "ready";
            case PlayerState::failed:
                return "failed";
        }
        return "?";
    }
    static std::string number(double value) {
        std::string text = std::to_string(value);
        // std::to_string gives six decimals: "0.250000" loses its trailing zeros to "0.25", and
        // "10.000000" becomes "10." and then "10" below.
        text.erase(text.find_last_not_of('0') + 1);
        // For 0, "0.000000" is cut to "0." and then to "0", so the erase above never leaves the
        // text empty.
        if (text.back() == '.') {
            text.pop_back();
        }
        return text;
    }

    std::vector<std::string> events;
    std::function<void(Player&)> onState;
};
