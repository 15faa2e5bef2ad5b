// One HTTP/1.1 POST to a board, over plain sockets: the only place the game opens a
// connection. Blocking, so only the board's sender thread calls it, never a frame.
// POSIX sockets on Linux, Winsock on Windows; the web build has no such connection here
// (httpPostAvailable() is false and httpPost says so).
#pragma once

#include <cstddef>
#include <cstdint>

bool httpPostAvailable();

// POSTs body to http://host:port/path and reads the whole answer (status line, headers and
// body) into answer, at most answerCap bytes. Returns the bytes read, or 0 with the reason
// in error when the board cannot be reached or does not answer within the time-outs.
size_t httpPost(const char *host, int port, const char *path, const uint8_t *body, size_t size, char *answer,
                size_t answerCap, char *error, size_t errorCap);
