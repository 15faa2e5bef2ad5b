/*
 * Reports the build's version and derives a player name from the account's user name.
 */
#include "shell/about.h"

#include <cstdlib>

#ifndef BOTTLEBAT_VERSION
#define BOTTLEBAT_VERSION "dev"
#endif

namespace {
constexpr int NAME_LETTERS = 12;
}

const char *gameVersion() { return BOTTLEBAT_VERSION; }

const char *playerName()
{
    static char name[NAME_LETTERS + 1];
    const char *account = nullptr;
#if !defined(__EMSCRIPTEN__)
    account = std::getenv("USER");
    if (account == nullptr) account = std::getenv("USERNAME");
    if (account == nullptr) account = std::getenv("LOGNAME");
#endif
    int length = 0;
    // Lower case becomes capitals and everything but letters and digits is dropped, stopping after
    // 12 kept, so "ann.lee" becomes "ANNLEE". The result sits in a static buffer that each call
    // rewrites.
    for (const char *c = account; c != nullptr && *c != '\0' && length < NAME_LETTERS; c++) {
        char letter = *c;
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        const bool drawable = (letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9');
        if (drawable) name[length++] = letter;
    }
    name[length] = '\0';
    return length > 0 ? name : "PLAYER";
}
