// The player's settings as a plain text file of "key = value" lines:
//
//   # Bottlebat settings
//   name = ANN
//   volume = 8            tenths of the full volume, 0 to 10
//   muted = no
//   fullscreen = no
//   reduced_motion = no
//   window_width = 1280   the window's size when not fullscreen
//   window_height = 960
//   online = no           send best matches to a world leaderboard
//   board = http://scores.example.net:8412   that board's address (http, a host and a port)
//
// Blank lines and lines starting with # or ; are skipped. A line the game does not
// understand (an unknown key, a bad value, no "=") is skipped and said in the log; the
// rest of the file still counts. Nothing here opens a file or allocates.
#pragma once

#include <cstddef>

constexpr size_t SETTINGS_NAME_SIZE = 13; // 12 letters and digits and a NUL
constexpr size_t SETTINGS_FILE_MAX = 16 * 1024;
constexpr int SETTINGS_MIN_WIDTH = 320, SETTINGS_MAX_WIDTH = 16384;
constexpr int SETTINGS_MIN_HEIGHT = 240, SETTINGS_MAX_HEIGHT = 16384;
constexpr size_t SETTINGS_BOARD_SIZE = 128; // "http://host:port" and a NUL

struct Settings {
    char name[SETTINGS_NAME_SIZE];
    int volume; // 0..10
    bool muted;
    bool fullscreen;
    bool reducedMotion;
    int windowWidth;  // 0: the game chooses
    int windowHeight;
    bool online;                     // only with a board address: nothing leaves the machine otherwise
    char board[SETTINGS_BOARD_SIZE]; // "" for none
};

// The settings of a first start: the name given (the account's), full volume, a window.
Settings defaultSettings(const char *name);

// Reads a file image over *settings, line by line; each line refused is passed to say()
// as one line ("settings.ini line 4: ..."). Returns how many were refused.
int parseSettings(const char *text, size_t size, Settings *settings, void (*say)(const char *line));

// The file image; its size, or 0 if it does not fit.
size_t formatSettings(const Settings &settings, char *out, size_t cap);

// A board's address the game will talk to: "http://" then a host (letters, digits, dots and
// dashes, at most 80) and ":port" (1 to 65535), with an optional "/" at the end. The host and
// port are copied out when given.
bool isBoardAddress(const char *text, char *host = nullptr, size_t hostCap = 0, int *port = nullptr);

bool sameSettings(const Settings &a, const Settings &b);
