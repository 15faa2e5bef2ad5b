// What a board's answer to a submitted match means for the match's file in the queue.
// Pure text work on what came back over the wire: no file, no socket, nothing allocated.
#pragma once

#include <cstddef>

enum BoardOutcome {
    BOARD_STORED,  // 201, or 409 (stored before): done, the file leaves the queue
    BOARD_REFUSED, // 400, 413, 422: the board will never take it; set aside, never deleted
    BOARD_LATER,   // no answer, 429, 5xx, anything else: kept, sent again later
};

struct BoardAnswer {
    int status;        // the HTTP status, 0 when no answer could be read
    BoardOutcome outcome;
    int worldRank;     // the rank the board gave, 0 when it gave none
    char reason[160];  // the board's reason ("error" and "reason"), printable ASCII only
};

// Reads a raw HTTP answer (status line, headers, body; possibly cut short).
BoardAnswer readBoardAnswer(const char *raw, size_t size);

// The outcome of a status alone.
BoardOutcome outcomeOf(int status);
