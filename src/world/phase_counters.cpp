/*
 * Steps the animation phases by a fixed amount every frame, wrapping each back by its period, and
 * fades bannerAlpha to zero. resetPhaseCounters puts every phase back to its starting value of 1.
 */
#include "world/phase_counters.h"

#include "shell/match_state.h"

float swayPhase = 1.0f;
float blinkPhase = 1.0f;
float pulsePhase = 1.0f;
float logoPhase = 1.0f;
float emojiCycle = 1.0f;
float bobPhase = 1.0f;

void advanceAnimations()
{
    // Each sum is stored as a float before its wrap; the wrap subtracts the period once.
    swayPhase = swayPhase + 1.0f;
    // The test is strict, so starting at 1 the sway runs 1..360, and 361 wraps back to 1.
    if (swayPhase > 360.0f) swayPhase = swayPhase - 360.0f;

    blinkPhase = blinkPhase + 0.05f;
    // From its start of 1.0, the first step gives 1.05, which wraps to about 0.05.
    if (blinkPhase > 1.0f) blinkPhase = blinkPhase - 1.0f;

    pulsePhase = pulsePhase + 4.0f;
    if (pulsePhase > 360.0f) pulsePhase = pulsePhase - 360.0f;

    logoPhase = logoPhase + 0.04f;
    if (logoPhase > 360.0f) logoPhase = logoPhase - 360.0f;

    emojiCycle = emojiCycle + 2.0f;
    // Starting at 1 in steps of 2, the cycle visits odd values up to 1439, and 1441 wraps to 1.
    if (emojiCycle >= 1440.0f) emojiCycle = emojiCycle - 1440.0f;

    bobPhase = bobPhase + 2.0f;
    if (bobPhase >= 360.0f) bobPhase = bobPhase - 360.0f;

    bannerAlpha = bannerAlpha - 0.01f;
    // The banner loses 0.01 of alpha per frame and rests at 0.
    if (bannerAlpha < 0.0f) bannerAlpha = 0.0f;
}

void resetPhaseCounters()
{
    swayPhase = 1.0f;
    blinkPhase = 1.0f;
    pulsePhase = 1.0f;
    logoPhase = 1.0f;
    emojiCycle = 1.0f;
    bobPhase = 1.0f;
}
