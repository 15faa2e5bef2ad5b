// The matches waiting to be sent to the world leaderboard, one replay file each, in the
// data folder's queue/ (written atomically). A file the board stores leaves the queue; one
// it refuses is moved to queue/refused/, never deleted; one that cannot be sent now stays.
// Everything found in the folder is untrusted: names, sizes and contents are checked
// before anything is sent, and a file that fails is set aside with the reason.
#pragma once

#include <cstddef>
#include <cstdint>

#include "replay/replay_file.h"
#include "scores/board_answer.h"
#include "scores/score_table.h"
#include "settings/settings_file.h"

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

// One pass over the queue, a step at a time: the desktop's sender thread runs the steps in
// one go with a blocking POST, the web runs them across frames with the browser's, and both
// say the same lines. A plain record the caller keeps for the pass.
struct QueueWalk {
    char board[SETTINGS_BOARD_SIZE];     // where the matches go, as the lines say it
    char awaited[BEST_REPLAY_NAME_SIZE]; // the match whose rank the game over waits for, "" for none
    char folder[1024];
    char names[BOARD_QUEUE_PASS_MAX][BEST_REPLAY_NAME_SIZE]; // oldest first
    int count, next;
    bool sending;        // names[next - 1] is on its way and its answer not yet settled
    ReplayHeader header; // the match on its way, for the line its answer brings
    QueuePass pass;
};

// Lists the queue oldest first and sets aside what is no queued match's name. False, said,
// when there is no queue to read; the walk then has nothing to send.
bool beginQueuePass(QueueWalk *walk, const char *board, const char *awaited, void (*say)(const char *line));

// The next match to send, read and checked (one that fails is set aside on the way): its
// bytes, which stay until the next step; false when the pass is over.
bool nextQueuedMatch(QueueWalk *walk, const uint8_t **body, size_t *size, void (*say)(const char *line));

// What the board answered for the match nextQueuedMatch gave: the raw HTTP answer (got
// bytes), or got 0 with the reason in error. Stored: the file leaves the queue and the rank
// is kept; refused: set aside; anything else: the pass stops there, said in one line.
void settleQueuedMatch(QueueWalk *walk, const char *answer, size_t got, const char *error,
                       void (*say)(const char *line));

// Sends the queue to board (an address settings accept), oldest first, saying what happens
// through say() one line at a time. Stops at the first match that must wait: the board is
// away or busy, and the rest would wait too.
QueuePass sendBoardQueue(const char *board, BoardPost post, const char *awaited, void (*say)(const char *line));
