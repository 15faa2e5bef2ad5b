/*
 * Keeps queued matches as replay files in the data folder's queue and sends them in passes. A pass
 * is beginQueuePass, then pairs of nextQueuedMatch and settleQueuedMatch on a QueueWalk the caller
 * owns; sendBoardQueue runs those steps itself with a blocking POST. File bytes, decoded frames
 * and answer text live in file-wide buffers, so a match's bytes stay valid only until the next
 * nextQueuedMatch call. A file is removed once stored, moved into refused/, or left for a later
 * pass.
 */
#include "scores/board_queue.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include "replay/replay_file.h"
#include "replay/replay_store.h"
#include "rules_fingerprint.h"
#include "scores/score_table.h"
#include "settings/settings_file.h"
#include "storage/atomic_file.h"
#include "storage/data_folder.h"

namespace {

// The sender's own buffers: a pass runs on one thread at a time, never beside another, and
// the web's walk and the desktop's are never both in one build's use.
uint8_t body[BOARD_BODY_MAX];
uint8_t frames[REPLAY_MAX_FRAMES];
char answerText[16 * 1024];
// The blocking pass's walk: the desktop's sender thread is its only user.
QueueWalk blockingWalk;

bool isFolder(const char *path)
{
    struct stat seen;
    return stat(path, &seen) == 0 && S_ISDIR(seen.st_mode);
}

// A file the board will not take, or that is no match at all, moved to refused/ with its name.
void setAside(const char *folder, const char *name, const char *why, void (*say)(const char *))
{
    // Moves the file into refused/, creating that folder when missing, and says one line whether
    // or not the move worked.
    char refused[1100], from[1200], to[1300], line[1800];
    const bool joined = joinPath(refused, sizeof refused, folder, "refused") && makeFolders(refused) &&
                        joinPath(from, sizeof from, folder, name) && joinPath(to, sizeof to, refused, name);
    if (joined && moveFileKept(from, to)) {
        std::snprintf(line, sizeof line, "online: %s is not sent again (%s); set aside in %s", name, why, to);
    } else {
        std::snprintf(line, sizeof line, "online: %s is not sent again (%s) but cannot be set aside (%s)", name, why,
                      joined ? std::strerror(errno) : "the path is too long");
    }
    say(line);
}

// A file being written by the game right now ("name.tmp-<process>") is left alone.
bool isHalfWritten(const char *name) { return std::strstr(name, ".tmp-") != nullptr; }

} // namespace

bool boardQueueFolder(char *path, size_t cap, char *error, size_t errorCap)
{
    return dataSubfolder("queue", path, cap, error, errorCap);
}

bool addToBoardQueue(const char *name, const uint8_t *image, size_t size, char *error, size_t errorCap)
{
    char folder[1024], path[1100];
    if (!boardQueueFolder(folder, sizeof folder, error, errorCap)) return false;
    if (!isBestReplayName(name) || !joinPath(path, sizeof path, folder, name)) {
        std::snprintf(error, errorCap, "%s is no name for a queued match", name);
        return false;
    }
    return writeFileAtomically(path, image, size, error, errorCap);
}

// Resets the walk before anything can fail, so a false return leaves count 0 and an all-zero pass;
// a null awaited is stored as "".
bool beginQueuePass(QueueWalk *walk, const char *board, const char *awaited, void (*say)(const char *line))
{
    QueueWalk &w = *walk;
    w.count = w.next = 0;
    w.sending = false;
    w.pass = QueuePass{};
    std::snprintf(w.board, sizeof w.board, "%s", board);
    std::snprintf(w.awaited, sizeof w.awaited, "%s", awaited != nullptr ? awaited : "");
    char line[2000], error[1200];
    if (!boardQueueFolder(w.folder, sizeof w.folder, error, sizeof error)) {
        std::snprintf(line, sizeof line, "online: there is no queue (%s); nothing is sent", error);
        say(line);
        return false;
    }
    DIR *dir = opendir(w.folder);
    if (dir == nullptr) {
        std::snprintf(line, sizeof line, "online: the queue %s cannot be read (%s)", w.folder, std::strerror(errno));
        say(line);
        return false;
    }
    // Odd names are gathered and moved only after closedir, because entries created or removed
    // while a directory is being read may or may not show up in readdir. Past 64 of them, the rest
    // stay where they are this pass.
    char strange[BOARD_QUEUE_PASS_MAX][BEST_REPLAY_NAME_SIZE];
    int strangeCount = 0;
    for (dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
        const char *name = e->d_name;
        // Skips ".", ".." and any other dotfile; the refused/ folder itself is dropped by the
        // isFolder check.
        if (name[0] == '.' || isHalfWritten(name)) continue;
        char path[1400];
        if (!joinPath(path, sizeof path, w.folder, name) || isFolder(path)) continue;
        if (!isBestReplayName(name)) {
            // Only a name that fits is moved; a longer one is left where it is, and said.
            if (std::strlen(name) < BEST_REPLAY_NAME_SIZE && strangeCount < BOARD_QUEUE_PASS_MAX) {
                std::memcpy(strange[strangeCount++], name, std::strlen(name) + 1);
            }
            continue;
        }
        // A name that fits the table's pattern fits its room.
        if (w.count < BOARD_QUEUE_PASS_MAX && std::strlen(name) < BEST_REPLAY_NAME_SIZE) {
            // Matching names past the 64th are not listed, so they wait for a later pass.
            std::memcpy(w.names[w.count++], name, std::strlen(name) + 1);
        }
    }
    closedir(dir);
    for (int i = 0; i < strangeCount; i++) setAside(w.folder, strange[i], "not a queued match's name", say);
    w.pass.refused += strangeCount;
    // Oldest first: the names carry the match's date.
    std::qsort(w.names, static_cast<size_t>(w.count), sizeof w.names[0],
               [](const void *a, const void *b) { return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)); });
    return true;
}

