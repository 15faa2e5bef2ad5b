// Drawing one frame: the room, every live entity in depth order around the
// back wall, then the overlays and HUD, all through one shaking 2D camera.
#pragma once

#include "raylib.h"

struct DrawListEntry {
    int key;   // depth y truncated, or -1
    int index; // pool slot, or -1 for nothing to draw
};

extern Camera2D camera;
extern int shakeFrames;
extern DrawListEntry drawList[768];

void drawScene();
void drawSceneShaded();
// The world as it stands drawn again, with no step of the rules and no random draw:
// the picture under a pause.
void redrawScene();
void drawEntitySprite(int index);
void buildDrawList();
void sortDrawList(int lo, int hi);
void drawSortedEntities();
void applyScreenShake();

// Reduced motion: the camera's sway, roll and shake drawn at a quarter of their size. Only
// the picture changes: the camera the rules and the shake's random draws keep is the same.
void setReducedMotion(bool on);
// The camera as the picture is drawn through.
Camera2D shownCamera();
