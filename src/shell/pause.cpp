#include "shell/pause.h"

#include <cstdio>
#include <cstdlib>

#include "raylib.h"
#include "present/overlay.h"
#include "present/scene.h"
#include "settings/settings_store.h"
#include "shell/assets.h"
#include "shell/match_state.h"
#include "shell/settings_screen.h"
#include "sound/ambience.h"

namespace {

int tenths = VOLUME_STEPS;
bool muted = false;
bool paused = false;
// How many more drawn frames the volume stays on the screen after it changes.
constexpr int VOLUME_SHOWN_FRAMES = 90;
int volumeShownFor = 0;

bool anyPadPressed(int button)
{
    for (int pad = 0; pad < 4; pad++) {
        if (IsGamepadAvailable(pad) && IsGamepadButtonPressed(pad, button)) return true;
    }
    return false;
}

void applyVolume()
{
    SetMasterVolume(muted ? 0.0f : static_cast<float>(tenths) / static_cast<float>(VOLUME_STEPS));
}

// Shown, and kept for the next start.
void showVolume()
{
    Settings kept = currentSettings();
    kept.volume = tenths;
    kept.muted = muted;
    changeSettings(kept);
    char text[32];
    if (muted) {
        std::snprintf(text, sizeof text, "SOUND OFF");
    } else {
        std::snprintf(text, sizeof text, "VOLUME %d", tenths);
    }
    setOverlayFlash(text);
    volumeShownFor = VOLUME_SHOWN_FRAMES;
}

// Counted once per drawn frame: the volume fades from the screen on its own.
void countDownVolume()
{
    if (volumeShownFor > 0 && --volumeShownFor == 0) setOverlayFlash("");
}

void followVolumeKeys()
{
    if (IsKeyPressed(KEY_M)) {
        toggleMute();
        showVolume();
    }
    if (IsKeyPressed(KEY_MINUS) || IsKeyPressed(KEY_KP_SUBTRACT) || anyPadPressed(GAMEPAD_BUTTON_LEFT_TRIGGER_1)) {
        stepVolume(-1);
        showVolume();
    }
    // + is = on most keyboards, with or without shift.
    if (IsKeyPressed(KEY_EQUAL) || IsKeyPressed(KEY_KP_ADD) || anyPadPressed(GAMEPAD_BUTTON_RIGHT_TRIGGER_1)) {
        stepVolume(1);
        showVolume();
    }
}

bool pauseKeyPressed()
{
    return IsKeyPressed(KEY_P) || IsKeyPressed(KEY_PAUSE) || anyPadPressed(GAMEPAD_BUTTON_MIDDLE_LEFT);
}

// Losing the focus pauses; a window that never had it (started behind another) does not.
bool hadFocus = false;
bool windowAway()
{
    const bool focused = IsWindowFocused();
    const bool lost = hadFocus && !focused;
    hadFocus = focused;
    return lost || IsWindowMinimized();
}

void pauseSounds(bool pause)
{
    for (Sound &sound : soundBank) {
        if (sound.frameCount == 0) continue; // a sound that never loaded
        if (pause) {
            PauseSound(sound);
        } else {
            ResumeSound(sound);
        }
    }
    // The bar goes quiet with the game.
    pauseAmbience(pause);
}

} // namespace

int volumeTenths() { return tenths; }
bool volumeMuted() { return muted; }
bool gamePaused() { return paused; }

void setVolume(int to, bool mute)
{
    tenths = to < 0 ? 0 : to > VOLUME_STEPS ? VOLUME_STEPS : to;
    muted = mute;
    applyVolume();
}

void stepVolume(int by) { setVolume(tenths + by, false); }

void toggleMute() { setVolume(tenths, !muted); }

void tendPlayerKeys()
{
    followVolumeKeys();
    countDownVolume();
    if (screenMode == SCREEN_TITLE && (IsKeyPressed(KEY_S) || anyPadPressed(GAMEPAD_BUTTON_RIGHT_FACE_UP))) {
        runSettingsScreen();
    }
    if (!pauseKeyPressed() && !windowAway()) return;

    paused = true;
    pauseSounds(true);
    setOverlayPaused(true);
    // The same picture, dimmed, frame after frame, and no step of the rules, until the
    // player is back and asks to go on.
    for (;;) {
        redrawScene();
        if (WindowShouldClose()) std::exit(0);
        followVolumeKeys();
        countDownVolume();
        hadFocus = IsWindowFocused();
        if (pauseKeyPressed() && !IsWindowMinimized()) break;
    }
    setOverlayPaused(false);
    pauseSounds(false);
    paused = false;
}
