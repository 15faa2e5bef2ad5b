// Watching a replay in the window: the match's own frames with its controls from the
// file, at 1x, 2x, 4x or 8x (several steps of the rules for each drawn frame), paused
// and resumed at will, with a "REPLAY" marker and the speed drawn over the picture.
//   Right / Left, or the shoulder buttons: faster / slower
//   Space or Start: pause and resume
//   Escape, Z or the bottom face button: the end of the replay
#pragma once

// Plays a replay file in the window and returns the exit status (2: it cannot be read).
int watchReplayFile(const char *path);

// At the start of each step of a watched match: the watcher's keys, and a pause.
void tendWatch();
// Whether this step of the rules is drawn: not with no window, and only every
// n-th step at n times the speed.
bool stepIsShown();
