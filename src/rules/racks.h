// The eight racks of bottles and junk, the items on them, and what a batted
// ball does to them and to the back glass.
#pragma once

#include "raylib.h"

int spawnRack(int column, int row, int width, Texture2D picture);
void populateRack(int rack, int depthOffset);
int spawnRackItem(int x, int y, int z, int baseCell, int rack);
void tossRackItems(int rack, int ball);
int crackGlass(int ball);

// Where rack k stands, in units of 4 pixels, as the scene build places it.
struct RackPlacement {
    int column;
    int row;
    int width;
};
extern const RackPlacement rackPlacements[8];
