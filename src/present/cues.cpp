/*
 * Delays sound effects: queueCue puts a bank number and a frame count into the first empty slot of
 * a fixed table. tickCues runs once a frame, counts each slot down, plays its sound and frees the
 * slot. clearCues empties every slot.
 */
#include "present/cues.h"

#include <cstdio>

#include "raylib.h"
#include "shell/assets.h"

SoundCue cueQueue[CUE_SLOTS] = {
    {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0},
    {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0},
};

// Returns the slot used, or -1 when all 16 slots are full. A wait of 0 or 1 plays on the next
// tick.
int queueCue(int sound, int frames)
{
    for (int slot = 0; slot < CUE_SLOTS; slot++) {
        if (cueQueue[slot].sound != -1) continue;
        cueQueue[slot].sound = sound;
        cueQueue[slot].wait = frames;
        return slot;
    }
    printf("Couldn't queue sfx. No slots available\n");
    return -1;
}

void tickCues()
{
    for (SoundCue &cue : cueQueue) {
        if (cue.sound == -1) continue;
        cue.wait--;
        if (cue.wait > 0) continue;
        // Only numbers of the bank are ever queued; anything else is dropped unplayed.
        if (cue.sound >= 0 && cue.sound < SOUND_BANK_SIZE) PlaySound(soundBank[cue.sound]);
        cue.sound = -1;
        cue.wait = 0;
    }
}

void clearCues()
{
    for (SoundCue &cue : cueQueue) {
        cue.sound = -1;
        cue.wait = 0;
    }
}
