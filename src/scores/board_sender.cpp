#include "scores/board_sender.h"

#include <cstdio>
#include <cstring>

#include "present/screens.h"
#include "replay/replay_store.h"
#include "scores/board_queue.h"
#include "scores/score_table.h"
#include "settings/settings_store.h"
#include "storage/http_post.h"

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

bool onlineOn()
{
    const Settings &s = currentSettings();
    if (!s.online) return false;
    if (s.board[0] == '\0') {
        if (!noBoardSaid) {
            noBoardSaid = true;
            say("online: on, but settings.ini names no board (board = http://host:port); nothing is sent");
        }
        return false;
    }
    if (httpPostAvailable()) return true;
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
        std::snprintf(board, sizeof board, "%s", currentSettings().board);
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
void wake(const char *) {}
#endif

} // namespace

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

void boardMatchBegins()
{
#if BOARD_THREAD
    // Under the lock, so an answer being shown right now cannot outlast the clearing.
    std::lock_guard<std::mutex> held(lock);
    awaited[0] = '\0';
#endif
    setGameOverWorldRank(0);
}
