// The player's controls, from the keyboard and any controller at once.
// Everything is read as held, exactly as a held key: the rules ask what the
// player is doing, never which key or button is doing it.
//
// The devices are read once a frame, right after the platform has polled them,
// into one snapshot; every question below answers from that snapshot until the
// next poll. A match is then exactly its seed and one snapshot per frame, which
// is what a replay keeps.
#pragma once

#include <cstdint>

// One bit per control in a snapshot.
enum ControlBit : uint8_t {
    CONTROL_AIM_UP = 1,
    CONTROL_AIM_DOWN = 2,
    CONTROL_LIGHT_SWING = 4,
    CONTROL_HEAVY_SWING = 8,
    CONTROL_CONFIRM = 16,
};
constexpr uint8_t CONTROL_ALL = 31;

bool aimUpHeld();      // Up arrow, D-pad up, left stick pushed up past half-way
bool aimDownHeld();    // Down arrow, D-pad down, left stick pushed down past half-way
bool heavySwingHeld(); // X, the left face button (X / Square)
bool lightSwingHeld(); // Z, the bottom face button (A / Cross)
bool confirmHeld();    // Z, the bottom face button, Start

// Reads the keyboard and every controller into the snapshot.
void pollControls();
// The snapshot, and a snapshot put in place from elsewhere (a replay's).
uint8_t heldControls();
void setHeldControls(uint8_t controls);
