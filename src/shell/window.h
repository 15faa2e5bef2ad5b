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

// Opens the window at the game's size and shrinks it at once to fit a small screen.
// With no display to show it on, says so and ends the game with status 1.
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

// Whether the window covers its monitor, either way the game or the player made it so.
bool windowIsFullscreen();

// Between two frames: F11 or Alt+Enter toggle fullscreen on this monitor, and a
// window manager's frame that has appeared since the window opened refits it.
void tendWindow();
