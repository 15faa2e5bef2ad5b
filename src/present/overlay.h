// A line drawn over the finished picture, in the window's own corner and outside the
// game's 1280 x 960 frame: what is not part of the match (a replay's marker and speed).
#pragma once

// The text to show in the top right corner; nullptr or "" for none.
void setOverlayMarker(const char *text);
// Draws it over the picture in the box the picture fills. Called before the frame ends.
void drawOverlay();
// A line about the game's own files ("BEST SCORES DAMAGED - SET ASIDE"), shown in the
// window's bottom corner while the title is up; nullptr or "" for none.
void setOverlayNotice(const char *text);
// A short line shown for a moment in the window's bottom right corner (the volume); "" for none.
void setOverlayFlash(const char *text);
// The pause: the picture dimmed, "PAUSED" over it and the keys to go on or quit.
void setOverlayPaused(bool paused);
// A panel of lines over the dimmed picture (the settings), one of them chosen; a null
// heading takes it away. The lines are copied.
void setOverlayPanel(const char *heading, const char *const *lines, int count, int chosen);
// A small line in the bottom left corner while a panel is up (the settings' version); nullptr
// or "" for none.
void setOverlayPanelCorner(const char *text);
