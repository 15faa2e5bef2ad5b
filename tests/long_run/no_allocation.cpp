// Counts heap allocations while the game plays, after start-up and the scene
// build: the frame step, the rules and the draw must allocate nothing.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "allocation_count.h"
#include "bot.h"
#include "fake_raylib.h"
#include "shell/assets.h"
#include "shell/match_flow.h"

int main()
{
    fake::reset();
    fake::recording = false;
    fake::seedRandom(7);
    fake::randomFallback = fake::seededRandom;
    startUp();
    // stdio's buffer is set up on first use; the game's diagnostics would otherwise pay it during play.
    printf("no allocation check\n");
    fflush(stdout);

    Bot bot;
    long frames = 0;
    long counted = 0;
    long played = 0;
    fake::onFrameEnd = [&](long) {
        frames++;
        // Count from the first frame of play on, through the rest of the match, game over and the next title.
        if (screenMode == SCREEN_PLAY && !countingAllocations) countingAllocations = true;
        if (countingAllocations) counted++;
        if (countingAllocations && screenMode == SCREEN_GAME_OVER) played++;
        bot.chooseKeys();
        if (played > 0 && counted > 30000) {
            countingAllocations = false; // the exception that leaves the flow is the test's own allocation
            throw fake::StopFlow{};
        }
    };
    try {
        runMatchFlow();
    } catch (const fake::StopFlow &) {
    }
    countingAllocations = false;
    fprintf(stderr, "frame steps counted %ld, allocations %ld\n", counted, allocations);
    const bool ok = allocations == 0 && counted > 30000;
    fprintf(stderr, "%d passed, %d failed\n", ok ? 1 : 0, ok ? 0 : 1);
    return ok ? 0 : 1;
}
