// Feeds the replay reader damaged and hostile files: good replays bit-flipped, cut, padded,
// spliced together, overwritten with awkward numbers and often re-sealed with a fresh
// checksum, so the checks behind the checksum are reached too. Whatever comes in, the reader
// must not crash (the sanitizer build watches every read), must answer with one of its
// statuses and a message, must only accept what it can write again and read back the same,
// and (in the plain build) must not allocate.
//
//   replay_fuzz [--files N] [--seed S]
//
// The same seed and count replay the same files, so a failure can be run again.
#include "replay/replay_file.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if !defined(__SANITIZE_ADDRESS__)
#include "allocation_count.h"
#define FUZZ_COUNTS_ALLOCATIONS 1
#else
#define FUZZ_COUNTS_ALLOCATIONS 0
#endif

namespace {

constexpr uint64_t FUZZ_RULES = 0x5EED0F41200000BBull;
constexpr size_t FUZZ_FILE_CAP = 8192; // no mutated file grows past this
constexpr size_t FUZZ_GUARD = 64;
constexpr uint8_t FUZZ_UNWRITTEN = 0xA5;
constexpr size_t FUZZ_ERROR_SIZE = 256;
constexpr int FUZZ_BASE_COUNT = 5;

uint64_t randomState = 0;

uint64_t nextRandom()
{
    // splitmix64: fast, and every seed gives a good stream.
    uint64_t z = (randomState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

size_t below(size_t n)
{
    return n ? size_t(nextRandom() % n) : 0;
}

struct File {
    uint8_t bytes[FUZZ_FILE_CAP];
    size_t size;
};

File bases[FUZZ_BASE_COUNT];
File work;
uint8_t frames[REPLAY_MAX_FRAMES + FUZZ_GUARD];
uint8_t framesAgain[REPLAY_MAX_FRAMES];
uint8_t encodedAgain[REPLAY_MAX_FRAMES * 2 + 256];
char error[FUZZ_ERROR_SIZE + FUZZ_GUARD];
uint8_t sourceFrames[REPLAY_MAX_FRAMES];

long currentFile = -1;
unsigned long seedUsed = 0;

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "replay_fuzz: FAILED on file %ld (--seed %lu): %s\n", currentFile, seedUsed, what);
    fprintf(stderr, "replay_fuzz: the file, %zu bytes:", work.size);
    for (size_t i = 0; i < work.size && i < 512; i++)
        fprintf(stderr, "%s%02x", i % 32 ? " " : "\n  ", work.bytes[i]);
    fprintf(stderr, "\n");
    exit(1);
}

ReplayHeader baseHeader(uint32_t frameCount, const char *platform, const char *version, const char *name,
                        ReplayCarry carry)
{
    ReplayHeader h;
    memset(&h, 0, sizeof h);
    h.rulesFingerprint = FUZZ_RULES;
    h.seed = 412;
    h.frameCount = frameCount;
    h.claim = {2870, 15, 3, 38, 7, 3};
    h.worldFingerprint = 0x0DDBA11CAFEF00Dull;
    h.date = 1798761600;
    h.carry = carry;
    snprintf(h.platform, sizeof h.platform, "%s", platform);
    snprintf(h.version, sizeof h.version, "%s", version);
    snprintf(h.name, sizeof h.name, "%s", name);
    return h;
}

void addBase(int index, const ReplayHeader &header)
{
    bases[index].size = encodeReplay(header, sourceFrames, bases[index].bytes, FUZZ_FILE_CAP);
    if (bases[index].size == 0) {
        fprintf(stderr, "replay_fuzz: base replay %d did not encode\n", index);
        exit(1);
    }
    printf("base replay %d: %u frames, %zu bytes\n", index, header.frameCount, bases[index].size);
}

// A few valid replays: empty, long texts and a change every frame, a realistic match, an hour
// of one control, and every control with lengths either side of a length byte's reach. Each
// carries something, the highest values and the lowest non-zero ones among them.
void buildBases()
{
    addBase(0, baseHeader(0, "", "", "", {1, REPLAY_MAX_SHAKE, 2}));

    for (uint32_t i = 0; i < 600; i++)
        sourceFrames[i] = uint8_t(i % 2 ? i % 32 : 0);
    addBase(1, baseHeader(600, "windows ~ !\"#$%", "0123456789abcdef ghijklmnopqrs~", "~ Sixteen-1 Max", {1, 1, 1}));

    // Stretches of nothing, then a control held for a few frames: a player's 20 pitches.
    const uint8_t held[] = {CONTROL_AIM_UP, CONTROL_AIM_DOWN, CONTROL_LIGHT_SWING, CONTROL_HEAVY_SWING,
                            CONTROL_CONFIRM};
    uint32_t at = 0;
    while (at < 13400) {
        for (size_t idle = 10 + below(60); idle > 0 && at < 13400; idle--)
            sourceFrames[at++] = 0;
        const uint8_t control = held[below(sizeof held)];
        for (size_t hold = 2 + below(20); hold > 0 && at < 13400; hold--)
            sourceFrames[at++] = control;
    }
    addBase(2, baseHeader(13400, "linux", "1.0.0", "ACE", {1, 12, 2}));

    memset(sourceFrames, CONTROL_AIM_DOWN, REPLAY_MAX_FRAMES);
    addBase(3, baseHeader(REPLAY_MAX_FRAMES, "web", "1.0.0", "LONG", {1, 30, 1}));

    const uint32_t lengths[] = {1, 127, 128, 129, 16383, 16384, 2};
    at = 0;
    for (uint8_t control = 0; control <= CONTROL_ALL; control++)
        for (uint32_t i = 0; i < lengths[control % 7]; i++)
            sourceFrames[at++] = control;
    addBase(4, baseHeader(at, "linux", "2.3.4", "EVERY", {1, 59, 2}));
}

void storeU32(uint8_t *at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        at[i] = uint8_t(v >> (8 * i));
}

void reseal()
{
    if (work.size >= 8) storeU32(work.bytes + work.size - 4, crc32Of(work.bytes, work.size - 4));
}

void insertBytes(size_t at, size_t count)
{
    if (at > work.size || work.size >= FUZZ_FILE_CAP) return;
    if (count > FUZZ_FILE_CAP - work.size) count = FUZZ_FILE_CAP - work.size;
    memmove(work.bytes + at + count, work.bytes + at, work.size - at);
    for (size_t i = 0; i < count; i++)
        work.bytes[at + i] = uint8_t(nextRandom());
    work.size += count;
}

void mutate()
{
    static const uint8_t awkwardBytes[] = {0x00, 0x01, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0x81, 0xFF, 15, 16, 31, 32};
    static const uint32_t awkwardWords[] = {0,
                                            1,
                                            2,
                                            3,
                                            REPLAY_MAX_SHAKE,
                                            REPLAY_MAX_SHAKE + 1,
                                            13400,
                                            REPLAY_MAX_FRAMES,
                                            REPLAY_MAX_FRAMES + 1,
                                            1000000000,
                                            0x7FFFFFFF,
                                            0x80000000u,
                                            0xFFFFFFFFu};
    switch (below(9)) {
    case 0: // bit flip
        if (work.size) work.bytes[below(work.size)] ^= uint8_t(1u << below(8));
        break;
    case 1: // a byte set to something awkward or random
        if (work.size)
            work.bytes[below(work.size)] = below(2) ? awkwardBytes[below(sizeof awkwardBytes)] : uint8_t(nextRandom());
        break;
    case 2: // cut short
        work.size = below(work.size + 1);
        break;
    case 3: // bytes inserted
        insertBytes(below(work.size + 1), 1 + below(16));
        break;
    case 4: { // a range deleted
        const size_t at = below(work.size + 1);
        const size_t count = below(work.size - at + 1);
        memmove(work.bytes + at, work.bytes + at + count, work.size - at - count);
        work.size -= count;
        break;
    }
    case 5: { // the front of this file, the back of another
        const File &other = bases[below(FUZZ_BASE_COUNT)];
        const size_t keep = below(work.size + 1);
        const size_t from = below(other.size + 1);
        const size_t take = other.size - from < FUZZ_FILE_CAP - keep ? other.size - from : FUZZ_FILE_CAP - keep;
        memcpy(work.bytes + keep, other.bytes + from, take);
        work.size = keep + take;
        break;
    }
    case 6: { // random bytes of a random length, often behind a good magic and version
        work.size = below(300);
        for (size_t i = 0; i < work.size; i++)
            work.bytes[i] = uint8_t(nextRandom());
        if (below(2) && work.size >= 8) memcpy(work.bytes, bases[0].bytes, 8);
        break;
    }
    case 7: { // a field or a run length overwritten with an awkward number
        // The version, the frame count, each carried value, the first text's length and what follows.
        const size_t fields[] = {4, 20, 20, 64, 68, 72, REPLAY_FIXED_SIZE, size_t(below(work.size + 1))};
        const size_t at = fields[below(sizeof fields / sizeof fields[0])];
        if (at + 4 <= work.size) storeU32(work.bytes + at, awkwardWords[below(sizeof awkwardWords / 4)]);
        break;
    }
    case 8: // a text length byte or a run pushed over its edge
        if (work.size > REPLAY_FIXED_SIZE)
            work.bytes[REPLAY_FIXED_SIZE + below(work.size - REPLAY_FIXED_SIZE)] += uint8_t(1 + below(3));
        break;
    }
}

const char *statusName(ReplayReadStatus status)
{
    switch (status) {
    case REPLAY_READ_OK: return "accepted";
    case REPLAY_READ_MALFORMED: return "malformed";
    case REPLAY_READ_OTHER_VERSION: return "other version";
    case REPLAY_READ_OTHER_RULES: return "other rules";
    }
    return nullptr;
}

// Which refusal each message is: printed at the end, to show how deep the files reached.
const char *const FUZZ_REFUSAL_KINDS[] = {
    "empty file",
    "bad magic",
    "truncated in the magic",
    "truncated in the format version",
    "format version",
    "truncated in the header",
    "text at byte",
    "truncated in the frame runs",
    "truncated in the checksum",
    "bad checksum",
    "exceeds an hour",
    "carried state",
    "trailing bytes",
    "other rules",
    "longer than its field",
    "outside printable",
    "runs into the checksum",
    "control bits",
    "length 0",
    "longer than 3 bytes",
    "shortest form",
    "add up past",
    "fewer than the frame count",
    "left before the checksum",
    "room for",
};
constexpr int FUZZ_KIND_COUNT = sizeof FUZZ_REFUSAL_KINDS / sizeof FUZZ_REFUSAL_KINDS[0];

bool sameHeader(const ReplayHeader &a, const ReplayHeader &b)
{
    return a.rulesFingerprint == b.rulesFingerprint && a.seed == b.seed && a.frameCount == b.frameCount &&
           memcmp(&a.claim, &b.claim, sizeof a.claim) == 0 && a.worldFingerprint == b.worldFingerprint &&
           a.date == b.date && memcmp(&a.carry, &b.carry, sizeof a.carry) == 0 &&
           memcmp(a.platform, b.platform, sizeof a.platform) == 0 &&
           memcmp(a.version, b.version, sizeof a.version) == 0 && memcmp(a.name, b.name, sizeof a.name) == 0;
}

void checkAccepted(const ReplayHeader &header, size_t framesCap)
{
    if (header.frameCount > framesCap) fail("accepted more frames than there is room for");
    if (header.frameCount > REPLAY_MAX_FRAMES) fail("accepted more than an hour of frames");
    for (uint32_t i = 0; i < header.frameCount; i++)
        if (frames[i] & ~CONTROL_ALL) fail("accepted a frame with control bits outside CONTROL_ALL");
    const size_t size = encodeReplay(header, frames, encodedAgain, sizeof encodedAgain);
    if (size == 0) fail("an accepted replay does not encode again");
    if (size > replayEncodedBound(header.frameCount)) fail("an encoded replay is larger than its bound");
    ReplayHeader again;
    char againError[FUZZ_ERROR_SIZE];
    const ReplayReadStatus status = decodeReplay(encodedAgain, size, FUZZ_RULES, &again, framesAgain, REPLAY_MAX_FRAMES,
                                                 againError, sizeof againError);
    if (status != REPLAY_READ_OK) {
        fprintf(stderr, "replay_fuzz: the second read said: %s\n", againError);
        fail("an accepted replay, written again, is refused");
    }
    if (!sameHeader(header, again)) fail("an accepted replay, written and read again, has another header");
    if (memcmp(frames, framesAgain, header.frameCount) != 0)
        fail("an accepted replay, written and read again, has other frames");
}

void checkRefused(size_t errorCap)
{
    if (errorCap == 0) return;
    const char *end = static_cast<const char *>(memchr(error, '\0', errorCap));
    if (!end) fail("the error is not NUL-terminated inside its buffer");
    if (errorCap > 1 && end == error) fail("a refusal with an empty message");
    if (memchr(error, '\n', size_t(end - error))) fail("the error is more than one line");
}

} // namespace

