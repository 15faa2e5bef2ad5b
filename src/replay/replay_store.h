// The replays kept in the data folder: the last 20 matches, in replays/recent-01.bbr to
// recent-20.bbr; each new match takes the slot of the oldest. Fixed names keep the
// folder bounded without listing it, and a write never allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "replay/replay_file.h"

constexpr int RECENT_REPLAYS = 20;
// The largest replay file anyone can make: an hour of frames, every one its own run.
constexpr size_t REPLAY_FILE_MAX = REPLAY_FIXED_SIZE + 3 + 15 + 31 + 15 + 2 * size_t(REPLAY_MAX_FRAMES) + 4 + 64;

// Saves a finished match into the next slot. A failure is said once, in one line, and
// play goes on; returns whether it was saved.
bool saveRecentReplay(const ReplayHeader &header, const uint8_t *frames);

// The path the last saved replay went to ("" before any).
const char *lastSavedReplayPath();

// Reads and decodes a replay file into the caller's frames (REPLAY_MAX_FRAMES of them).
// On anything but REPLAY_READ_OK, error says what is wrong, naming the file.
ReplayReadStatus loadReplayFile(const char *path, ReplayHeader *header, uint8_t *frames, char *error,
                                size_t errorCap);
