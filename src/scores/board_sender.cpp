#include "scores/board_sender.h"

#include <cstdio>
#include <cstring>

#include "present/screens.h"
#include "replay/replay_store.h"
#include "scores/board_queue.h"
#include "scores/score_table.h"
#include "settings/settings_store.h"
#include "storage/http_post.h"
#include "storage/web_post.h"

#if !defined(__EMSCRIPTEN__)
#include <condition_variable>
#include <mutex>
#include <thread>
#define BOARD_THREAD 1
#endif

namespace {

uint8_t submitImage[REPLAY_FILE_MAX];
bool notInBuildSaid = false;
bool noBoardSaid = false;

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

#if defined(__EMSCRIPTEN__)
bool boardRefusedSaid = false;

bool sameBoard(const char *a, const char *b)
{
    const size_t n = std::strlen(a), m = std::strlen(b);
    const size_t an = n > 0 && a[n - 1] == '/' ? n - 1 : n, bm = m > 0 && b[m - 1] == '/' ? m - 1 : m;
    return an == bm && std::strncmp(a, b, an) == 0;
}
#endif

} // namespace

// On the web it is the board that serves the page, whatever settings.ini says: another board
// would be another origin, which the browser lets the page reach only if that board allowed
// it, and boards do not; so it is refused once, in the log, instead of failing for ever.
const char *boardTarget()
{
    const char *named = currentSettings().board;
#if defined(__EMSCRIPTEN__)
    const char *own = pageBoard();
    if (named[0] == '\0' || (own[0] != '\0' && sameBoard(named, own))) return own;
    if (!boardRefusedSaid) {
        boardRefusedSaid = true;
        char line[400];
        std::snprintf(line, sizeof line,
                      "online: the web build sends only to the board that serves its page; board = %s in settings.ini "
                      "is not used",
                      named);
        say(line);
    }
    return "";
#else
    return named;
#endif
}

namespace {

bool onlineOn()
{
    const Settings &s = currentSettings();
    if (!s.online) return false;
    if (boardTarget()[0] == '\0') {
        if (!noBoardSaid) {
            noBoardSaid = true;
#if defined(__EMSCRIPTEN__)
            if (s.board[0] == '\0') say("online: on, but this page is not served by a board; nothing is sent");
#else
            say("online: on, but settings.ini names no board (board = http://host:port); nothing is sent");
#endif
        }
        return false;
    }
    if (httpPostAvailable() || webPostAvailable()) return true;
    if (!notInBuildSaid) {
        notInBuildSaid = true;
        say("online: not in this build; matches stay on this machine");
    }
    return false;
}

#if BOARD_THREAD
// What the game hands the sender thread, under the lock. Made at start-up and never
// destroyed: a condition variable destroyed at exit while the sender waits on it would
// hold the exit up for good.
std::mutex &lock = *new std::mutex;
std::condition_variable &woken = *new std::condition_variable;
bool started = false;
bool pending = false;
char board[SETTINGS_BOARD_SIZE] = "";
char awaited[BEST_REPLAY_NAME_SIZE] = "";

void sendForever()
{
    for (;;) {
        char address[SETTINGS_BOARD_SIZE], name[BEST_REPLAY_NAME_SIZE];
        {
            std::unique_lock<std::mutex> held(lock);
            woken.wait(held, [] { return pending; });
            pending = false;
            std::memcpy(address, board, sizeof address);
            std::memcpy(name, awaited, sizeof name);
        }
        const QueuePass pass = sendBoardQueue(address, httpPost, name[0] != '\0' ? name : nullptr, say);
        if (pass.awaitedRank > 0) {
            std::lock_guard<std::mutex> held(lock);
            // Still the match on the game-over screen: not one the player has since left.
            if (std::strcmp(awaited, name) == 0) setGameOverWorldRank(pass.awaitedRank);
        }
    }
}

// Hands the sender the board's address (and the match to show the rank of); the thread is
// made the first time, which is never during a match.
void wake(const char *name)
{
    {
        std::lock_guard<std::mutex> held(lock);
        std::snprintf(board, sizeof board, "%s", boardTarget());
        if (name != nullptr) std::snprintf(awaited, sizeof awaited, "%s", name);
        pending = true;
    }
    woken.notify_one();
    if (!started) {
        started = true;
        std::thread(sendForever).detach();
    }
}
#else
// The web has no thread to wait on the board: the pass runs across frames, one request at a
// time, its answer picked up by tendBoardSender in a later frame. Never during a match.
QueueWalk walk;
bool walking = false;
bool pending = false;
char awaited[BEST_REPLAY_NAME_SIZE] = "";
char answer[16 * 1024];

void wake(const char *name)
{
    if (name != nullptr) std::snprintf(awaited, sizeof awaited, "%s", name);
    pending = true;
}

// The next match of the pass on its way, or the pass over.
void sendNext()
{
    const uint8_t *body = nullptr;
    size_t size = 0;
    char error[300];
    while (nextQueuedMatch(&walk, &body, &size, say)) {
        if (startWebPost("/api/v1/scores", body, size, error, sizeof error)) return;
        settleQueuedMatch(&walk, nullptr, 0, error, say);
    }
    walking = false;
}
#endif

} // namespace