int main(int argc, char **argv)
{
    long files = 100000;
    unsigned long seed = 412;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--files") == 0) files = atol(argv[i + 1]);
        if (strcmp(argv[i], "--seed") == 0) seed = strtoul(argv[i + 1], nullptr, 10);
    }
    seedUsed = seed;
    randomState = seed;
    printf("replay fuzz: %ld files, seed %lu, allocations %s\n", files, seed,
           FUZZ_COUNTS_ALLOCATIONS ? "counted" : "not counted (sanitizer build)");
    buildBases();
    fflush(stdout);

    long byStatus[4] = {};
    long byKind[FUZZ_KIND_COUNT + 1] = {};
    const auto start = std::chrono::steady_clock::now();
    for (currentFile = 0; currentFile < files; currentFile++) {
        const File &base = bases[below(FUZZ_BASE_COUNT)];
        memcpy(work.bytes, base.bytes, base.size);
        work.size = base.size;
        for (size_t n = 1 + below(4); n > 0; n--)
            mutate();
        if (below(2)) reseal();

        // Mostly room for an hour; now and then room for one frame either side of what the file
        // claims, or for some other number of frames, none included.
        size_t framesCap = REPLAY_MAX_FRAMES;
        const size_t roomPick = below(8);
        if (roomPick == 0) framesCap = below(20000);
        if (roomPick == 1 && work.size >= 24) {
            const size_t claimed = size_t(work.bytes[20]) | size_t(work.bytes[21]) << 8 | size_t(work.bytes[22]) << 16 |
                                   size_t(work.bytes[23]) << 24;
            const size_t upToOneMore = claimed + below(3);
            if (claimed <= REPLAY_MAX_FRAMES) framesCap = upToOneMore ? upToOneMore - 1 : 0;
        }
        if (framesCap > REPLAY_MAX_FRAMES) framesCap = REPLAY_MAX_FRAMES;
        memset(frames + framesCap, FUZZ_UNWRITTEN, FUZZ_GUARD);
        const size_t caps[] = {FUZZ_ERROR_SIZE, FUZZ_ERROR_SIZE, 1, 9, 0};
        const size_t errorCap = caps[below(5)];
        memset(error, FUZZ_UNWRITTEN, sizeof error);
        ReplayHeader header;
        memset(&header, 0, sizeof header);

        // The file sits in a block of exactly its size, so the sanitizers see any read past its end.
        uint8_t *exact = static_cast<uint8_t *>(malloc(work.size ? work.size : 1));
        if (!exact) fail("out of memory");
        memcpy(exact, work.bytes, work.size);
#if FUZZ_COUNTS_ALLOCATIONS
        countingAllocations = true;
#endif
        const ReplayReadStatus status = decodeReplay(exact, work.size, FUZZ_RULES, &header, frames, framesCap,
                                                     errorCap ? error : nullptr, errorCap);
#if FUZZ_COUNTS_ALLOCATIONS
        countingAllocations = false;
        if (allocations != 0) fail("the reader allocated");
#endif
        free(exact);

        if (!statusName(status)) fail("a status outside ReplayReadStatus");
        byStatus[status]++;
        for (size_t i = 0; i < FUZZ_GUARD; i++)
            if (frames[framesCap + i] != FUZZ_UNWRITTEN) fail("frames written past framesCap");
        for (size_t i = errorCap; i < sizeof error; i++)
            if (uint8_t(error[i]) != FUZZ_UNWRITTEN) fail("the error written past errorCap");
        if (status == REPLAY_READ_OK) {
            checkAccepted(header, framesCap);
        } else {
            checkRefused(errorCap);
            if (errorCap == FUZZ_ERROR_SIZE) {
                int kind = 0;
                while (kind < FUZZ_KIND_COUNT && !strstr(error, FUZZ_REFUSAL_KINDS[kind]))
                    kind++;
                byKind[kind]++;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    printf("%ld files in %.2f s:", files, seconds);
    for (int s = REPLAY_READ_OK; s <= REPLAY_READ_OTHER_RULES; s++)
        printf(" %s %ld%s", statusName(ReplayReadStatus(s)), byStatus[s], s < REPLAY_READ_OTHER_RULES ? "," : "\n");
    printf("refusals with a full message, by kind:\n");
    for (int kind = 0; kind <= FUZZ_KIND_COUNT; kind++)
        if (byKind[kind])
            printf("  %-32s %ld\n", kind < FUZZ_KIND_COUNT ? FUZZ_REFUSAL_KINDS[kind] : "(none of the above)",
                   byKind[kind]);
#if FUZZ_COUNTS_ALLOCATIONS
    printf("allocations while reading: %ld\n", allocations);
#endif
    printf("replay fuzz: passed\n");
    return 0;
}
