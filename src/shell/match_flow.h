// The match as a straight script of blocking waits, from title to game over and round again.
#pragma once

void runMatchFlow(); // never returns
void waitForPress(int key);
void waitForRelease(int key);
void buildScene();
void startPlay();
void playMatch();
void runGameOver();