const char *sayNoBoard()
{
#if defined(__EMSCRIPTEN__)
    // The player cannot edit files in the browser: only the page's own board is ever used.
    if (currentSettings().board[0] == '\0') say("settings: online needs a board, and this page is not served by one");
    return "ONLINE: NO BOARD TO SEND TO";
#else
    std::printf("settings: online needs a board's address: add \"board = http://host:port\" to %s\n",
                settingsPath()[0] != '\0' ? settingsPath() : "settings.ini");
    std::fflush(stdout);
    return "ONLINE: SET BOARD IN SETTINGS.INI";
#endif
}

void startBoardSender()
{
    if (onlineOn()) wake(nullptr);
}

void wakeBoardSender() { startBoardSender(); }

void submitToBoard(const ReplayHeader &header, const uint8_t *frames, const char *replayName)
{
    if (!onlineOn()) return;
    const size_t size = encodeReplay(header, frames, submitImage, sizeof submitImage);
    char error[1300], line[1500];
    if (size == 0 || !addToBoardQueue(replayName, submitImage, size, error, sizeof error)) {
        if (size == 0) std::snprintf(error, sizeof error, "the replay could not be encoded");
        std::snprintf(line, sizeof line, "online: this match cannot be queued for the board (%s)", error);
        say(line);
        return;
    }
    wake(replayName);
}

void tendBoardSender()
{
#if defined(__EMSCRIPTEN__) && !BOARD_THREAD
    if (walking && walk.sending) {
        char error[300];
        const long got = pollWebPost(answer, sizeof answer, error, sizeof error);
        if (got < 0) return;
        settleQueuedMatch(&walk, answer, static_cast<size_t>(got), error, say);
        // Still the match on the game-over screen: not one the player has since left.
        if (walk.pass.awaitedRank > 0 && std::strcmp(walk.awaited, awaited) == 0) {
            setGameOverWorldRank(walk.pass.awaitedRank);
        }
        walk.pass.awaitedRank = 0;
        sendNext();
        return;
    }
    if (walking || !pending) return;
    pending = false;
    walking = beginQueuePass(&walk, boardTarget(), awaited[0] != '\0' ? awaited : nullptr, say);
    if (walking) sendNext();
#endif
}

void boardMatchBegins()
{
#if BOARD_THREAD
    // Under the lock, so an answer being shown right now cannot outlast the clearing.
    std::lock_guard<std::mutex> held(lock);
    awaited[0] = '\0';
#elif defined(__EMSCRIPTEN__)
    awaited[0] = '\0';
#endif
    setGameOverWorldRank(0);
}
