// The ten best finished matches on this machine, best first: a higher score first, and
// of two equal scores the one played earlier. Only the ordering and merging live here;
// the file and the disk are score_file's and score_store's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "replay/replay_file.h"

constexpr int BEST_SCORES = 10;
// A replay's file name beside the table: "best-<date>-<seed>.bbr" and nothing else, so a
// name read from the file can never point outside the folder.
constexpr size_t BEST_REPLAY_NAME_SIZE = 48;

struct BestScore {
    ReplayTally tally;
    int64_t date;                         // seconds since 1970, UTC
    char name[REPLAY_NAME_SIZE];          // the player's name, letters and digits
    char replay[BEST_REPLAY_NAME_SIZE];   // the replay's file name, "" for none
    bool replayHolds;                     // its replay played again to the same match
};

struct BestTable {
    int count;
    BestScore entries[BEST_SCORES];
};

// Whether a comes before b in the table.
bool ranksBefore(const BestScore &a, const BestScore &b);
// The same match: the same date, score, name and replay. A table never holds one twice.
bool sameMatch(const BestScore &a, const BestScore &b);

// Puts a finished match where it belongs. Returns its rank (1 is the best) or 0 when it
// is not among the ten (or is there already). A match pushed out of the ten by it is
// copied to *dropped when dropped is given (dropped->replay is "" if none was).
int enterScore(BestTable &table, const BestScore &entry, BestScore *dropped = nullptr);

// Every match of `from` entered into `into`: two copies of the game that each wrote a
// table lose nothing of the other's that belongs among the ten.
void mergeTables(BestTable &into, const BestTable &from);

// The rank a match with this entry holds in the table (1..10), or 0 when it is not in it.
int rankIn(const BestTable &table, const BestScore &entry);

// A name as the fonts can draw it: capitals and digits only, at most 12 of them;
// "PLAYER" if nothing of it is left.
void cleanPlayerName(const char *from, char *to, size_t cap);
// A replay file name the table may hold ("best-" letters digits and dashes ".bbr").
bool isBestReplayName(const char *name);
