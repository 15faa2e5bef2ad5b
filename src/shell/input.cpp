/*
 * Reads the keyboard and up to four controllers into one byte of control bits per poll, and
 * answers every held-control question from that byte alone. pollControls overwrites the byte from
 * the devices, and setHeldControls overwrites it from outside, masked to the five known bits. The
 * readers cannot tell a replayed frame from a live one, because both reach them only through the
 * same byte.
 */
#include "shell/input.h"

#include "raylib.h"

namespace {

// raylib numbers controllers from 0; four covers every couch.
constexpr int PAD_SLOTS = 4;
// The stick has to be pushed past half-way, so a resting stick never aims.
constexpr float STICK_THRESHOLD = 0.5f;

bool anyPadButton(int button)
{
    for (int pad = 0; pad < PAD_SLOTS; pad++) {
        if (IsGamepadAvailable(pad) && IsGamepadButtonDown(pad, button)) return true;
    }
    return false;
}

// sign -1: stick up (raylib's Y axis grows downward), +1: stick down.
bool anyPadStick(float sign)
{
    for (int pad = 0; pad < PAD_SLOTS; pad++) {
        // The sign flips the axis so one comparison serves both directions: a stick at -0.7 read
        // with sign -1 gives 0.7, which is past 0.5, so it counts as up.
        if (IsGamepadAvailable(pad) && sign * GetGamepadAxisMovement(pad, GAMEPAD_AXIS_LEFT_Y) > STICK_THRESHOLD) {
            return true;
        }
    }
    return false;
}

uint8_t snapshot = 0;

bool snapshotHas(uint8_t bit) { return (snapshot & bit) != 0; }

} // namespace

void pollControls()
{
    const bool up = IsKeyDown(KEY_UP) || anyPadButton(GAMEPAD_BUTTON_LEFT_FACE_UP) || anyPadStick(-1.0f);
    const bool down = IsKeyDown(KEY_DOWN) || anyPadButton(GAMEPAD_BUTTON_LEFT_FACE_DOWN) || anyPadStick(1.0f);
    const bool heavy = IsKeyDown(KEY_X) || anyPadButton(GAMEPAD_BUTTON_RIGHT_FACE_LEFT);
    const bool light = IsKeyDown(KEY_Z) || anyPadButton(GAMEPAD_BUTTON_RIGHT_FACE_DOWN);
    // Confirm includes the light swing, so Z or the bottom face button both swings and confirms.
    const bool confirm = light || anyPadButton(GAMEPAD_BUTTON_MIDDLE_RIGHT);
    snapshot = static_cast<uint8_t>((up ? CONTROL_AIM_UP : 0) | (down ? CONTROL_AIM_DOWN : 0) |
                                    (light ? CONTROL_LIGHT_SWING : 0) | (heavy ? CONTROL_HEAVY_SWING : 0) |
                                    (confirm ? CONTROL_CONFIRM : 0));
}

uint8_t heldControls() { return snapshot; }

// Any bit above CONTROL_ALL is dropped: 0xFF is stored as 31.
void setHeldControls(uint8_t controls) { snapshot = static_cast<uint8_t>(controls & CONTROL_ALL); }

bool aimUpHeld() { return snapshotHas(CONTROL_AIM_UP); }

bool aimDownHeld() { return snapshotHas(CONTROL_AIM_DOWN); }

bool heavySwingHeld() { return snapshotHas(CONTROL_HEAVY_SWING); }

bool lightSwingHeld() { return snapshotHas(CONTROL_LIGHT_SWING); }

bool confirmHeld() { return snapshotHas(CONTROL_CONFIRM); }
