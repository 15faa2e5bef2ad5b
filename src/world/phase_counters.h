// Global counters that animate the screens and the drunk camera; they run on
// every screen, one step per frame.
#pragma once

extern float swayPhase;
extern float blinkPhase;
extern float pulsePhase;
extern float logoPhase;
extern float emojiCycle;
extern float bobPhase;

void advanceAnimations();
// Every counter back to 1 for a new match (bannerAlpha is reset with the match state).
void resetPhaseCounters();
