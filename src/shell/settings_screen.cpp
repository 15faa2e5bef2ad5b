/*
 * Runs a blocking settings loop over the title. Each pass reads the keys and pads directly,
 * changes one value according to the selected line, saves any change at once through
 * changeSettings, then rebuilds the panel text and redraws the scene without stepping the rules.
 * The volume and fullscreen values shown come from their live state, not from the stored settings.
 * The loop ends on a leave request; the panel is then cleared and the closing key is waited out.
 */
#include "shell/settings_screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "raylib.h"
#include "present/overlay.h"
#include "present/scene.h"
#include "scores/board_sender.h"
#include "scores/score_store.h"
#include "settings/settings_store.h"
#include "shell/about.h"
#include "shell/pause.h"
#include "shell/window.h"

namespace {

// This is the order of the panel's rows; LINE_COUNT sizes the text arrays and makes the selection
// wrap.
enum Line { LINE_NAME, LINE_VOLUME, LINE_FULLSCREEN, LINE_MOTION, LINE_ONLINE, LINE_CLEAR, LINE_DONE, LINE_COUNT };

bool anyPadPressed(int button)
{
    for (int pad = 0; pad < 4; pad++) {
        if (IsGamepadAvailable(pad) && IsGamepadButtonPressed(pad, button)) return true;
    }
    return false;
}

bool anyPadDown(int button)
{
    for (int pad = 0; pad < 4; pad++) {
        if (IsGamepadAvailable(pad) && IsGamepadButtonDown(pad, button)) return true;
    }
    return false;
}

bool confirmPressed()
{
    return IsKeyPressed(KEY_Z) || IsKeyPressed(KEY_ENTER) || anyPadPressed(GAMEPAD_BUTTON_RIGHT_FACE_DOWN);
}

// Unlike confirmPressed this also counts Start, which confirmHeld in the input snapshot treats as
// confirm, so the release wait covers every key that could start a match.
bool confirmDown()
{
    return IsKeyDown(KEY_Z) || IsKeyDown(KEY_ENTER) || anyPadDown(GAMEPAD_BUTTON_RIGHT_FACE_DOWN) ||
           anyPadDown(GAMEPAD_BUTTON_MIDDLE_RIGHT);
}

const char *onOff(bool on) { return on ? "ON" : "OFF"; }

// The name's line takes letters and digits as typed; true if one was.
bool typeIntoName(char (&name)[SETTINGS_NAME_SIZE])
{
    Settings s;
    // The name is edited in a scratch copy and written back whole, always ending in a terminator.
    std::memcpy(s.name, name, sizeof name);
    size_t length = std::strlen(s.name);
    bool typed = false;
    // Every key pressed this frame is appended, letters in A to Z order and then digits, until
    // SETTINGS_NAME_SIZE - 1 characters are held; the rest are dropped.
    for (int key = KEY_A; key <= KEY_Z; key++) {
        if (IsKeyPressed(key) && length < SETTINGS_NAME_SIZE - 1) {
            s.name[length++] = static_cast<char>('A' + (key - KEY_A));
            typed = true;
        }
    }
    for (int key = KEY_ZERO; key <= KEY_NINE; key++) {
        if (IsKeyPressed(key) && length < SETTINGS_NAME_SIZE - 1) {
            s.name[length++] = static_cast<char>('0' + (key - KEY_ZERO));
            typed = true;
        }
    }
    // Backspace acts after the typing in the same frame, so A and Backspace together leave the
    // name as it was yet still report true.
    if (IsKeyPressed(KEY_BACKSPACE) && length > 0) {
        length--;
        typed = true;
    }
    s.name[length] = '\0';
    std::memcpy(name, s.name, sizeof name);
    return typed;
}

} // namespace

