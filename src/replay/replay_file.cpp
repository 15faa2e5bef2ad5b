#include "replay/replay_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// The messages are checked like printf's. MinGW's own printf understands %zu, but its
// compiler checks against the Windows library's rules unless told the GNU ones apply;
// clang knows only printf.
#if defined(__MINGW32__) && !defined(__clang__)
#define REPLAY_PRINTF(text, first) __attribute__((format(gnu_printf, text, first)))
#else
#define REPLAY_PRINTF(text, first) __attribute__((format(printf, text, first)))
#endif

namespace {

const uint8_t REPLAY_MAGIC[4] = {'B', 'B', 'R', 'P'};

// A run is at most REPLAY_MAX_FRAMES long, which fits in three 7-bit groups; a fourth group
// could only be noise, and stopping there keeps every shift in range.
constexpr int REPLAY_RUN_LENGTH_BYTES = 3;

// Where the fixed fields sit, as docs/replay-format.md lists them.
constexpr size_t REPLAY_AT_VERSION = 4;
constexpr size_t REPLAY_AT_RULES = 8;
constexpr size_t REPLAY_AT_SEED = 16;
constexpr size_t REPLAY_AT_FRAME_COUNT = 20;
constexpr size_t REPLAY_AT_CLAIM = 24;
constexpr size_t REPLAY_AT_WORLD = 48;
constexpr size_t REPLAY_AT_DATE = 56;
constexpr size_t REPLAY_AT_CARRY = 64;

struct TextField {
    const char *label;
    size_t size;
};
const TextField REPLAY_TEXT_FIELDS[3] = {
    {"platform", REPLAY_PLATFORM_SIZE},
    {"version", REPLAY_VERSION_SIZE},
    {"name", REPLAY_NAME_SIZE},
};

char *textOf(ReplayHeader &header, int field)
{
    return field == 0 ? header.platform : field == 1 ? header.version : header.name;
}

const char *textOf(const ReplayHeader &header, int field)
{
    return field == 0 ? header.platform : field == 1 ? header.version : header.name;
}

struct CrcTable {
    uint32_t entry[256];
};

constexpr CrcTable makeCrcTable()
{
    CrcTable table = {};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; bit++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table.entry[i] = c;
    }
    return table;
}
constexpr CrcTable REPLAY_CRC_TABLE = makeCrcTable();

bool isPrintable(uint8_t c)
{
    return c >= 0x20 && c <= 0x7E;
}

uint32_t loadU32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t loadU64(const uint8_t *p)
{
    return uint64_t(loadU32(p)) | uint64_t(loadU32(p + 4)) << 32;
}

// The bytes before `end` are sealed by a checksum stored right after them.
bool sealedAt(const uint8_t *data, size_t end)
{
    return loadU32(data + end) == crc32Of(data, end);
}

// Writing never goes past the caller's buffer; a write that would is only counted, and the
// count tells the caller the file did not fit.
struct ByteWriter {
    uint8_t *out;
    size_t cap;
    size_t pos;
};

void putByte(ByteWriter &w, uint8_t b)
{
    if (w.pos < w.cap) w.out[w.pos] = b;
    w.pos++;
}

void putU32(ByteWriter &w, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        putByte(w, uint8_t(v >> (8 * i)));
}

void putU64(ByteWriter &w, uint64_t v)
{
    putU32(w, uint32_t(v));
    putU32(w, uint32_t(v >> 32));
}

// The bytes of a text before its NUL, or fieldSize if it has no NUL or holds a byte a file
// may not carry.
size_t writableLength(const char *text, size_t fieldSize)
{
    for (size_t i = 0; i < fieldSize; i++) {
        if (text[i] == '\0') return i;
        if (!isPrintable(uint8_t(text[i]))) return fieldSize;
    }
    return fieldSize;
}

enum WalkEnd { WALK_COMPLETE, WALK_SHORT, WALK_BROKEN };
enum WalkPart { PART_HEADER, PART_TEXT, PART_RUNS };

