/*
 * Keeps a fixed ten-slot table in order and free of duplicates. ranksBefore sets the order and
 * sameMatch says when two entries are the same match; enterScore inserts by shifting and drops the
 * tenth when full, and mergeTables enters one table into another through it. cleanPlayerName and
 * isBestReplayName check names that come from players or from the file.
 */
#include "scores/score_table.h"

#include <cstdio>
#include <cstring>

bool ranksBefore(const BestScore &a, const BestScore &b)
{
    if (a.tally.score != b.tally.score) return a.tally.score > b.tally.score;
    // Of equal scores the earlier date wins; with equal score and date, neither ranks before the
    // other.
    return a.date < b.date;
}

bool sameMatch(const BestScore &a, const BestScore &b)
{
    return a.date == b.date && a.tally.score == b.tally.score && std::strcmp(a.name, b.name) == 0 &&
           std::strcmp(a.replay, b.replay) == 0;
}

int rankIn(const BestTable &table, const BestScore &entry)
{
    for (int i = 0; i < table.count; i++) {
        if (sameMatch(table.entries[i], entry)) return i + 1;
    }
    return 0;
}

int enterScore(BestTable &table, const BestScore &entry, BestScore *dropped)
{
    if (dropped != nullptr) dropped->replay[0] = '\0';
    // A count out of range is treated as an empty table rather than indexing past entries.
    if (table.count < 0 || table.count > BEST_SCORES) table.count = 0;
    if (rankIn(table, entry) != 0) return 0;
    // After every entry it does not beat: of equal score and date, the one already kept stays ahead.
    int at = 0;
    while (at < table.count && !ranksBefore(entry, table.entries[at])) at++;
    // When all ten entries rank ahead of or tie with the new one, at reaches 10 and the match is
    // turned away.
    if (at >= BEST_SCORES) return 0;
    // at is below 10 here, so dropping the last entry always leaves room for the new one.
    if (table.count == BEST_SCORES) {
        if (dropped != nullptr) *dropped = table.entries[BEST_SCORES - 1];
        table.count--;
    }
    // Shifts from the end: with count 3 and at 1, entries[3] gets entries[2], then entries[2] gets
    // entries[1].
    for (int i = table.count; i > at; i--) table.entries[i] = table.entries[i - 1];
    table.entries[at] = entry;
    table.count++;
    return at + 1;
}

void mergeTables(BestTable &into, const BestTable &from)
{
    // Matches already in into are skipped, and those that rank below a full table are lost.
    for (int i = 0; i < from.count && i < BEST_SCORES; i++) enterScore(into, from.entries[i]);
}

void cleanPlayerName(const char *from, char *to, size_t cap)
{
    constexpr size_t LETTERS = 12;
    size_t length = 0;
    // A null from gives ""; length + 1 < cap keeps a byte for the NUL. "ab-c d" becomes "ABCD".
    for (const char *c = from; c != nullptr && *c != '\0' && length < LETTERS && length + 1 < cap; c++) {
        char letter = *c;
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if ((letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9')) to[length++] = letter;
    }
    if (cap == 0) return;
    to[length] = '\0';
    // With cap below 7, snprintf cuts "PLAYER" short.
    if (length == 0) std::snprintf(to, cap, "PLAYER");
}

bool isBestReplayName(const char *name)
{
    const size_t length = std::strlen(name);
    // Ten is the shortest form: "best-", one character, ".bbr".
    if (length < 10 || length >= BEST_REPLAY_NAME_SIZE) return false;
    if (std::strncmp(name, "best-", 5) != 0 || std::strcmp(name + length - 4, ".bbr") != 0) return false;
    for (size_t i = 5; i < length - 4; i++) {
        const char c = name[i];
        // Between the prefix and the suffix only lowercase letters, digits and dashes are allowed,
        // so no slash or dot can make the name reach outside the folder.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-')) return false;
    }
    return true;
}
