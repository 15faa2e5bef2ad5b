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
        if (IsGamepadAvailable(pad) && sign * GetGamepadAxisMovement(pad, GAMEPAD_AXIS_LEFT_Y) > STICK_THRESHOLD) {
            return true;
        }
    }
    return false;
}

} // namespace

bool aimUpHeld()
{
    return IsKeyDown(KEY_UP) || anyPadButton(GAMEPAD_BUTTON_LEFT_FACE_UP) || anyPadStick(-1.0f);
}

bool aimDownHeld()
{
    return IsKeyDown(KEY_DOWN) || anyPadButton(GAMEPAD_BUTTON_LEFT_FACE_DOWN) || anyPadStick(1.0f);
}

bool heavySwingHeld() { return IsKeyDown(KEY_X) || anyPadButton(GAMEPAD_BUTTON_RIGHT_FACE_LEFT); }

bool lightSwingHeld() { return IsKeyDown(KEY_Z) || anyPadButton(GAMEPAD_BUTTON_RIGHT_FACE_DOWN); }

bool confirmHeld() { return lightSwingHeld() || anyPadButton(GAMEPAD_BUTTON_MIDDLE_RIGHT); }