// What walking a file's structure found: the walk reads lengths it cannot trust yet, so it
// only ever looks inside [0, limit) and stops at the first thing that does not add up.
struct Walk {
    WalkEnd end;
    size_t pos;       // where the walk stopped: the end of the contents, when complete
    WalkPart part;    // where the bytes ran out, when short
    const char *text; // which text, when that was one
    uint32_t frameCount;
    uint32_t framesCovered;
    char why[160]; // what is wrong, when broken
};

REPLAY_PRINTF(2, 3) Walk &broken(Walk &walk, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(walk.why, sizeof walk.why, format, args);
    va_end(args);
    walk.end = WALK_BROKEN;
    return walk;
}

Walk &shortOf(Walk &walk, WalkPart part, size_t pos, const char *text = nullptr)
{
    walk.end = WALK_SHORT;
    walk.part = part;
    walk.text = text;
    walk.pos = pos;
    return walk;
}

// Walks the fixed fields, the texts and the frame runs inside [0, limit). With frames, it
// also spells out the runs there; the caller passes them only once a walk has shown the runs
// add up to a frame count that fits.
Walk walkReplay(const uint8_t *data, size_t limit, uint8_t *frames)
{
    Walk walk = {};
    if (limit < REPLAY_FIXED_SIZE) return shortOf(walk, PART_HEADER, limit);
    walk.frameCount = loadU32(data + REPLAY_AT_FRAME_COUNT);
    if (walk.frameCount > REPLAY_MAX_FRAMES)
        return broken(walk, "frame count %u exceeds an hour of frames (%u)", walk.frameCount, REPLAY_MAX_FRAMES);

    const int32_t seen = int32_t(loadU32(data + REPLAY_AT_CARRY));
    const int32_t shake = int32_t(loadU32(data + REPLAY_AT_CARRY + 4));
    const int32_t aim = int32_t(loadU32(data + REPLAY_AT_CARRY + 8));
    if (seen < 0 || seen > 1 || shake < 0 || shake > REPLAY_MAX_SHAKE || aim < 0 || aim > 2)
        return broken(walk, "the carried state (instructions %d, shake %d, aim %d) is out of range", int(seen),
                      int(shake), int(aim));

    size_t pos = REPLAY_FIXED_SIZE;
    for (const TextField &field : REPLAY_TEXT_FIELDS) {
        if (pos >= limit) return shortOf(walk, PART_TEXT, pos, field.label);
        const size_t length = data[pos];
        if (length >= field.size)
            return broken(walk, "%s text is %zu bytes, longer than its field's %zu", field.label, length,
                          field.size - 1);
        if (limit - pos - 1 < length) return shortOf(walk, PART_TEXT, limit, field.label);
        for (size_t i = 0; i < length; i++) {
            const uint8_t c = data[pos + 1 + i];
            if (!isPrintable(c))
                return broken(walk, "%s text has byte 0x%02X at byte %zu, outside printable ASCII", field.label,
                              unsigned(c), pos + 1 + i);
        }
        pos += 1 + length;
    }

    while (walk.framesCovered < walk.frameCount) {
        const size_t runAt = pos;
        if (pos >= limit) return shortOf(walk, PART_RUNS, pos);
        const uint8_t control = data[pos++];
        if (control & ~CONTROL_ALL)
            return broken(walk, "frame run at byte %zu has control bits 0x%02X outside 0x%02X", runAt,
                          unsigned(control), unsigned(CONTROL_ALL));
        uint32_t length = 0;
        for (int group = 0;; group++) {
            if (group == REPLAY_RUN_LENGTH_BYTES)
                return broken(walk, "frame run at byte %zu has a length longer than %d bytes", runAt,
                              REPLAY_RUN_LENGTH_BYTES);
            if (pos >= limit) return shortOf(walk, PART_RUNS, pos);
            const uint8_t b = data[pos++];
            length |= uint32_t(b & 0x7F) << (7 * group);
            if (b & 0x80) continue;
            if (group > 0 && b == 0)
                return broken(walk, "frame run at byte %zu has a length not in its shortest form", runAt);
            break;
        }
        if (length == 0) return broken(walk, "frame run at byte %zu has length 0", runAt);
        if (length > walk.frameCount - walk.framesCovered)
            return broken(walk, "frame runs add up past the frame count %u (the run at byte %zu ends at frame %u)",
                          walk.frameCount, runAt, walk.framesCovered + length);
        if (frames) memset(frames + walk.framesCovered, control, length);
        walk.framesCovered += length;
    }
    walk.end = WALK_COMPLETE;
    walk.pos = pos;
    return walk;
}

