#include "shell/attract.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "raylib.h"
#include "present/overlay.h"
#include "present/scene.h"
#include "replay/match_replay.h"
#include "replay/replay_store.h"
#include "scores/score_store.h"
#include "shell/headless.h"
#include "shell/input.h"
#include "shell/match_flow.h"
#include "shell/match_state.h"

namespace {

bool aborted = false;
uint8_t attractFrames[REPLAY_MAX_FRAMES];

bool anyInput()
{
    if (GetKeyPressed() != 0 || GetGamepadButtonPressed() != 0) return true;
    // Keys held down since before count too, so a held key never lets the loop run on.
    pollControls();
    const bool held = heldControls() != 0;
    setHeldControls(0);
    return held;
}

// Waits, drawing, until nothing is held, so the key that ended the loop does not go on
// to confirm the title.
void waitForHandsOff()
{
    for (;;) {
        pollControls();
        if (heldControls() == 0) break;
        redrawScene();
        if (WindowShouldClose()) std::exit(0);
    }
    setHeldControls(0);
}

void showHallOfFame(char (*texts)[48], const char **lines)
{
    const BestTable &t = bestScores();
    for (int i = 0; i < t.count; i++) {
        const BestScore &e = t.entries[i];
        char day[16] = "";
        const std::time_t when = static_cast<std::time_t>(e.date);
        std::tm utc = {};
#if defined(_WIN32)
        gmtime_s(&utc, &when);
#else
        gmtime_r(&when, &utc);
#endif
        std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
        std::snprintf(texts[i], 48, "%2d %-12s %08d %s", i + 1, e.name, e.tally.score, day);
        lines[i] = texts[i];
    }
    setOverlayPanel("HALL OF FAME", lines, t.count, -1);
}

} // namespace

bool attractReady() { return matchSource() == SOURCE_LIVE && !isHeadless() && bestScores().count > 0; }

bool playerIdle()
{
    if (GetKeyPressed() != 0 || GetGamepadButtonPressed() != 0) return false;
    return heldControls() == 0;
}

bool attractShown() { return !aborted; }

void tendAttract()
{
    if (!aborted && anyInput()) aborted = true;
}

void runAttract()
{
    char texts[BEST_SCORES][48];
    const char *lines[BEST_SCORES];
    showHallOfFame(texts, lines);
    bool stop = false;
    for (int frame = 0; frame < HALL_OF_FAME_FRAMES && !stop; frame++) {
        redrawScene();
        if (WindowShouldClose()) std::exit(0);
        stop = anyInput();
    }
    setOverlayPanel(nullptr, nullptr, 0, 0);
    if (stop) {
        waitForHandsOff();
        return;
    }

    // The best match that still has its replay.
    const BestTable &t = bestScores();
    char path[1100];
    int best = -1;
    for (int i = 0; i < t.count && best < 0; i++) {
        if (bestReplayPath(t.entries[i], path, sizeof path)) best = i;
    }
    if (best < 0) return;
    ReplayHeader header;
    char error[700];
    if (loadReplayFile(path, &header, attractFrames, error, sizeof error) != REPLAY_READ_OK) {
        std::printf("scores: the best replay cannot be shown: %s\n", error);
        std::fflush(stdout);
        return;
    }
    // What one match hands the next is the live run's, not the replay's.
    const int keptInstructions = instructionsSeen, keptShake = shakeFrames, keptAim = aimInput;
    const float keptSeconds = shaderSeconds;
    aborted = false;
    setOverlayMarker("REPLAY");
    feedMatchFrom(SOURCE_ATTRACT, header, attractFrames);
    // Played to its end; once the player asks for the title, the rest runs undrawn, in a blink.
    playOneMatch();
    feedMatchFrom(SOURCE_LIVE, header, attractFrames);
    setOverlayMarker("");
    instructionsSeen = keptInstructions;
    shakeFrames = keptShake;
    aimInput = keptAim;
    shaderSeconds = keptSeconds;
    if (aborted) waitForHandsOff();
    aborted = false;
}
