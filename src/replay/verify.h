// Checking a replay: its match played again with no window, no sound and no drawing,
// as fast as the machine goes, and what it comes to set against what the file claims.
#pragma once

#include <cstddef>
#include <cstdint>

#include "replay/replay_file.h"

struct ReplayVerdict {
    ReplayTally got;        // what the match came to when played again
    uint64_t world;         // the world's fingerprint at its end
    uint32_t frames;        // frames the match took (or all of them, if it never ended)
    bool reachedGameOver;
    bool matches;           // everything above equals the claim
    char reason[160];       // why not, in one line ("" when it matches)
};

// Plays a decoded replay headless. Safe to call again for another replay in the same
// process: every match starts from the state the replay carries.
ReplayVerdict verifyReplay(const ReplayHeader &header, const uint8_t *frames);

// The verdict as one line of JSON (no newline), into out.
void verdictJson(const ReplayHeader &header, const ReplayVerdict &verdict, char *out, size_t cap);

// bottlebat --verify FILE: prints the JSON line; 0 when the replay holds, 1 when it does
// not, 2 when the file cannot be read or is of other rules.
int verifyReplayFile(const char *path);