REPLAY_PRINTF(4, 5) ReplayReadStatus refuse(char *error, size_t errorCap, ReplayReadStatus status,
                                                              const char *format, ...)
{
    if (error && errorCap > 0) {
        va_list args;
        va_start(args, format);
        vsnprintf(error, errorCap, format, args);
        va_end(args);
    }
    return status;
}

// Why the contents before the last four bytes, though sealed by them, stop short.
ReplayReadStatus refuseShortContents(const Walk &walk, char *error, size_t errorCap)
{
    switch (walk.part) {
    case PART_HEADER: break;
    case PART_TEXT:
        return refuse(error, errorCap, REPLAY_READ_MALFORMED, "the %s text runs into the checksum", walk.text);
    case PART_RUNS:
        return refuse(error, errorCap, REPLAY_READ_MALFORMED,
                      "frame runs add up to %u frames, fewer than the frame count %u", walk.framesCovered,
                      walk.frameCount);
    }
    return refuse(error, errorCap, REPLAY_READ_MALFORMED, "the header runs into the checksum");
}

// Why a file whose contents do not reach its last four bytes stops short: cut inside the
// checksum, or cut before it.
ReplayReadStatus refuseTruncated(const uint8_t *data, size_t size, char *error, size_t errorCap)
{
    const Walk whole = walkReplay(data, size, nullptr);
    const uint32_t stored = loadU32(data + size - REPLAY_CHECKSUM_SIZE);
    switch (whole.end) {
    case WALK_COMPLETE:
        return refuse(error, errorCap, REPLAY_READ_MALFORMED, "truncated in the checksum: %zu of %zu bytes",
                      size - whole.pos, REPLAY_CHECKSUM_SIZE);
    case WALK_SHORT:
        if (whole.part == PART_HEADER)
            return refuse(error, errorCap, REPLAY_READ_MALFORMED, "truncated in the header: %zu of %zu bytes", size,
                          REPLAY_FIXED_SIZE);
        if (whole.part == PART_RUNS)
            return refuse(error, errorCap, REPLAY_READ_MALFORMED,
                          "truncated in the frame runs: the file ends after %u of %u frames", whole.framesCovered,
                          whole.frameCount);
        return refuse(error, errorCap, REPLAY_READ_MALFORMED, "truncated in the %s text at byte %zu", whole.text, size);
    case WALK_BROKEN: break;
    }
    // The last four bytes, read on as contents, make no sense: the file was damaged, not cut short.
    return refuse(error, errorCap, REPLAY_READ_MALFORMED, "bad checksum: the file says %08X, its contents give %08X",
                  unsigned(stored), unsigned(crc32Of(data, size - REPLAY_CHECKSUM_SIZE)));
}

