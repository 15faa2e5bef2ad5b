// The player's own keys around the match, read between two steps of the rules and never
// part of them (nor of a replay):
//   P, Pause, the controller's Back/Select   pause and resume
//   the window losing the focus or being minimised   pause
//   M   mute and unmute
//   - and +, the controller's shoulder buttons   the master volume down and up, in tenths
// While paused no step of the rules runs: the picture stays, dimmed, under "PAUSED", the
// sound is paused, and Escape (or closing the window) still quits.
#pragma once

constexpr int VOLUME_STEPS = 10;

// At the top of each step of a live match: the volume keys, and a pause if asked for,
// which returns only once the player resumes.
void tendPlayerKeys();

// The master volume in tenths (0..10) and whether it is muted; what SetMasterVolume is given.
int volumeTenths();
bool volumeMuted();
// Sets both (from the settings, or a key); out-of-range tenths are held to 0..10.
void setVolume(int tenths, bool muted);
// Steps the volume by `by` tenths, held to 0..10; a step unmutes.
void stepVolume(int by);
void toggleMute();
bool gamePaused();
