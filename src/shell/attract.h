// The arcade's attract loop: after 20 seconds on the title with nobody touching anything,
// the hall of fame (the ten best, with name, score and date), then the best match's
// replay with "REPLAY" over it, then the title again, round and round. Any key or button
// brings the title back at once, and that key does not also start a match. With no best
// scores the title stays as it is.
#pragma once

// Frames of the title with no input before the loop starts: 20 seconds.
constexpr int ATTRACT_AFTER_FRAMES = 20 * 60;
// How long the hall of fame stays up: 10 seconds.
constexpr int HALL_OF_FAME_FRAMES = 10 * 60;

// Whether the title may give way: a live match in the window, with best scores to show.
bool attractReady();
// Whether the player touched nothing since the last frame.
bool playerIdle();
// The hall of fame and the best replay, then back; returns when the title should come back.
void runAttract();
// At the start of each step of the attract replay: any input ends it.
void tendAttract();
// Whether the attract replay's steps are drawn (not once the player has asked for the title).
bool attractShown();
