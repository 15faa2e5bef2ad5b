// The best scores kept in the data folder, in scores/:
//   best.txt                the table (score_file's format)
//   best-<date>-<seed>.bbr  the replay of each match in it
//   best.lock               held while a copy of the game rewrites the table
// Every write is atomic. A table that cannot be read is set aside as
// best.txt.broken-<date> and said in the log and on the title; the game carries on with
// what it has. A folder that cannot be written is said once, and play goes on.
#pragma once

#include <cstdint>

#include "replay/replay_file.h"
#include "scores/score_table.h"

// At start-up: reads the table; with checkReplays, plays each match's replay again with no
// window, and an entry whose replay does not hold keeps its place but shows no replay.
void loadBestScores(bool checkReplays);

// A finished match: entered into the table (merged with what other copies of the game
// wrote meanwhile) and kept with a copy of its replay. Its rank (1..10), or 0.
int recordBestScore(const ReplayHeader &header, const uint8_t *frames);

// recordBestScore, then the game-over screen told where the match stands.
void enterFinishedMatch(const ReplayHeader &header, const uint8_t *frames);

// Empties the table, on disk (under the lock) and here, and lets go of its replays.
void clearBestScores();

// The table as this copy of the game knows it.
const BestTable &bestScores();
// What the game says on the title about the table ("" when all is well).
const char *bestScoresNotice();
// The path of an entry's replay, or false if it has none that holds.
bool bestReplayPath(const BestScore &entry, char *path, unsigned long cap);
// Forgets what was loaded and said (a fresh start, for a second data folder).
void forgetBestScores();
