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

// The sender's own buffers: a pass runs on one thread at a time, never beside another.
uint8_t body[BOARD_BODY_MAX];
uint8_t frames[REPLAY_MAX_FRAMES];
char answerText[16 * 1024];
char names[BOARD_QUEUE_PASS_MAX][BEST_REPLAY_NAME_SIZE];

bool isFolder(const char *path)
{
    struct stat seen;
    return stat(path, &seen) == 0 && S_ISDIR(seen.st_mode);
}

// A file the board will not take, or that is no match at all, moved to refused/ with its name.
void setAside(const char *folder, const char *name, const char *why, void (*say)(const char *))
{
    char refused[1100], from[1200], to[1300], line[1800];
    const bool joined = joinPath(refused, sizeof refused, folder, "refused") && makeFolders(refused) &&
                        joinPath(from, sizeof from, folder, name) && joinPath(to, sizeof to, refused, name);
    if (joined && std::rename(from, to) == 0) {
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

QueuePass sendBoardQueue(const char *board, BoardPost post, const char *awaited, void (*say)(const char *line))
{
    QueuePass pass = {};
    char line[2000], folder[1024], error[1200];
    char host[96];
    int port = 0;
    if (!isBoardAddress(board, host, sizeof host, &port)) {
        std::snprintf(line, sizeof line, "online: \"%.130s\" is no board address (http://host:port)", board);
        say(line);
        return pass;
    }
    if (!boardQueueFolder(folder, sizeof folder, error, sizeof error)) {
        std::snprintf(line, sizeof line, "online: there is no queue (%s); nothing is sent", error);
        say(line);
        return pass;
    }
    DIR *dir = opendir(folder);
    if (dir == nullptr) {
        std::snprintf(line, sizeof line, "online: the queue %s cannot be read (%s)", folder, std::strerror(errno));
        say(line);
        return pass;
    }
    int count = 0;
    char strange[BOARD_QUEUE_PASS_MAX][BEST_REPLAY_NAME_SIZE];
    int strangeCount = 0;
    for (dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
        const char *name = e->d_name;
        if (name[0] == '.' || isHalfWritten(name)) continue;
        char path[1400];
        if (!joinPath(path, sizeof path, folder, name) || isFolder(path)) continue;
        if (!isBestReplayName(name)) {
            // Only a name that fits is moved; a longer one is left where it is, and said.
            if (std::strlen(name) < BEST_REPLAY_NAME_SIZE && strangeCount < BOARD_QUEUE_PASS_MAX) {
                std::memcpy(strange[strangeCount++], name, std::strlen(name) + 1);
            }
            continue;
        }
        // A name that fits the table's pattern fits its room.
        if (count < BOARD_QUEUE_PASS_MAX && std::strlen(name) < BEST_REPLAY_NAME_SIZE) {
            std::memcpy(names[count++], name, std::strlen(name) + 1);
        }
    }
    closedir(dir);
    for (int i = 0; i < strangeCount; i++) setAside(folder, strange[i], "not a queued match's name", say);
    pass.refused += strangeCount;
    // Oldest first: the names carry the match's date.
    std::qsort(names, static_cast<size_t>(count), sizeof names[0],
               [](const void *a, const void *b) { return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)); });

    for (int i = 0; i < count; i++) {
        const char *name = names[i];
        char path[1100];
        size_t size = 0;
        if (!joinPath(path, sizeof path, folder, name)) continue;
        if (!readWholeFile(path, body, sizeof body, &size, error, sizeof error)) {
            // Gone meanwhile (another copy of the game sent it): nothing to say.
            struct stat seen;
            if (stat(path, &seen) != 0) continue;
            setAside(folder, name, error, say);
            pass.refused++;
            continue;
        }
        ReplayHeader header;
        if (decodeReplay(body, size, RULES_FINGERPRINT, &header, frames, sizeof frames, error, sizeof error) !=
            REPLAY_READ_OK) {
            setAside(folder, name, error, say);
            pass.refused++;
            continue;
        }
        const size_t got = post(host, port, "/api/v1/scores", body, size, answerText, sizeof answerText, error,
                                sizeof error);
        const BoardAnswer answer = got > 0 ? readBoardAnswer(answerText, got) : BoardAnswer{0, BOARD_LATER, 0, ""};
        if (answer.outcome == BOARD_STORED) {
            std::remove(path);
            pass.stored++;
            if (awaited != nullptr && std::strcmp(awaited, name) == 0) pass.awaitedRank = answer.worldRank;
            std::snprintf(line, sizeof line, "online: %s's %d is on the board at %s, world rank %d", header.name,
                          header.claim.score, board, answer.worldRank);
            say(line);
            continue;
        }
        if (answer.outcome == BOARD_REFUSED) {
            char why[200];
            std::snprintf(why, sizeof why, "the board answered %d: %s", answer.status, answer.reason);
            setAside(folder, name, why, say);
            pass.refused++;
            continue;
        }
        pass.waiting = count - i;
        std::snprintf(line, sizeof line,
                      "online: %d match%s stay%s queued (%s); sent again at the next start and after the next match",
                      pass.waiting, pass.waiting == 1 ? "" : "es", pass.waiting == 1 ? "s" : "",
                      got > 0 ? answer.reason : error);
        say(line);
        break;
    }
    return pass;
}
