// Now and then someone walks in through the front doors, stands a while and leaves.
#pragma once

void maybeSpawnWalker();
int spawnWalker();
void updateWalker(int self);
void openDoors();
void closeDoors();
