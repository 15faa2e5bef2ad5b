// Where the game's own files (gfx/, sfx/, shader/) are read from. An unpacked release
// keeps them beside the binary, the Debian package in /usr/share/games/bottlebat beside
// /usr/games, and a developer runs the game from the repository, where they sit in the
// current folder. Players start the game from a menu or any folder, so the current folder
// is only the last resort.
#pragma once

#include <string>

// The folder holding gfx/tex_title.png for a binary at exePath, ending in '/', or "" for
// the current folder when neither place beside the binary has it.
std::string findAssetFolder(const std::string &exePath);

// findAssetFolder for this process's own binary, looked up once.
const std::string &assetFolder();

// One file of the game's data, as the loader should open it: "gfx/tex_title.png" becomes
// "/opt/bottlebat/gfx/tex_title.png" in a release unpacked in /opt/bottlebat.
std::string assetPath(const char *relative);
