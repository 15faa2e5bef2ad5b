// The game's side of the world leaderboard, when the player has turned it on (settings:
// online = yes with a board's address). A finished match that enters the player's own ten
// best is put in the queue (board_queue) and sent in the background; the game-over screen
// shows the world rank when the board's answer comes. The queue is sent at start-up and
// after each such match; nothing is ever sent during a match, and no frame waits for it.
#pragma once

#include <cstdint>

#include "replay/replay_file.h"

// At start-up, once the settings are read: what an earlier run left queued is sent.
void startBoardSender();

// A match that entered the ten best, at game over: queued, then sent.
void submitToBoard(const ReplayHeader &header, const uint8_t *frames, const char *replayName);

// The settings screen turned online on: the queue is sent now.
void wakeBoardSender();

// Once a frame wherever that is cheap (the title, the game over, the settings screen), never
// during a match: the web's pass takes its next step here. Nothing to do on the desktop,
// whose sender is a thread of its own.
void tendBoardSender();

// Online asked for with no board to send to: says in the log where a board comes from, and
// returns the short of it for the settings screen's ONLINE line.
const char *sayNoBoard();

// The board this build would send to, "" for none.
const char *boardTarget();

// A new match (or the title) begins: an answer that comes later is no longer shown.
void boardMatchBegins();
