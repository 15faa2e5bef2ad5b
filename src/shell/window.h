// The window: the game is always composed as a 1280 x 960 picture, and the
// window shows that picture at whatever size the player's screen allows,
// letterboxed, windowed or fullscreen. Nothing else in the game knows the
// window's real size.
#pragma once

#include "raylib.h"

constexpr int FRAME_WIDTH = 1280;
constexpr int FRAME_HEIGHT = 960;

// The part of a monitor a window's picture may cover: the usable area, less
// the window's own title bar and borders.
struct ScreenRoom {
    int x, y, width, height;
};

// Opens the window at the game's size, then shrinks it to fit a small screen.
void openWindow();

// The largest 4:3 picture size that fits the room, preferring whole-number
// fractions of 1280 x 960 (1280 x 960 itself on any screen that holds it).
void chooseWindowSize(int roomWidth, int roomHeight, int *width, int *height);

// The largest 4:3 rectangle that fits a drawable area, centred.
Rectangle letterboxFor(int width, int height);

// True when the drawable area is exactly 1280 x 960: the picture is then
// drawn straight to the window, with no extra pass.
bool windowShowsFrameAsIs();

// Draws the composed picture into the window, letterboxed when the window is
// not 1280 x 960. Called between BeginDrawing and EndDrawing.
void showFrame(const RenderTexture2D &frame);

// F11 or Alt+Enter between two frames: fullscreen on this monitor, and back.
void followFullscreenKeys();
