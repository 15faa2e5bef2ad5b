/*
 * Turns a BestTable into the text image of best.txt and back, writing and reading only
 * caller-owned buffers. encodeBestTable writes a version line, one line of nine space-separated
 * fields per entry, then a crc line covering every byte before it. decodeBestTable walks the image
 * with nextLine: it checks the first line and the version, parses each entry with parseEntry
 * (numbers through parseWhole, names through cleanPlayerName and isBestReplayName) and stops at
 * the crc line, which must match and must end the image. Entries are then put in table order with
 * mergeTables.
 */
#include "scores/score_file.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *const FIRST_LINE = "bottlebat best scores ";

// One line of data (no newline) into line; returns the start of the next, or nullptr at the end.
const char *nextLine(const char *at, const char *end, char *line, size_t cap, bool *tooLong)
{
    // Bounded by end, so an image with no terminating NUL is never read past its size.
    const char *newline = static_cast<const char *>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
    // A last line with no newline ends the walk, which decodeBestTable reports as a file cut
    // short.
    if (newline == nullptr) return nullptr; // every line the game writes ends with one
    const size_t length = static_cast<size_t>(newline - at);
    *tooLong = length >= cap;
    if (!*tooLong) {
        std::memcpy(line, at, length);
        line[length] = '\0';
    }
    return newline + 1;
}

bool parseWhole(const char *text, long long low, long long high, long long *value)
{
    // Needed because strtoll on "" returns 0 with end at text, which would pass the test below.
    if (*text == '\0') return false;
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (*end != '\0' || v < low || v > high) return false;
    // strtoll also accepts leading spaces and a '+', so " 5" and "+5" are turned away here; only
    // digits and a leading minus pass.
    for (const char *c = text; *c != '\0'; c++) {
        if (!((*c >= '0' && *c <= '9') || (c == text && *c == '-'))) return false;
    }
    *value = v;
    return true;
}

bool parseEntry(char *line, BestScore *entry)
{
    char *fields[10];
    int count = 0;
    // strtok cuts line in place, and a run of spaces counts as one separator.
    for (char *token = std::strtok(line, " "); token != nullptr; token = std::strtok(nullptr, " ")) {
        // Stops an eleventh token from being written past fields; a line of exactly ten is caught
        // by the count check below.
        if (count == 10) return false;
        fields[count++] = token;
    }
    if (count != 9) return false;
    long long v[7];
    // Scores and tallies as the rules keep them: never negative, the score within eight digits.
    const long long highs[7] = {99999999, 1000000, 1000000, 1000000, 1000000, 10, 32503680000LL};
    // With low 0, a minus sign never passes, and each field must be at or below its own cap in
    // highs.
    for (int i = 0; i < 7; i++) {
        if (!parseWhole(fields[i], 0, highs[i], &v[i])) return false;
    }
    *entry = BestScore{};
    entry->tally = ReplayTally{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                               static_cast<int32_t>(v[3]), static_cast<int32_t>(v[4]), static_cast<int32_t>(v[5])};
    entry->date = v[6];
    char cleaned[REPLAY_NAME_SIZE];
    cleanPlayerName(fields[7], cleaned, sizeof cleaned);
    // A name is taken only as cleaning leaves it, so "bob" or a thirteen-letter name marks the
    // line damaged instead of being quietly changed.
    if (std::strcmp(cleaned, fields[7]) != 0) return false;
    std::snprintf(entry->name, sizeof entry->name, "%s", cleaned);
    // "-" means no replay; entry->replay stays "" from the reset above, as does replayHolds.
    if (std::strcmp(fields[8], "-") != 0) {
        if (!isBestReplayName(fields[8])) return false;
        std::snprintf(entry->replay, sizeof entry->replay, "%s", fields[8]);
    }
    return true;
}

} // namespace

