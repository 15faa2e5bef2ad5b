// Delayed sound effects: a small queue of numbered sounds waiting a few frames.
#pragma once

constexpr int CUE_SLOTS = 16;

struct SoundCue {
    int sound; // -1: the slot is empty
    int wait;  // frames still to wait
};

extern SoundCue cueQueue[CUE_SLOTS];

int queueCue(int sound, int frames);
void tickCues();
void clearCues();
