// The match as a straight script of blocking waits, from title to game over and round again.
#pragma once

void runMatchFlow(); // never returns
// One match, from the top (its seed, the reset, the title) to game over; the game-over
// screen is runGameOver's. False when the title gave way to the attract loop instead.
bool playOneMatch();
// Step frames until the control reads held (press) or no longer held (release); at least one.
void waitForPress(bool (*held)());
void waitForRelease(bool (*held)());
void buildScene();
void startPlay();
void playMatch();
void runGameOver();
