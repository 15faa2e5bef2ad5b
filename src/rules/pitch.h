// One pitch at a time: the pitcher's wind-up and throw, the player's swing,
// the bat contact, and the call of the pitch when the ball comes to rest.
#pragma once

void updatePitcher(int self);
int pitchBall();
int spawnBall();
void resolvePitch();
int inStrikeZone(int ball);
void handleSwingInput();
int batContact(bool heavy, bool up, bool down, int ball);
int spawnTrailPuff(int ball);
