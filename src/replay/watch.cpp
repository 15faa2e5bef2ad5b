#include "replay/watch.h"

#include <cstdio>
#include <cstdlib>

#include "raylib.h"
#include "present/overlay.h"
#include "present/scene.h"
#include "replay/match_replay.h"
#include "replay/replay_store.h"
#include "shell/assets.h"
#include "shell/attract.h"
#include "shell/headless.h"
#include "shell/match_flow.h"

namespace {

constexpr int SPEEDS[] = {1, 2, 4, 8};
constexpr int SPEED_COUNT = 4;

int speedIndex = 0;
bool paused = false;
int stepsSinceShown = 0;

// The fed replay's frames, kept for as long as it plays.
uint8_t watchedFrames[REPLAY_MAX_FRAMES];

bool anyPadPressed(int button)
{
    for (int pad = 0; pad < 4; pad++) {
        if (IsGamepadAvailable(pad) && IsGamepadButtonPressed(pad, button)) return true;
    }
    return false;
}

void showMarker()
{
    char text[32];
    std::snprintf(text, sizeof text, paused ? "REPLAY  PAUSED" : "REPLAY  %dX", SPEEDS[speedIndex]);
    setOverlayMarker(text);
}

// The watcher's own keys, read as presses between drawn frames.
void followWatchKeys()
{
    if (IsKeyPressed(KEY_RIGHT) || anyPadPressed(GAMEPAD_BUTTON_RIGHT_TRIGGER_1)) {
        if (speedIndex < SPEED_COUNT - 1) speedIndex++;
    }
    if (IsKeyPressed(KEY_LEFT) || anyPadPressed(GAMEPAD_BUTTON_LEFT_TRIGGER_1)) {
        if (speedIndex > 0) speedIndex--;
    }
    if (IsKeyPressed(KEY_SPACE) || anyPadPressed(GAMEPAD_BUTTON_MIDDLE_RIGHT)) paused = !paused;
    if (IsKeyPressed(KEY_Z) || IsKeyPressed(KEY_ENTER) || anyPadPressed(GAMEPAD_BUTTON_RIGHT_FACE_DOWN)) std::exit(0);
    showMarker();
}

} // namespace

bool stepIsShown()
{
    if (isHeadless()) return false;
    if (matchSource() == SOURCE_ATTRACT) return attractShown();
    if (matchSource() != SOURCE_WATCH) return true;
    return stepsSinceShown == 0;
}

void tendWatch()
{
    if (isHeadless()) return;
    // Count this step; the last of each group of n is the one drawn.
    stepsSinceShown = (stepsSinceShown + 1) % SPEEDS[speedIndex];
    if (stepsSinceShown != 0) return;
    followWatchKeys();
    // Paused: the same picture again and again, and no step of the rules, until resumed.
    while (paused) {
        redrawScene();
        if (WindowShouldClose()) std::exit(0);
        followWatchKeys();
    }
}

int watchReplayFile(const char *path)
{
    ReplayHeader header;
    char error[600];
    if (loadReplayFile(path, &header, watchedFrames, error, sizeof error) != REPLAY_READ_OK) {
        std::fprintf(stderr, "bottlebat: cannot watch %s\n", error);
        return 2;
    }
    startUp();
    std::printf("replay: %s, %s, %u frames, score %d\n", header.name, header.platform, header.frameCount,
                header.claim.score);
    showMarker();
    feedMatchFrom(SOURCE_WATCH, header, watchedFrames);
    playOneMatch();
    // The game over stays up, with the watcher's own controls, until confirmed.
    setOverlayMarker("REPLAY");
    feedMatchFrom(SOURCE_LIVE, header, watchedFrames);
    runGameOver();
    return 0;
}
