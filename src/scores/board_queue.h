// The matches waiting to be sent to the world leaderboard, one replay file each, in the
// data folder's queue/ (written atomically). A file the board stores leaves the queue; one
// it refuses is moved to queue/refused/, never deleted; one that cannot be sent now stays.
// Everything found in the folder is untrusted: names, sizes and contents are checked
// before anything is sent, and a file that fails is set aside with the reason.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scores/board_answer.h"

// The board takes no bigger body; the queue reads no bigger file.
constexpr size_t BOARD_BODY_MAX = 64 * 1024;
// At most this many files are looked at in one pass; the rest wait for the next.
constexpr int BOARD_QUEUE_PASS_MAX = 64;

// The transport: POSTs body to http://host:port/path; the raw answer's size, or 0 with the
// reason in error. storage/http_post's httpPost, or a stand-in in the tests.
using BoardPost = size_t (*)(const char *host, int port, const char *path, const uint8_t *body, size_t size,
                             char *answer, size_t answerCap, char *error, size_t errorCap);

// The queue folder's path, made if missing; false with the reason.
bool boardQueueFolder(char *path, size_t cap, char *error, size_t errorCap);

// Puts one match's replay file image in the queue as name (a best-scores replay name).
bool addToBoardQueue(const char *name, const uint8_t *image, size_t size, char *error, size_t errorCap);

struct QueuePass {
    int stored, refused, waiting;
    int awaitedRank; // the world rank of the file named awaited, when it was stored; else 0
};

// Sends the queue to board (an address settings accept), oldest first, saying what happens
// through say() one line at a time. Stops at the first match that must wait: the board is
// away or busy, and the rest would wait too.
QueuePass sendBoardQueue(const char *board, BoardPost post, const char *awaited, void (*say)(const char *line));
