#include "rules/scoring.h"

#include "shell/match_state.h"

int rollStep(int pending)
{
    // The counter runs fast after a big hit and slows as it catches up.
    if (pending >= 7000) return 64;
    if (pending >= 4000) return 48;
    if (pending >= 2000) return 32;
    if (pending >= 1000) return 24;
    if (pending >= 501) return 16;
    if (pending >= 251) return 12;
    if (pending >= 101) return 4;
    if (pending >= 51) return 2;
    return 1;
}

void rollScore()
{
    if (scorePending > 0) {
        int step = rollStep(scorePending);
        if (step > scorePending) step = scorePending;
        score += step;
        scorePending -= step;
    }
    if (score < 0) score = 0;
    if (score > MAX_SCORE) score = MAX_SCORE;
}