ReplayHeader headerOf(const uint8_t *data)
{
    ReplayHeader header;
    memset(&header, 0, sizeof header);
    header.rulesFingerprint = loadU64(data + REPLAY_AT_RULES);
    header.seed = loadU32(data + REPLAY_AT_SEED);
    header.frameCount = loadU32(data + REPLAY_AT_FRAME_COUNT);
    int32_t *claim[6] = {&header.claim.score,         &header.claim.hits,        &header.claim.misses,
                         &header.claim.itemsLaunched, &header.claim.glassCracks, &header.claim.drinks};
    for (int i = 0; i < 6; i++)
        *claim[i] = int32_t(loadU32(data + REPLAY_AT_CLAIM + 4 * i));
    header.worldFingerprint = loadU64(data + REPLAY_AT_WORLD);
    header.date = int64_t(loadU64(data + REPLAY_AT_DATE));
    header.carry.instructionsSeen = int32_t(loadU32(data + REPLAY_AT_CARRY));
    header.carry.shakeFrames = int32_t(loadU32(data + REPLAY_AT_CARRY + 4));
    header.carry.aimInput = int32_t(loadU32(data + REPLAY_AT_CARRY + 8));
    size_t pos = REPLAY_FIXED_SIZE;
    for (int field = 0; field < 3; field++) {
        const size_t length = data[pos];
        memcpy(textOf(header, field), data + pos + 1, length);
        pos += 1 + length;
    }
    return header;
}

} // namespace

