// Every match is a seed and one snapshot of the controls per frame: the one in place
// as the match begins, then the one taken after each step but the last. In live play the
// seed comes from the clock and each frame's snapshot is kept, and the finished match
// is saved as a replay; watching or checking a replay feeds the match its seed and its
// snapshots instead. The match flow and the frame step call in at these points.
#pragma once

#include <cstdint>

#include "replay/replay_file.h"

enum ReplaySource {
    SOURCE_LIVE,   // the player's controls; every match is recorded
    SOURCE_WATCH,  // a replay in the window
    SOURCE_CHECK,  // a replay with no window, as fast as it runs
    SOURCE_ATTRACT, // the best match's replay on the title's attract loop
};

// Feeds the next match from a decoded replay (frames stay the caller's).
void feedMatchFrom(ReplaySource source, const ReplayHeader &header, const uint8_t *frames);
ReplaySource matchSource();

// The top of a match, before the reset and the scene: seeds the random numbers, and puts
// the first snapshot in place (a fed replay's first, or the live one as it stands).
void beginMatchReplay();
// The start of every frame step: a watched replay's keys and pause.
void beginReplayStep();
// The end of every frame step: the snapshot the next step reads, polled from the devices
// (and kept, in live play) or the fed replay's next.
void endReplayStep();
// True once a fed replay has no snapshots left: the match flow's waits stop waiting.
bool replayControlsSpent();
// The match is over (game over): live play saves the replay.
void endMatchReplay();

// What the match that just ended came to, and how many steps it took.
ReplayTally matchTally();
uint32_t matchSteps();
// The last replay recorded or fed, in full (header and frames).
const ReplayHeader &lastReplayHeader();
const uint8_t *lastReplayFrames();
