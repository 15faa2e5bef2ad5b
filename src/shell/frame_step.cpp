#include "shell/frame_step.h"

#include <cstdlib>

#include "raylib.h"
#include "present/cues.h"
#include "present/scene.h"
#include "present/screens.h"
#include "rules/pitch.h"
#include "rules/scoring.h"
#include "rules/walker.h"
#include "shell/input.h"
#include "shell/match_state.h"
#include "world/motion.h"
#include "world/phase_counters.h"

void frameStep()
{
    // Escape or the window's close button ends the game from wherever it is.
    if (WindowShouldClose()) exit(0);

    advanceAnimations();
    scrollBackdrop();
    updateEntities();

    if (gameOver == 0 && screenMode > SCREEN_INSTRUCTIONS) {
        tickCues();
        maybeSpawnWalker();
        handleSwingInput();
        rollScore();
    }

    if (drunkLevel != 0 && screenMode == SCREEN_PLAY) {
        drawSceneShaded();
    } else {
        drawScene();
    }
    // The frame's end has polled the devices: the next step reads this snapshot.
    pollControls();
}
