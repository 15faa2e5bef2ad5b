// The asset catalogue: every picture, font, sound and the shader, loaded once
// at start-up and shared read-only until the process exits.
#pragma once

#include "raylib.h"

constexpr int SOUND_BANK_SIZE = 32;

extern Shader distortShader;
extern int secondsLoc;
extern int strengthLoc;
extern RenderTexture2D sceneTarget;

extern Texture2D texBallBanner;
extern Texture2D texStrikeBanner;
extern Texture2D texTitle;
extern Texture2D texEmoji[4];
extern Texture2D texCounterFront;
extern Texture2D texBackWall;
extern Texture2D texBackDecal;
extern Texture2D texBackground;
extern Texture2D texFrontWall;
extern Texture2D sheet16;
extern Texture2D sheet32;
extern Texture2D texDoors;
extern Texture2D texBox;
extern Texture2D texRack[8];

extern Font bubbleFont;
extern Font squareFont;

extern Sound soundBank[SOUND_BANK_SIZE];

// Opens the window and audio, loads everything and registers unloadAll at exit.
void startUp();
void unloadAll();
