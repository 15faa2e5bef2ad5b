// Drives the never-returning match flow frame by frame: the callback runs at
// the end of every drawn frame (keys set there are what the flow reads next)
// and returns false to leave the flow.
#pragma once

#include <functional>

#include "fake_raylib.h"
#include "shell/match_flow.h"

inline void runFlow(const std::function<bool(long frame)> &perFrame)
{
    fake::onFrameEnd = [&](long frame) {
        if (!perFrame(frame)) throw fake::StopFlow{};
    };
    try {
        runMatchFlow();
    } catch (const fake::StopFlow &) {
    }
    fake::onFrameEnd = nullptr;
}

// Plays the sound-2 count so far.
inline int confirmSounds()
{
    int n = 0;
    for (const std::string &path : fake::playedSounds()) n += path == "sfx/002.wav";
    return n;
}