uint32_t crc32Of(const uint8_t *data, size_t size)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++)
        c = REPLAY_CRC_TABLE.entry[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

size_t replayEncodedBound(uint32_t frameCount)
{
    if (frameCount > REPLAY_MAX_FRAMES) return 0;
    // At worst every frame is a run of its own: a control byte and a one-byte length.
    const size_t texts = 3 + (REPLAY_PLATFORM_SIZE - 1) + (REPLAY_VERSION_SIZE - 1) + (REPLAY_NAME_SIZE - 1);
    return REPLAY_FIXED_SIZE + texts + 2 * size_t(frameCount) + REPLAY_CHECKSUM_SIZE;
}

size_t encodeReplay(const ReplayHeader &header, const uint8_t *frames, uint8_t *out, size_t outCap)
{
    const uint32_t count = header.frameCount;
    if (count > REPLAY_MAX_FRAMES || (count > 0 && !frames)) return 0;
    for (uint32_t i = 0; i < count; i++)
        if (frames[i] & ~CONTROL_ALL) return 0;
    const ReplayCarry &carried = header.carry;
    if (carried.instructionsSeen < 0 || carried.instructionsSeen > 1 || carried.shakeFrames < 0 ||
        carried.shakeFrames > REPLAY_MAX_SHAKE || carried.aimInput < 0 || carried.aimInput > 2)
        return 0;
    size_t lengths[3];
    for (int field = 0; field < 3; field++) {
        lengths[field] = writableLength(textOf(header, field), REPLAY_TEXT_FIELDS[field].size);
        if (lengths[field] == REPLAY_TEXT_FIELDS[field].size) return 0;
    }

    ByteWriter w = {out, out ? outCap : 0, 0};
    for (uint8_t b : REPLAY_MAGIC)
        putByte(w, b);
    putU32(w, REPLAY_FORMAT_VERSION);
    putU64(w, header.rulesFingerprint);
    putU32(w, header.seed);
    putU32(w, count);
    const ReplayTally &c = header.claim;
    const int32_t tallies[6] = {c.score, c.hits, c.misses, c.itemsLaunched, c.glassCracks, c.drinks};
    for (int32_t tally : tallies)
        putU32(w, uint32_t(tally));
    putU64(w, header.worldFingerprint);
    putU64(w, uint64_t(header.date));
    const ReplayCarry &carry = header.carry;
    for (int32_t value : {carry.instructionsSeen, carry.shakeFrames, carry.aimInput})
        putU32(w, uint32_t(value));
    for (int field = 0; field < 3; field++) {
        putByte(w, uint8_t(lengths[field]));
        for (size_t i = 0; i < lengths[field]; i++)
            putByte(w, uint8_t(textOf(header, field)[i]));
    }
    for (uint32_t i = 0; i < count;) {
        uint32_t end = i;
        while (end < count && frames[end] == frames[i])
            end++;
        putByte(w, frames[i]);
        for (uint32_t length = end - i; length > 0; length >>= 7)
            putByte(w, uint8_t((length & 0x7F) | (length > 0x7F ? 0x80 : 0)));
        i = end;
    }
    if (w.pos + REPLAY_CHECKSUM_SIZE > w.cap) return 0;
    putU32(w, crc32Of(out, w.pos));
    return w.pos;
}

ReplayReadStatus decodeReplay(const uint8_t *data, size_t size, uint64_t expectedRules, ReplayHeader *header,
                              uint8_t *frames, size_t framesCap, char *error, size_t errorCap)
{
    if (size == 0 || !data) return refuse(error, errorCap, REPLAY_READ_MALFORMED, "empty file, not a replay");
    const size_t magicHeld = size < sizeof REPLAY_MAGIC ? size : sizeof REPLAY_MAGIC;
    for (size_t i = 0; i < magicHeld; i++)
        if (data[i] != REPLAY_MAGIC[i])
            return refuse(error, errorCap, REPLAY_READ_MALFORMED, "not a replay file (bad magic)");
    if (size < REPLAY_AT_VERSION + 4)
        return refuse(error, errorCap, REPLAY_READ_MALFORMED, "truncated in the %s: %zu of 4 bytes",
                      size < REPLAY_AT_VERSION ? "magic" : "format version",
                      size < REPLAY_AT_VERSION ? size : size - REPLAY_AT_VERSION);
    // A later format may lay out everything after its version differently, the checksum too.
    const uint32_t version = loadU32(data + REPLAY_AT_VERSION);
    if (version != REPLAY_FORMAT_VERSION)
        return refuse(error, errorCap, REPLAY_READ_OTHER_VERSION, "replay format version %u, this game reads %u",
                      version, REPLAY_FORMAT_VERSION);

    // The checksum is the last four bytes. Walk what comes before them, then judge the walk by
    // whether the checksum holds: a file whose checksum holds is what some writer meant, and
    // what is wrong with it is worth naming; one whose checksum fails was cut short or damaged
    // after it was written, and that is what the player needs to hear.
    const size_t body = size - REPLAY_CHECKSUM_SIZE;
    const bool sealed = sealedAt(data, body);
    const Walk walk = walkReplay(data, body, nullptr);
    switch (walk.end) {
    case WALK_SHORT:
        if (sealed) return refuseShortContents(walk, error, errorCap);
        return refuseTruncated(data, size, error, errorCap);
    case WALK_BROKEN:
        if (sealed) return refuse(error, errorCap, REPLAY_READ_MALFORMED, "%s", walk.why);
        break;
    case WALK_COMPLETE:
        if (walk.pos < body && sealedAt(data, walk.pos))
            return refuse(error, errorCap, REPLAY_READ_MALFORMED, "%zu trailing bytes after the replay",
                          body - walk.pos);
        if (walk.pos < body && sealed)
            return refuse(error, errorCap, REPLAY_READ_MALFORMED,
                          "frame runs reach the frame count %u with %zu bytes left before the checksum",
                          walk.frameCount, body - walk.pos);
        break;
    }
    if (!sealed)
        return refuse(error, errorCap, REPLAY_READ_MALFORMED,
                      "bad checksum: the file says %08X, its contents give %08X", unsigned(loadU32(data + body)),
                      unsigned(crc32Of(data, body)));

    const ReplayHeader read = headerOf(data);
    if (read.rulesFingerprint != expectedRules) {
        if (header) *header = read;
        return refuse(error, errorCap, REPLAY_READ_OTHER_RULES,
                      "made under other rules: the replay's fingerprint is %016llX, this game's %016llX (recorded by "
                      "version \"%s\")",
                      (unsigned long long)read.rulesFingerprint, (unsigned long long)expectedRules, read.version);
    }
    if (read.frameCount > framesCap)
        return refuse(error, errorCap, REPLAY_READ_MALFORMED,
                      "replay has %u frames, more than the %zu there is room for", read.frameCount, framesCap);
    walkReplay(data, body, frames);
    if (header) *header = read;
    if (error && errorCap > 0) error[0] = '\0';
    return REPLAY_READ_OK;
}
