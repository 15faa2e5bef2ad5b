#include "shell/frame_step.h"

#include <cstdlib>

#include "raylib.h"
#include "present/cues.h"
#include "present/scene.h"
#include "present/screens.h"
#include "rules/pitch.h"
#include "rules/scoring.h"
#include "rules/walker.h"
#include "scores/board_sender.h"
#include "replay/match_replay.h"
#include "replay/watch.h"
#include "shell/headless.h"
#include "shell/input.h"
#include "shell/match_state.h"
#include "world/motion.h"
#include "world/phase_counters.h"

void frameStep()
{
    beginReplayStep();
    // Escape or the window's close button ends the game from wherever it is.
    if (!isHeadless() && WindowShouldClose()) exit(0);

    advanceAnimations();
    scrollBackdrop();
    updateEntities();

    if (gameOver == 0 && screenMode > SCREEN_INSTRUCTIONS) {
        tickCues();
        maybeSpawnWalker();
        handleSwingInput();
        rollScore();
    }

    // A step nobody sees (no window, or a replay played fast) still makes the screen
    // shake's random draws, so it leaves the rules exactly where a drawn one would.
    if (!stepIsShown()) {
        applyScreenShake();
    } else if (drunkLevel != 0 && screenMode == SCREEN_PLAY) {
        drawSceneShaded();
    } else {
        drawScene();
    }
    // The controls the next step reads: polled now that the frame's end has read the
    // devices, or a replay's next snapshot.
    endReplayStep();
    // Between matches only (the title before its confirm, the game over): the board's
    // answer is looked for and the next match sent, never while one is played.
    if (screenMode == SCREEN_GAME_OVER || (screenMode == SCREEN_TITLE && titleAlpha >= 1.0f)) tendBoardSender();
}
