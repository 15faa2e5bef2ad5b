// Everything drawn over the room: title, instructions, HUD, the pitch-result
// banner and the game-over tallies, plus the scroll of their tiled backdrop.
#pragma once

#include "raylib.h"

extern int backdropScrollX;
extern int backdropScrollY;
extern int backdropToggle;

// One shared buffer that every number on screen is formatted into before drawing.
extern char textBuffer[64];

void drawTitleScreen();
void drawInstructions();
void drawHud();
void drawBanner(int kind);
void drawGameOver();
void scrollBackdrop();

// A line the game-over screen shows beneath its heading, where the match stands among the
// best ("NEW BEST!", "RANK 4"); "" for none. Set when the match ends, cleared when the next begins.
void setGameOverNote(const char *text);

// The rank the world leaderboard gave the match, shown under the tallies ("WORLD RANK 3");
// 0 for none. Set from the board's sender thread when its answer comes.
void setGameOverWorldRank(int rank);

// Repeats a source region of a picture across dest at a scale; coordinates
// beyond the picture continue from its opposite edge, so the region may start
// anywhere, without relying on the texture's wrap mode.
void drawTextureTiled(Texture2D texture, Rectangle source, Rectangle dest, Vector2 origin, float rotation,
                      float scale, Color tint);
