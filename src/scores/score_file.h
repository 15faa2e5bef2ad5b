// The best-scores table as a small text file, one match a line, closed by a checksum
// line, so a file cut short or scribbled on is told from a good one:
//
//   bottlebat best scores 1
//   <score> <hits> <misses> <items> <glass> <drinks> <date> <name> <replay file or ->
//   ...
//   crc <CRC-32 of every byte above, 8 hex digits>
//
// Nothing here opens a file or allocates: the caller owns the buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scores/score_table.h"

constexpr int BEST_FILE_VERSION = 1;
// Ten lines of at most ~140 bytes and the two framing lines fit with room to spare.
constexpr size_t BEST_FILE_MAX = 4096;

enum BestReadStatus { BEST_READ_OK, BEST_READ_MALFORMED, BEST_READ_OTHER_VERSION };

// The file image of a table; its size, or 0 if it does not fit.
size_t encodeBestTable(const BestTable &table, char *out, size_t cap);
// Reads a file image. On anything but BEST_READ_OK, error says what is wrong in one line
// and table is left empty. Every entry read has replayHolds false: only a replay played
// again says otherwise.
BestReadStatus decodeBestTable(const char *data, size_t size, BestTable *table, char *error, size_t errorCap);