void runSettingsScreen()
{
    int line = LINE_NAME;
    bool clearAsked = false;
    // Online was asked for with no board to send to: the line says where one comes from.
    bool boardMissing = false;
    const char *noBoardText = "";
    // The name as it is being typed; kept whenever it is not empty.
    char name[SETTINGS_NAME_SIZE];
    std::memcpy(name, currentSettings().name, sizeof name);
    char texts[LINE_COUNT][48];
    char version[48];
    std::snprintf(version, sizeof version, "VERSION %s", gameVersion());
    setOverlayPanelCorner(version);
    // The S or Y that opened the screen reads as pressed until the next frame: one frame
    // drawn first, so it neither types an S into the name nor closes the screen again.
    setOverlayPanel("SETTINGS", nullptr, 0, 0);
    redrawScene();
    for (;;) {
        Settings s = currentSettings();
        s.volume = volumeTenths();
        s.muted = volumeMuted();
        s.fullscreen = windowIsFullscreen();
        bool changed = false;

        if (IsKeyPressed(KEY_DOWN) || anyPadPressed(GAMEPAD_BUTTON_LEFT_FACE_DOWN)) line = (line + 1) % LINE_COUNT;
        // Adding LINE_COUNT - 1 steps back without a negative remainder: Up on NAME gives (0 + 6)
        // % 7 = 6, which is DONE.
        if (IsKeyPressed(KEY_UP) || anyPadPressed(GAMEPAD_BUTTON_LEFT_FACE_UP)) line = (line + LINE_COUNT - 1) % LINE_COUNT;
        // Moving off the clear line drops the first confirm, so clearing always takes two confirms
        // in a row on that line.
        if (line != LINE_CLEAR) clearAsked = false;
        // Right wins if both sides are pressed in one frame.
        const int side = (IsKeyPressed(KEY_RIGHT) || anyPadPressed(GAMEPAD_BUTTON_LEFT_FACE_RIGHT))  ? 1
                         : (IsKeyPressed(KEY_LEFT) || anyPadPressed(GAMEPAD_BUTTON_LEFT_FACE_LEFT)) ? -1
                                                                                                    : 0;
        // On the name's line Z is a letter.
        const bool confirm = line != LINE_NAME && confirmPressed();
        // B or Y leaves from any line, the name's included.
        bool leave = anyPadPressed(GAMEPAD_BUTTON_RIGHT_FACE_RIGHT) || anyPadPressed(GAMEPAD_BUTTON_RIGHT_FACE_UP);

        switch (line) {
        case LINE_NAME:
            // An empty name is not kept: the field waits for a first letter.
            if (typeIntoName(name) && name[0] != '\0') {
                std::memcpy(s.name, name, sizeof name);
                changed = true;
            }
            break;
        case LINE_VOLUME:
            if (side != 0) {
                setVolume(s.volume + side, false);
                // The volume is read back after setVolume holds it to 0..10, so Right at 10 saves
                // 10 and unmutes.
                s.volume = volumeTenths();
                s.muted = false;
                changed = true;
            }
            break;
        case LINE_FULLSCREEN:
            if (side != 0 || confirm) {
                ToggleBorderlessWindowed();
                s.fullscreen = !s.fullscreen;
                changed = true;
            }
            break;
        case LINE_MOTION:
            if (side != 0 || confirm) {
                s.reducedMotion = !s.reducedMotion;
                setReducedMotion(s.reducedMotion);
                changed = true;
            }
            break;
        case LINE_ONLINE:
            if (side != 0 || confirm) {
                // Turning online on needs a board target; turning it off is always allowed.
                boardMissing = !s.online && boardTarget()[0] == '\0';
                if (boardMissing) {
                    noBoardText = sayNoBoard();
                } else {
                    s.online = !s.online;
                    changed = true;
                }
            }
            break;
        case LINE_CLEAR:
            if (confirm && clearAsked) {
                clearBestScores();
                clearAsked = false;
            } else if (confirm) {
                clearAsked = true;
            }
            break;
        case LINE_DONE:
            leave = leave || confirm;
            break;
        }
        // S leaves too, except on the name line, where it is a letter.
        if (line != LINE_NAME && IsKeyPressed(KEY_S)) leave = true;
        if (line != LINE_ONLINE) boardMissing = false;
        if (changed) changeSettings(s);
        // The sender is woken only when online has just been turned on.
        if (changed && line == LINE_ONLINE && s.online) wakeBoardSender();
        if (leave) break;
        // The board sender keeps being tended while this screen blocks the title's frame steps.
        tendBoardSender();

        const Settings &now = currentSettings();
        std::snprintf(texts[LINE_NAME], sizeof texts[0], "NAME            %s%s", name, line == LINE_NAME ? "_" : "");
        std::snprintf(texts[LINE_VOLUME], sizeof texts[0], "VOLUME          %d%s", volumeTenths(),
                      volumeMuted() ? " (OFF)" : "");
        std::snprintf(texts[LINE_FULLSCREEN], sizeof texts[0], "FULLSCREEN      %s", onOff(windowIsFullscreen()));
        std::snprintf(texts[LINE_MOTION], sizeof texts[0], "REDUCED MOTION  %s", onOff(now.reducedMotion));
        std::snprintf(texts[LINE_ONLINE], sizeof texts[0], "%s",
                      boardMissing ? noBoardText : now.online ? "ONLINE          ON" : "ONLINE          OFF");
        std::snprintf(texts[LINE_CLEAR], sizeof texts[0], "%s",
                      clearAsked ? "CLEAR BEST SCORES? PRESS Z AGAIN" : "CLEAR BEST SCORES");
        std::snprintf(texts[LINE_DONE], sizeof texts[0], "DONE");
        const char *lines[LINE_COUNT];
        for (int i = 0; i < LINE_COUNT; i++) lines[i] = texts[i];
        setOverlayPanel("SETTINGS", lines, LINE_COUNT, line);
        redrawScene();
        // Closing the window quits from inside this loop, as the frame step would.
        if (WindowShouldClose()) std::exit(0);
    }
    setOverlayPanel(nullptr, nullptr, 0, 0);
    setOverlayPanelCorner(nullptr);
    // The key that closed the screen is let go before the title reads its controls again,
    // so it does not also start a match.
    while (confirmDown() || IsKeyDown(KEY_S)) {
        redrawScene();
        if (WindowShouldClose()) std::exit(0);
    }
}
