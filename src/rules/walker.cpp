/*
 * Runs one visitor at a time: maybeSpawnWalker may create it when none exists and more than two
 * pitches remain, and updateWalker moves it through three phases, walking up one pixel per frame,
 * standing, then walking back down. At the end it and its shadow are freed and walker returns to
 * -1. The doors open partway up and close partway down.
 */
#include "rules/walker.h"

#include "raylib.h"
#include "present/cues.h"
#include "shell/match_state.h"
#include "world/behaviours.h"
#include "world/entity.h"

namespace {

constexpr int WALK_FRAMES = 300;
constexpr int STAND_FRAMES = 300;
constexpr int DOOR_SLIDE_FRAMES = 122;
constexpr int SOUND_DOOR_BELL = 24;
constexpr int SOUND_DOOR_SLIDE = 25;

const Color walkerColours[4] = {
    {123, 232, 109, 255},
    {107, 226, 230, 255},
    {190, 106, 229, 255},
    {231, 230, 108, 255},
};

void slideDoor(int door, float vx)
{
    if (!isPoolIndex(door)) return;
    entityPool[door].countdown = DOOR_SLIDE_FRAMES;
    entityPool[door].vx = vx;
}

// Walking cells run downward, 15 frames each, from the phase's base cell.
int walkCell(int base, int c) { return base + ((c / 15) % 4); }

} // namespace

void maybeSpawnWalker()
{
    if (walker != -1 || pitchesLeft <= 2) return;
    // 40 of the 100001 possible values pass, so a walker appears rarely per call.
    if (GetRandomValue(0, 100000) < 40) walker = spawnWalker();
}

int spawnWalker()
{
    int id = spawnFigure(1032.0f, 1200.0f, 0.0f, 11);
    if (id < 0) return -1;
    Entity &w = entityPool[id];
    w.brain = BRAIN_WALKER;
    w.phase = 0;
    w.countdown = WALK_FRAMES;
    w.tint = walkerColours[GetRandomValue(0, 3)];

    // The shadow is placed under the walker's feet by the follower rule from the next frame on.
    entityPool[id].attached = spawnFigure(0.0f, 0.0f, 0.0f, 19);
    return id;
}

void updateWalker(int self)
{
    Entity &w = entityPool[self];
    switch (w.phase) {
    case 0: {
        w.countdown--;
        const int c = w.countdown;
        w.y = w.y - 1.0f;
        w.cellX = walkCell(10, c);
        // Fires once, at countdown 145, about halfway through the 300-frame walk in.
        if (c == 145) openDoors();
        if (w.countdown <= 0) w.phase = 1;
        break;
    }
    case 1:
        w.cellX = 11;
        // The countdown keeps falling below zero from where phase 0 left it; standing ends once it
        // would pass -300, about 301 frames later.
        if (w.countdown - 1 < -STAND_FRAMES) {
            w.countdown = WALK_FRAMES;
            w.phase = 2;
        } else {
            w.countdown--;
        }
        break;
    case 2: {
        w.countdown--;
        const int c = w.countdown;
        w.y = w.y + 1.0f;
        w.cellX = walkCell(14, c);
        if (c == 100) closeDoors();
        if (w.countdown <= 0) {
            // The shadow may be missing since its spawn can fail; the walker itself is reset
            // either way.
            if (isPoolIndex(w.attached)) resetEntity(w.attached);
            resetEntity(self);
            walker = -1;
        }
        break;
    }
    default: break;
    }
}

void openDoors()
{
    slideDoor(leftDoor, -0.5f);
    slideDoor(rightDoor, 0.5f);
    queueCue(SOUND_DOOR_SLIDE, 0);
    queueCue(SOUND_DOOR_BELL, 120);
}

void closeDoors()
{
    slideDoor(leftDoor, 0.5f);
    slideDoor(rightDoor, -0.5f);
    queueCue(SOUND_DOOR_SLIDE, 0);
}
