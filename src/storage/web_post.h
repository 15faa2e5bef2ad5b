// The web build's one way to a board: the browser's fetch, started in one frame and its
// answer picked up in a later one, so no frame waits for the network. Only to the page's own
// origin: the board that serves the page (the page asks its /api/v1/health before the game
// starts). Elsewhere there is no such way (webPostAvailable() is false).
#pragma once

#include <cstddef>
#include <cstdint>

bool webPostAvailable();

// The origin of the board that serves this page ("http://host:port"); "" when the page is
// not served by a board, or this is no web build.
const char *pageBoard();

// Starts POSTing body to path on the page's own origin; false with the reason in error when
// one is already on its way or nothing can be sent from here.
bool startWebPost(const char *path, const uint8_t *body, size_t size, char *error, size_t errorCap);

// The answer to the POST started last: -1 while it is on its way; then, once, its raw answer
// as httpPost reads one (status line, an empty line, the body; at most answerCap bytes) and
// its size, or 0 with the reason in error.
long pollWebPost(char *answer, size_t answerCap, char *error, size_t errorCap);