// Loops past unusable files until one reads and decodes, then hands out a pointer into the shared
// body buffer and marks names[next - 1] as being sent. A file that still exists but cannot be read
// or decoded is set aside and counted as refused.
bool nextQueuedMatch(QueueWalk *walk, const uint8_t **bytes, size_t *bytesSize, void (*say)(const char *line))
{
    QueueWalk &w = *walk;
    w.sending = false;
    char error[1200];
    while (w.next < w.count) {
        const char *name = w.names[w.next++];
        char path[1100];
        size_t size = 0;
        if (!joinPath(path, sizeof path, w.folder, name)) continue;
        if (!readWholeFile(path, body, sizeof body, &size, error, sizeof error)) {
            // Gone meanwhile (another copy of the game sent it): nothing to say.
            struct stat seen;
            if (stat(path, &seen) != 0) continue;
            setAside(w.folder, name, error, say);
            w.pass.refused++;
            continue;
        }
        // Decoding fills w.header, whose name and score the stored-answer line prints later.
        if (decodeReplay(body, size, RULES_FINGERPRINT, &w.header, frames, sizeof frames, error, sizeof error) !=
            REPLAY_READ_OK) {
            setAside(w.folder, name, error, say);
            w.pass.refused++;
            continue;
        }
        w.sending = true;
        *bytes = body;
        *bytesSize = size;
        return true;
    }
    return false;
}

// Acts only while a match is marked as sending and clears the mark first, so a second call for the
// same match does nothing.
void settleQueuedMatch(QueueWalk *walk, const char *answerRaw, size_t got, const char *error,
                       void (*say)(const char *line))
{
    QueueWalk &w = *walk;
    if (!w.sending) return;
    w.sending = false;
    const char *name = w.names[w.next - 1];
    char line[2000], path[1100];
    // got 0 is read as a later outcome, and the waiting line then shows error instead of a reason.
    const BoardAnswer answer = got > 0 ? readBoardAnswer(answerRaw, got) : BoardAnswer{0, BOARD_LATER, 0, ""};
    if (answer.outcome == BOARD_STORED) {
        if (joinPath(path, sizeof path, w.folder, name)) removeFileKept(path);
        w.pass.stored++;
        if (std::strcmp(w.awaited, name) == 0) w.pass.awaitedRank = answer.worldRank;
        std::snprintf(line, sizeof line, "online: %s's %d is on the board at %s, world rank %d", w.header.name,
                      w.header.claim.score, w.board, answer.worldRank);
        say(line);
        return;
    }
    if (answer.outcome == BOARD_REFUSED) {
        char why[200];
        std::snprintf(why, sizeof why, "the board answered %d: %s", answer.status, answer.reason);
        setAside(w.folder, name, why, say);
        w.pass.refused++;
        return;
    }
    // Counts the current match and all after it: with 5 names and next at 3 (the third on its
    // way), 5 - 2 = 3 wait. Setting next to count makes the following nextQueuedMatch return
    // false, ending the pass.
    w.pass.waiting = w.count - (w.next - 1);
    w.next = w.count;
    std::snprintf(line, sizeof line,
                  "online: %d match%s stay%s queued (%s); sent again at the next start and after the next match",
                  w.pass.waiting, w.pass.waiting == 1 ? "" : "es", w.pass.waiting == 1 ? "s" : "",
                  got > 0 ? answer.reason : error);
    say(line);
}

// A bad address returns an all-zero pass before the queue folder is looked at.
QueuePass sendBoardQueue(const char *board, BoardPost post, const char *awaited, void (*say)(const char *line))
{
    char line[300], host[96], error[1200];
    int port = 0;
    if (!isBoardAddress(board, host, sizeof host, &port)) {
        std::snprintf(line, sizeof line, "online: \"%.130s\" is no board address (http://host:port)", board);
        say(line);
        return QueuePass{};
    }
    if (!beginQueuePass(&blockingWalk, board, awaited, say)) return blockingWalk.pass;
    const uint8_t *bytes = nullptr;
    size_t size = 0;
    while (nextQueuedMatch(&blockingWalk, &bytes, &size, say)) {
        const size_t got =
            post(host, port, "/api/v1/scores", bytes, size, answerText, sizeof answerText, error, sizeof error);
        settleQueuedMatch(&blockingWalk, answerText, got, error, say);
    }
    return blockingWalk.pass;
}