size_t encodeBestTable(const BestTable &table, char *out, size_t cap)
{
    size_t used = 0;
    // Fails on a snprintf error or truncation; >= because the NUL needs a byte: with cap 10 and
    // used 4, a 6-byte write gives 10 and fails.
    auto add = [&](int written) {
        if (written < 0 || used + static_cast<size_t>(written) >= cap) return false;
        used += static_cast<size_t>(written);
        return true;
    };
    if (!add(std::snprintf(out, cap, "%s%d\n", FIRST_LINE, BEST_FILE_VERSION))) return 0;
    // Bounded by BEST_SCORES as well, whatever count claims.
    for (int i = 0; i < table.count && i < BEST_SCORES; i++) {
        const BestScore &e = table.entries[i];
        const ReplayTally &t = e.tally;
        if (!add(std::snprintf(out + used, cap - used, "%d %d %d %d %d %d %" PRId64 " %s %s\n", t.score, t.hits,
                               t.misses, t.itemsLaunched, t.glassCracks, t.drinks, e.date, e.name,
                               e.replay[0] != '\0' ? e.replay : "-"))) {
            return 0;
        }
    }
    // The checksum covers the first line and every entry line, not the crc line itself.
    const uint32_t crc = crc32Of(reinterpret_cast<const uint8_t *>(out), used);
    if (!add(std::snprintf(out + used, cap - used, "crc %08" PRIx32 "\n", crc))) return 0;
    return used;
}

BestReadStatus decodeBestTable(const char *data, size_t size, BestTable *table, char *error, size_t errorCap)
{
    table->count = 0;
    const char *end = data + size;
    char line[256];
    bool tooLong = false;
    const char *at = nextLine(data, end, line, sizeof line, &tooLong);
    // The first line must start with FIRST_LINE; the version is read from the rest of it.
    if (at == nullptr || tooLong || std::strncmp(line, FIRST_LINE, std::strlen(FIRST_LINE)) != 0) {
        std::snprintf(error, errorCap, "it is not a best-scores table");
        return BEST_READ_MALFORMED;
    }
    long long version = 0;
    if (!parseWhole(line + std::strlen(FIRST_LINE), 0, 1000000, &version)) {
        std::snprintf(error, errorCap, "its first line is damaged");
        return BEST_READ_MALFORMED;
    }
    if (version != BEST_FILE_VERSION) {
        std::snprintf(error, errorCap, "it is of version %lld, this game reads version %d", version,
                      BEST_FILE_VERSION);
        return BEST_READ_OTHER_VERSION;
    }
    BestTable read = {};
    for (int lineNumber = 2;; lineNumber++) {
        // Kept so the checksum can cover every byte before the crc line.
        const char *lineStart = at;
        at = nextLine(at, end, line, sizeof line, &tooLong);
        if (at == nullptr) {
            std::snprintf(error, errorCap, "it ends before its checksum (cut short?)");
            return BEST_READ_MALFORMED;
        }
        if (tooLong) {
            std::snprintf(error, errorCap, "line %d is too long", lineNumber);
            return BEST_READ_MALFORMED;
        }
        if (std::strncmp(line, "crc ", 4) == 0) {
            const uint32_t want = crc32Of(reinterpret_cast<const uint8_t *>(data), static_cast<size_t>(lineStart - data));
            char expected[16];
            std::snprintf(expected, sizeof expected, "%08" PRIx32, want);
            // Compared as text against the lowercase eight-digit form encode writes, so uppercase
            // hex digits fail.
            if (std::strcmp(line + 4, expected) != 0) {
                std::snprintf(error, errorCap, "its checksum does not match its contents");
                return BEST_READ_MALFORMED;
            }
            if (at != end) {
                std::snprintf(error, errorCap, "there is more after its checksum");
                return BEST_READ_MALFORMED;
            }
            break;
        }
        BestScore entry;
        // An eleventh entry line makes the image damaged rather than being dropped.
        if (read.count == BEST_SCORES || !parseEntry(line, &entry)) {
            std::snprintf(error, errorCap, "line %d is damaged", lineNumber);
            return BEST_READ_MALFORMED;
        }
        read.entries[read.count++] = entry;
    }
    // Ordered as the table orders, whatever order the lines came in.
    BestTable ordered = {};
    // enterScore inside mergeTables also leaves out a line that is the same match as one already
    // entered.
    mergeTables(ordered, read);
    *table = ordered;
    return BEST_READ_OK;
}
