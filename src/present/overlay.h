// A line drawn over the finished picture, in the window's own corner and outside the
// game's 1280 x 960 frame: what is not part of the match (a replay's marker and speed).
#pragma once

// The text to show in the top right corner; nullptr or "" for none.
void setOverlayMarker(const char *text);
// Draws it over the picture in the box the picture fills. Called before the frame ends.
void drawOverlay();
