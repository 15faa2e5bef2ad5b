// Where the game keeps what it writes (replays now; best scores and settings later):
//   Linux    $XDG_DATA_HOME/bottlebat, by default ~/.local/share/bottlebat
//   Windows  %APPDATA%\Bottlebat
//   web      /bottlebat, kept in the browser's IndexedDB
// BOTTLEBAT_DATA_DIR, when set, names another folder instead (every test sets it).
#pragma once

#include <cstddef>

// The data folder's path, made (with its parents) if missing. False, with the reason in
// error, when there is no home to keep it in or it cannot be made.
bool dataFolder(char *path, size_t cap, char *error, size_t errorCap);

// Where the settings live: Linux $XDG_CONFIG_HOME/bottlebat, by default ~/.config/bottlebat;
// on Windows and the web the data folder; BOTTLEBAT_DATA_DIR, when set, for everything.
// Made if missing; false, with the reason, as dataFolder.
bool configFolder(char *path, size_t cap, char *error, size_t errorCap);

// A folder of the data folder's own (replays, scores, the board's queue), made if missing.
// False, with the reason in error, as dataFolder.
bool dataSubfolder(const char *name, char *path, size_t cap, char *error, size_t errorCap);

// Makes a folder and every missing parent; true if it exists afterwards.
bool makeFolders(const char *path);

// One path from a folder and a name inside it; false if it does not fit.
bool joinPath(char *out, size_t cap, const char *folder, const char *name);
