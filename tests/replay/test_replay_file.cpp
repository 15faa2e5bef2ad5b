/*
 * Tests the replay file codec: encodeReplay turns a header and one control byte per frame into
 * bytes sealed by crc32Of, and decodeReplay reads them back against an expected rules fingerprint,
 * answering with a status and a one-line message. Helpers build headers, expand frame runs or make
 * seeded match-like input, encode into a buffer of the bound's size, and decode into buffers
 * padded with guard bytes, so a write beyond the room given shows. The tests pin the CRC, the
 * exact little-endian layout, round trips of extreme headers, file sizes and the encoder's buffer
 * limits. Then one sample file is damaged dozens of ways, each expecting a specific status and
 * message; structural damage is usually resealed, so the checks behind the checksum are reached.
 */
#include "replay/replay_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Every test header carries this fingerprint, and decoded passes it by default; decoding against
// any other value gives REPLAY_READ_OTHER_RULES.
constexpr uint64_t TEST_RULES = 0x0123456789ABCDEFull;
constexpr uint8_t TEST_UNWRITTEN = 0xEE; // what the buffers hold where nothing may be written
// How many TEST_UNWRITTEN bytes follow each output buffer's cap; a change to any of them means
// something was written past the room given.
constexpr size_t TEST_GUARD = 16;

// Where docs/replay-format.md puts the fixed fields.
constexpr size_t AT_VERSION = 4;
// Magic 4 bytes, format version 4, rules fingerprint 8 and seed 4 come first: 4 + 4 + 8 + 4 = 20.
constexpr size_t AT_FRAME_COUNT = 20;
// After the frame count (20..23), six i32 claim values (24..47) and the 8-byte world fingerprint
// (48..55).
constexpr size_t AT_DATE = 56;
constexpr size_t AT_CARRY = 64; // instructions seen, shake frames, aim: an i32 each
// Each text is a length byte followed by that many characters, platform, then version, then name.
constexpr size_t AT_TEXTS = 76;
// If the fixed fields ever change size, these fail to compile instead of leaving the offsets above
// pointing at the wrong bytes.
static_assert(AT_TEXTS == REPLAY_FIXED_SIZE, "the texts follow the fixed fields");
static_assert(AT_CARRY + 3 * 4 == AT_TEXTS, "the carry is the last fixed field");

ReplayHeader headerOf(uint32_t frameCount, const char *platform = "linux", const char *version = "1.0.0",
                      const char *name = "ACE")
{
    ReplayHeader h;
    // The whole struct is zeroed first, so any field left unset, and every text byte past the NUL,
    // is zero.
    memset(&h, 0, sizeof h);
    h.rulesFingerprint = TEST_RULES;
    h.seed = 412;
    h.frameCount = frameCount;
    // In describe's order: score, hits, misses, items launched, glass cracks, drinks.
    h.claim = {3120, 17, 3, 41, 9, 2};
    h.worldFingerprint = 0xFEDCBA9876543210ull;
    h.date = 1798761600; // 2027-01-01
    // Instructions seen 1, shake 23, aim 1; the carried-state refusal messages below quote these
    // values.
    h.carry = {1, 23, 1};
    snprintf(h.platform, sizeof h.platform, "%s", platform);
    snprintf(h.version, sizeof h.version, "%s", version);
    // snprintf truncates to the field size minus one and always ends the text with a NUL.
    snprintf(h.name, sizeof h.name, "%s", name);
    return h;
}

// Expands (control, count) pairs into frames: {{CONTROL_LIGHT_SWING, 2}, {CONTROL_ALL, 1}} gives
// LIGHT, LIGHT, ALL.
std::vector<uint8_t> runsOf(std::initializer_list<std::pair<uint8_t, uint32_t>> runs)
{
    std::vector<uint8_t> frames;
    for (const auto &run : runs)
        frames.insert(frames.end(), run.second, run.first);
    return frames;
}

// A match as a player's hands make it: stretches of nothing, then a control held for a few
// frames, a few hundred changes over the whole.
std::vector<uint8_t> matchInput(uint32_t frameCount, uint32_t seed)
{
    // The last entry holds two bits at once, so frames with combined controls are covered too.
    static const uint8_t held[] = {CONTROL_AIM_UP,      CONTROL_AIM_DOWN, CONTROL_LIGHT_SWING,
                                   CONTROL_HEAVY_SWING, CONTROL_CONFIRM,  CONTROL_AIM_UP | CONTROL_LIGHT_SWING};
    uint32_t state = seed;
    auto next = [&state](uint32_t n) {
        // A linear congruential step; the same seed always gives the same frames, so sizes
        // measured from this input stay fixed.
        state = state * 1664525u + 1013904223u;
        // The low 8 bits are dropped, since in a generator of this kind they repeat with a short
        // period; the modulo gives 0..n-1.
        return (state >> 8) % n;
    };
    std::vector<uint8_t> frames;
    while (frames.size() < frameCount) {
        // Each pass adds 10..69 idle frames, then 2..21 frames of one held control.
        frames.insert(frames.end(), 10 + next(60), 0);
        frames.insert(frames.end(), 2 + next(20), held[next(sizeof held)]);
    }
    // The last pass can overshoot, so the input is trimmed to exactly frameCount.
    frames.resize(frameCount);
    return frames;
}

std::vector<uint8_t> encoded(const ReplayHeader &header, const std::vector<uint8_t> &frames)
{
    // replayEncodedBound is 0 past an hour of frames, so such a header gets an empty buffer and
    // encodes to nothing.
    std::vector<uint8_t> out(replayEncodedBound(header.frameCount));
    out.resize(encodeReplay(header, frames.data(), out.data(), out.size()));
    // A refusal returns 0, leaving an empty vector; the expectation is non-fatal, so the calling
    // test still runs on with the empty file.
    EXPECT_FALSE(out.empty()) << "the replay did not encode";
    return out;
}

std::string describe(const ReplayHeader &h)
{
    // Prints every field on one line, so a header mismatch in EXPECT_EQ shows all the values side
    // by side.
    char text[512];
    snprintf(text, sizeof text,
             "rules %016llx seed %u frames %u claim %d %d %d %d %d %d world %016llx date %lld carry %d %d %d "
             "platform '%s' version '%s' name '%s'",
             (unsigned long long)h.rulesFingerprint, h.seed, h.frameCount, h.claim.score, h.claim.hits, h.claim.misses,
             h.claim.itemsLaunched, h.claim.glassCracks, h.claim.drinks, (unsigned long long)h.worldFingerprint,
             (long long)h.date, h.carry.instructionsSeen, h.carry.shakeFrames, h.carry.aimInput, h.platform, h.version,
             h.name);
    return text;
}

struct Decoded {
    ReplayReadStatus status;
    ReplayHeader header;
    // Filled with TEST_UNWRITTEN before the decode, so both unwritten room and writes into the
    // guard can be seen.
    std::vector<uint8_t> frames; // framesCap entries, then a guard nothing may touch
    std::string error;
};

Decoded decoded(const std::vector<uint8_t> &file, uint64_t rules = TEST_RULES, size_t framesCap = REPLAY_MAX_FRAMES)
{
    Decoded d;
    memset(&d.header, 0, sizeof d.header);
    // framesCap entries that may be written, then TEST_GUARD that may not.
    d.frames.assign(framesCap + TEST_GUARD, TEST_UNWRITTEN);
    char error[256];
    // Prefilling the error with a non-zero byte makes the NUL check below meaningful: the
    // terminator must have come from decodeReplay.
    memset(error, TEST_UNWRITTEN, sizeof error);
    d.status =
        decodeReplay(file.data(), file.size(), rules, &d.header, d.frames.data(), framesCap, error, sizeof error);
    EXPECT_NE(memchr(error, '\0', sizeof error), nullptr) << "the error is not NUL-terminated";
    // Forced after the check, so building d.error cannot read past the array even when the
    // expectation has just failed.
    error[sizeof error - 1] = '\0';
    d.error = error;
    return d;
}

void storeU32(std::vector<uint8_t> &file, size_t at, uint32_t v)
{
    // Little-endian: 0x000000C8 becomes C8 00 00 00. The caller must leave four bytes at `at`;
    // operator[] does not check.
    for (int i = 0; i < 4; i++)
        file[at + i] = uint8_t(v >> (8 * i));
}

// Writes a fresh checksum, as a faulty writer would over the faults it made.
void reseal(std::vector<uint8_t> &file)
{
    // The CRC over everything but the last four bytes, stored in those four; the file must be at
    // least four bytes long.
    storeU32(file, file.size() - 4, crc32Of(file.data(), file.size() - 4));
}

} // namespace

TEST(ReplayCrc, MatchesTheCommonCheckValues)
{
    // The standard CRC-32 check values; the empty input gives 0.
    const struct {
        const char *text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    // A mismatch prints the text in quotes, so the empty case can be told apart.
    for (const auto &c : cases)
        EXPECT_EQ(crc32Of(reinterpret_cast<const uint8_t *>(c.text), strlen(c.text)), c.crc) << '"' << c.text << '"';
}

// The bytes another reader would rely on, field by field as the format document lists them.
TEST(ReplayLayout, BytesAreTheDocumentedLittleEndianFields)
{
    // An empty version is stored as its length byte alone, the single 0 after "web" below.
    ReplayHeader h = headerOf(3, "web", "", "Al");
    h.rulesFingerprint = 0x1122334455667788ull;
    h.seed = 0xA1B2C3D4u;
    // A score of -2 shows the claim is stored as two's complement: FE FF FF FF.
    h.claim = {-2, 1, 2, 3, 4, 5};
    h.worldFingerprint = 0x0102030405060708ull;
    // A date of -1 becomes eight 0xFF bytes, so the date is a signed 64-bit field.
    h.date = -1;
    h.carry = {1, 37, 2};
    // Each run is a control byte and then a length; lengths of 2 and 1 fit in one byte.
    const std::vector<uint8_t> frames = runsOf({{CONTROL_LIGHT_SWING, 2}, {CONTROL_ALL, 1}});
    const std::vector<uint8_t> expected = {
        'B',
        'B',
        'R',
        'P', // magic
        1,
        0,
        0,
        0, // format version
        0x88,
        0x77,
        0x66,
        0x55,
        0x44,
        0x33,
        0x22,
        0x11, // rules fingerprint
        0xD4,
        0xC3,
        0xB2,
        0xA1, // seed
        3,
        0,
        0,
        0, // frame count
        0xFE,
        0xFF,
        0xFF,
        0xFF,
        1,
        0,
        0,
        0,
        2,
        0,
        0,
        0, // score, hits, misses
        3,
        0,
        0,
        0,
        4,
        0,
        0,
        0,
        5,
        0,
        0,
        0, // items launched, glass cracks, drinks
        8,
        7,
        6,
        5,
        4,
        3,
        2,
        1, // world fingerprint
        0xFF,
        0xFF,
        0xFF,
        0xFF,
        0xFF,
        0xFF,
        0xFF,
        0xFF, // date
        1,
        0,
        0,
        0, // instructions seen
        37,
        0,
        0,
        0, // shake frames
        2,
        0,
        0,
        0, // aim
        3,
        'w',
        'e',
        'b', // platform
        0,   // version
        2,
        'A',
        'l', // name
        CONTROL_LIGHT_SWING,
        2,
        CONTROL_ALL,
        1, // runs
    };
    std::vector<uint8_t> file = encoded(h, frames);
    // The encoding is the expected bytes plus exactly four more, the checksum.
    ASSERT_EQ(file.size(), expected.size() + 4);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.end() - 4), expected);
    const uint32_t crc = crc32Of(expected.data(), expected.size());
    // The CRC is computed over everything before it and stored low byte first.
    EXPECT_EQ(std::vector<uint8_t>(file.end() - 4, file.end()),
              (std::vector<uint8_t>{uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)}));
}

TEST(ReplayRoundTrip, HeaderAndFramesComeBackExactly)
{
    // Every frame differs from the one before, so each frame is its own run, the worst case for
    // run lengths.
    std::vector<uint8_t> alternating(1001);
    for (size_t i = 0; i < alternating.size(); i++)
        alternating[i] = i % 2 ? CONTROL_ALL : 0;
    std::vector<uint8_t> everyControl;
    // Run lengths either side of where a length takes one more byte.
    const uint32_t lengths[] = {1, 127, 128, 129, 16383, 16384, 2};
    // Controls 0 to CONTROL_ALL each get a run, with the lengths cycling through the list by
    // control % 7.
    for (uint8_t control = 0; control <= CONTROL_ALL; control++)
        everyControl.insert(everyControl.end(), lengths[control % 7], control);

    ReplayHeader fullTexts = headerOf(0, "windows ~ !\"#$%", "0123456789abcdef ghijklmnopqrs~", "~ Sixteen-1 Max");
    // The lowest i32 is written as -2147483647 - 1, since 2147483648 on its own does not fit an
    // int.
    fullTexts.claim = {-2147483647 - 1, 2147483647, -1, 0, 1, -77};
    fullTexts.date = -86400;
    fullTexts.rulesFingerprint = ~0ull;
    fullTexts.seed = ~0u;
    fullTexts.worldFingerprint = 0x8000000000000001ull;
    fullTexts.carry = {1, REPLAY_MAX_SHAKE, 2}; // every carried value at its highest
    ReplayHeader nothingCarried = headerOf(0, "", "", "");
    nothingCarried.carry = {0, 0, 0};
    // These confirm each text fills its field to one byte short of the field size, the longest the
    // encoder accepts.
    ASSERT_EQ(strlen(fullTexts.platform), REPLAY_PLATFORM_SIZE - 1);
    ASSERT_EQ(strlen(fullTexts.version), REPLAY_VERSION_SIZE - 1);
    ASSERT_EQ(strlen(fullTexts.name), REPLAY_NAME_SIZE - 1);

    const struct {
        const char *what;
        ReplayHeader header;
        std::vector<uint8_t> frames;
    } cases[] = {
        {"an empty replay with empty texts, nothing carried", nothingCarried, {}},
        {"every text at its longest, extreme numbers", fullTexts, runsOf({{CONTROL_CONFIRM, 3}, {0, 1}})},
        {"an hour of one control", headerOf(REPLAY_MAX_FRAMES), runsOf({{CONTROL_AIM_UP, REPLAY_MAX_FRAMES}})},
        {"a change every frame", headerOf(uint32_t(alternating.size())), alternating},
        {"every control, runs across length-byte boundaries", headerOf(uint32_t(everyControl.size())), everyControl},
        {"a realistic match", headerOf(13400), matchInput(13400, 7)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ReplayHeader header = c.header;
        // The count is taken from the frames, so fullTexts, built with 0, ends up with 4 frames.
        header.frameCount = uint32_t(c.frames.size());
        const std::vector<uint8_t> file = encoded(header, c.frames);
        EXPECT_LE(file.size(), replayEncodedBound(header.frameCount));
        // Room for exactly the replay's frames is enough.
        const Decoded d = decoded(file, header.rulesFingerprint, c.frames.size());
        ASSERT_EQ(d.status, REPLAY_READ_OK) << d.error;
        EXPECT_EQ(describe(d.header), describe(header));
        // Only the replay's own frames are compared; the guard after them is checked on the next
        // line.
        EXPECT_TRUE(std::equal(c.frames.begin(), c.frames.end(), d.frames.begin())) << "frames differ";
        EXPECT_EQ(std::vector<uint8_t>(d.frames.end() - TEST_GUARD, d.frames.end()),
                  std::vector<uint8_t>(TEST_GUARD, TEST_UNWRITTEN))
            << "written past the frames";
    }
}

// The smallest file and the worst case the bound allows for, as the format document gives them.
TEST(ReplaySize, SmallestAndLargestFilesTakeTheDocumentedBytes)
{
    // Two controls alternating over 500 frames: 500 runs of a control byte and a one-byte length
    // each.
    std::vector<uint8_t> everyFrameARun(500);
    for (size_t i = 0; i < everyFrameARun.size(); i++)
        everyFrameARun[i] = uint8_t(i % 2 ? CONTROL_HEAVY_SWING : CONTROL_AIM_DOWN);
    const ReplayHeader longestTexts =
        headerOf(500, "windows ~ !\"#$%", "0123456789abcdef ghijklmnopqrs~", "~ Sixteen-1 Max");

    // The fixed fields, three empty texts, the checksum.
    EXPECT_EQ(encoded(headerOf(0, "", "", ""), {}).size(), 83u);
    // Every text at its longest, two bytes a frame: the bound, exactly.
    EXPECT_EQ(encoded(longestTexts, everyFrameARun).size(), 144u + 2 * 500);
    // 144 = 76 fixed bytes + 16 + 32 + 16 for the three texts at their longest (length byte
    // included) + 4 checksum; the empty file's 83 is 76 + 3 + 4.
    EXPECT_EQ(replayEncodedBound(500), 144u + 2 * 500);
}

TEST(ReplaySize, HourLongRunAndRealisticMatchStaySmall)
{
    // One run of an hour: the fixed fields, three empty texts, one run of a 3-byte length, the checksum.
    EXPECT_EQ(encoded(headerOf(REPLAY_MAX_FRAMES, "", "", ""), runsOf({{0, REPLAY_MAX_FRAMES}})).size(),
              REPLAY_FIXED_SIZE + 3 + 4 + 4);

    const std::vector<uint8_t> match = matchInput(13400, 412);
    int changes = 0;
    // Counts each frame whose control differs from the previous one, so each change starts a new
    // run.
    for (size_t i = 1; i < match.size(); i++)
        changes += match[i] != match[i - 1];
    ASSERT_GT(changes, 300) << "the input is too quiet to stand for a match";
    ASSERT_LT(changes, 1000);
    const size_t bytes = encoded(headerOf(13400, "windows", "1.0.0-rc2+build.1234", "MAXIMUM NAME 15"), match).size();
    EXPECT_LT(bytes, 4096u) << changes << " changes";
    // Kept in the test report, so the size of a realistic match can be followed without failing
    // the test.
    RecordProperty("match_changes", changes);
    RecordProperty("match_bytes", int(bytes));
}

TEST(ReplayEncode, NeverWritesPastTheBufferAndNeedsEveryByte)
{
    const ReplayHeader header = headerOf(300);
    const std::vector<uint8_t> frames = matchInput(300, 3);
    const std::vector<uint8_t> whole = encoded(header, frames);
    // Every cap from 0 up to the exact size is tried; only the exact size may succeed, and nothing
    // may be written after the cap.
    for (size_t cap = 0; cap <= whole.size(); cap++) {
        std::vector<uint8_t> out(cap + TEST_GUARD, TEST_UNWRITTEN);
        const size_t written = encodeReplay(header, frames.data(), out.data(), cap);
        // A buffer one byte short gets 0, not a partial file.
        EXPECT_EQ(written, cap == whole.size() ? whole.size() : 0u) << "cap " << cap;
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + cap, out.end()), std::vector<uint8_t>(TEST_GUARD, TEST_UNWRITTEN))
            << "cap " << cap;
    }
}

TEST(ReplayEncode, RefusesWhatNoReaderWouldAccept)
{
    ReplayHeader tooLong = headerOf(REPLAY_MAX_FRAMES + 1);
    ReplayHeader badBits = headerOf(3);
    ReplayHeader bell = headerOf(3, "linux", "1.0.0", "A\aB");
    ReplayHeader del = headerOf(3, "linux", "1.0\x7f", "ACE");
    ReplayHeader accented = headerOf(3, "linux", "1.0.0", "caf\xc3\xa9");
    ReplayHeader noNul = headerOf(3);
    // The platform field is filled entirely with 'x', leaving no NUL, so the encoder must refuse
    // it without reading past the field.
    memset(noNul.platform, 'x', sizeof noNul.platform);
    ReplayHeader seenTwice = headerOf(3);
    seenTwice.carry.instructionsSeen = 2;
    ReplayHeader longShake = headerOf(3);
    longShake.carry.shakeFrames = REPLAY_MAX_SHAKE + 1;
    ReplayHeader negativeShake = headerOf(3);
    negativeShake.carry.shakeFrames = -1;
    ReplayHeader aimSideways = headerOf(3);
    aimSideways.carry.aimInput = 3;
    const struct {
        const char *what;
        ReplayHeader header;
        std::vector<uint8_t> frames;
    } cases[] = {
        {"more frames than an hour", tooLong, std::vector<uint8_t>(REPLAY_MAX_FRAMES + 1, 0)},
        {"a control bit outside the five", badBits, {0, CONTROL_ALL + 1, 0}},
        {"a control byte of all bits", badBits, {0xFF, 0, 0}},
        {"a bell in the name", bell, {0, 0, 0}},
        {"a DEL in the version", del, {0, 0, 0}},
        {"UTF-8 in the name", accented, {0, 0, 0}},
        {"a platform with no NUL in its field", noNul, {0, 0, 0}},
        {"instructions seen 2", seenTwice, {0, 0, 0}},
        {"a shake one frame over the most", longShake, {0, 0, 0}},
        {"a negative shake", negativeShake, {0, 0, 0}},
        {"an aim of 3", aimSideways, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        // Large enough for any of these cases, so any 0 returned is a refusal of the content and
        // not of the room.
        std::vector<uint8_t> out(REPLAY_MAX_FRAMES * 2 + 256, TEST_UNWRITTEN);
        EXPECT_EQ(encodeReplay(c.header, c.frames.data(), out.data(), out.size()), 0u) << c.what;
    }
    // The bound refuses the same over-long count the encoder does, so encoded() yields an empty
    // file for it.
    EXPECT_EQ(replayEncodedBound(REPLAY_MAX_FRAMES + 1), 0u);
}

// The file every broken case starts from. With the texts "linux", "1.0.0" and "ACE" (a length
// byte each): texts at 76..91, runs at 92..100 ([0 x30] [AIM_UP x10] [0 x200, a 2-byte length]
// [LIGHT x5]), the checksum at 101..104. The carry is headerOf's: instructions 1, shake 23, aim 1.
constexpr size_t SAMPLE_AT_RUNS = AT_TEXTS + 6 + 6 + 4;
constexpr size_t SAMPLE_AT_LONG_RUN = SAMPLE_AT_RUNS + 4; // the run of 200, its length at +1 and +2
// 96 + 3 (control byte and the 2-byte length 200) = 99: the run of five LIGHT frames.
constexpr size_t SAMPLE_AT_LAST_RUN = SAMPLE_AT_LONG_RUN + 3;
// 99 + 2 = 101, where the checksum begins.
constexpr size_t SAMPLE_AT_CHECKSUM = SAMPLE_AT_LAST_RUN + 2;
// 105 bytes in all; the second-replay case below expects exactly this many trailing bytes.
constexpr size_t SAMPLE_SIZE = SAMPLE_AT_CHECKSUM + 4;

std::vector<uint8_t> sampleFile()
{
    // 30 + 10 + 200 + 5 = 245 frames, the count many messages below quote.
    return encoded(headerOf(245), runsOf({{0, 30}, {CONTROL_AIM_UP, 10}, {0, 200}, {CONTROL_LIGHT_SWING, 5}}));
}

using Mutate = std::function<void(std::vector<uint8_t> &)>;

// A number written over four bytes, and the checksum made to match, as a faulty writer would.
Mutate resealedWith(size_t at, uint32_t value)
{
    // at and value are captured by copy, so the returned mutation stays valid after resealedWith
    // returns.
    return [at, value](std::vector<uint8_t> &f) {
        storeU32(f, at, value);
        reseal(f);
    };
}

TEST(ReplayRefusal, EachBrokenFileIsNamedForWhatIsWrong)
{
    const struct {
        const char *what;
        Mutate mutate;
        ReplayReadStatus status;
        const char *message;
        // Defaults used by most cases; the last few set their own rules or framesCap.
        uint64_t rules = TEST_RULES;
        size_t framesCap = REPLAY_MAX_FRAMES;
    } cases[] = {
        {"empty", [](std::vector<uint8_t> &f) { f.clear(); }, REPLAY_READ_MALFORMED, "empty file"},
        {"bad magic", [](std::vector<uint8_t> &f) { f[0] = 'X'; }, REPLAY_READ_MALFORMED,
         "not a replay file (bad magic)"},
        {"bad magic in a short file",
         [](std::vector<uint8_t> &f) {
             // The second byte already differs from the magic, so the file is named for its bad
             // magic, not for being cut short; two correct bytes give the truncation message
             // instead.
             f.assign({'B', 'X'});
         },
         REPLAY_READ_MALFORMED, "bad magic"},
        {"cut inside the magic", [](std::vector<uint8_t> &f) { f.resize(2); }, REPLAY_READ_MALFORMED,
         "truncated in the magic: 2 of 4 bytes"},
        {"cut inside the version", [](std::vector<uint8_t> &f) { f.resize(6); }, REPLAY_READ_MALFORMED,
         "truncated in the format version: 2 of 4 bytes"},
        // A later format's layout is its own: nothing past its version is judged, the checksum neither.
        {"a later format, whatever follows",
         [](std::vector<uint8_t> &f) {
             storeU32(f, AT_VERSION, 2);
             // Cut to 20 bytes and still OTHER_VERSION, since nothing after the version is read.
             f.resize(20);
         },
         REPLAY_READ_OTHER_VERSION, "replay format version 2, this game reads 1"},
        {"format version 0", [](std::vector<uint8_t> &f) { storeU32(f, AT_VERSION, 0); }, REPLAY_READ_OTHER_VERSION,
         "replay format version 0, this game reads 1"},
        {"cut inside the fixed fields", [](std::vector<uint8_t> &f) { f.resize(40); }, REPLAY_READ_MALFORMED,
         "truncated in the header: 40 of 76 bytes"},
        {"cut inside the carry", [](std::vector<uint8_t> &f) { f.resize(AT_CARRY + 6); }, REPLAY_READ_MALFORMED,
         "truncated in the header: 70 of 76 bytes"},
        {"cut after the fixed fields", [](std::vector<uint8_t> &f) { f.resize(AT_TEXTS); }, REPLAY_READ_MALFORMED,
         "truncated in the platform text at byte 76"},
        {"cut inside the version text", [](std::vector<uint8_t> &f) { f.resize(AT_TEXTS + 9); }, REPLAY_READ_MALFORMED,
         "truncated in the version text at byte 85"},
        {"cut inside a run's length", [](std::vector<uint8_t> &f) { f.resize(SAMPLE_AT_LONG_RUN + 2); },
         REPLAY_READ_MALFORMED, "truncated in the frame runs: the file ends after 40 of 245 frames"},
        {"cut before the last run", [](std::vector<uint8_t> &f) { f.resize(SAMPLE_AT_LAST_RUN); },
         REPLAY_READ_MALFORMED, "truncated in the frame runs: the file ends after 240 of 245 frames"},
        {"cut where the checksum starts", [](std::vector<uint8_t> &f) { f.resize(SAMPLE_AT_CHECKSUM); },
         REPLAY_READ_MALFORMED, "truncated in the checksum: 0 of 4 bytes"},
        {"cut inside the checksum", [](std::vector<uint8_t> &f) { f.resize(SAMPLE_AT_CHECKSUM + 2); },
         REPLAY_READ_MALFORMED, "truncated in the checksum: 2 of 4 bytes"},
        {"a flipped bit in the date", [](std::vector<uint8_t> &f) { f[AT_DATE] ^= 0x10; }, REPLAY_READ_MALFORMED,
         "bad checksum"},
        {"a flipped bit in the carried shake, still in range", [](std::vector<uint8_t> &f) { f[AT_CARRY + 4] ^= 0x01; },
         REPLAY_READ_MALFORMED, "bad checksum"},
        {"a flipped bit in the checksum", [](std::vector<uint8_t> &f) { f.back() ^= 0x01; }, REPLAY_READ_MALFORMED,
         "bad checksum"},
        // Damage that also breaks the structure is still damage, not a writer's mistake.
        {"a damaged control byte", [](std::vector<uint8_t> &f) { f[SAMPLE_AT_RUNS] = 0x40; }, REPLAY_READ_MALFORMED,
         "bad checksum"},
        {"a damaged carried aim", [](std::vector<uint8_t> &f) { f[AT_CARRY + 8] ^= 0x40; }, REPLAY_READ_MALFORMED,
         "bad checksum"},
        {"a damaged frame count", [](std::vector<uint8_t> &f) { storeU32(f, AT_FRAME_COUNT, 1000000000); },
         REPLAY_READ_MALFORMED, "bad checksum"},
        {"frame count of a billion with a good checksum",
         [](std::vector<uint8_t> &f) {
             storeU32(f, AT_FRAME_COUNT, 1000000000);
             // Resealed, so the checksum passes and the count itself is judged against an hour.
             reseal(f);
         },
         REPLAY_READ_MALFORMED, "frame count 1000000000 exceeds an hour of frames (216000)"},
        {"frame count one over the hour",
         [](std::vector<uint8_t> &f) {
             // One more than 216000, the smallest count that is refused.
             storeU32(f, AT_FRAME_COUNT, REPLAY_MAX_FRAMES + 1);
             reseal(f);
         },
         REPLAY_READ_MALFORMED, "frame count 216001 exceeds"},
        // The carry, each value just outside its range and far outside, with a good checksum.
        {"instructions seen -1", resealedWith(AT_CARRY, uint32_t(-1)), REPLAY_READ_MALFORMED,
         "the carried state (instructions -1, shake 23, aim 1) is out of range"},
        {"instructions seen 2", resealedWith(AT_CARRY, 2), REPLAY_READ_MALFORMED,
         "the carried state (instructions 2, shake 23, aim 1) is out of range"},
        {"a shake of -1", resealedWith(AT_CARRY + 4, uint32_t(-1)), REPLAY_READ_MALFORMED,
         "the carried state (instructions 1, shake -1, aim 1) is out of range"},
        {"a shake one frame over the most", resealedWith(AT_CARRY + 4, REPLAY_MAX_SHAKE + 1), REPLAY_READ_MALFORMED,
         "the carried state (instructions 1, shake 61, aim 1) is out of range"},
        {"a shake of the lowest i32", resealedWith(AT_CARRY + 4, 0x80000000u), REPLAY_READ_MALFORMED,
         "the carried state (instructions 1, shake -2147483648, aim 1) is out of range"},
        {"an aim of -1", resealedWith(AT_CARRY + 8, uint32_t(-1)), REPLAY_READ_MALFORMED,
         "the carried state (instructions 1, shake 23, aim -1) is out of range"},
        {"an aim of 3", resealedWith(AT_CARRY + 8, 3), REPLAY_READ_MALFORMED,
         "the carried state (instructions 1, shake 23, aim 3) is out of range"},
        {"3 bytes appended",
         [](std::vector<uint8_t> &f) {
             // The checksum is read where the runs end, so it still matches and the three extra
             // bytes are named as trailing.
             f.insert(f.end(), {1, 2, 3});
         },
         REPLAY_READ_MALFORMED, "3 trailing bytes after the replay"},
        {"a second replay appended",
         [](std::vector<uint8_t> &f) {
             // Copied first, since inserting a vector's own range into itself is not allowed.
             const std::vector<uint8_t> copy = f;
             f.insert(f.end(), copy.begin(), copy.end());
         },
         REPLAY_READ_MALFORMED, "105 trailing bytes after the replay"},
        {"other rules", [](std::vector<uint8_t> &) {}, REPLAY_READ_OTHER_RULES, "made under other rules", ~TEST_RULES},
        {"runs past the frame count",
         [](std::vector<uint8_t> &f) {
             // The runs add up to 245, one more than the count claims.
             storeU32(f, AT_FRAME_COUNT, 244);
             reseal(f);
         },
         REPLAY_READ_MALFORMED, "frame runs add up past the frame count 244"},
        {"runs short of the frame count",
         [](std::vector<uint8_t> &f) {
             // One more than the runs hold, so the runs end short.
             storeU32(f, AT_FRAME_COUNT, 246);
             reseal(f);
         },
         REPLAY_READ_MALFORMED, "frame runs add up to 245 frames, fewer than the frame count 246"},
        {"an extra run before the checksum",
         [](std::vector<uint8_t> &f) {
             // A whole extra run placed before the checksum, after the runs have already reached
             // 245.
             f.insert(f.end() - 4, {CONTROL_CONFIRM, 1});
             reseal(f);
         },
         REPLAY_READ_MALFORMED, "frame runs reach the frame count 245 with 2 bytes left before the checksum"},
        {"control bit 32",
         [](std::vector<uint8_t> &f) {
             // The control byte of the first run, at 92, set to the first bit above CONTROL_ALL.
             f[SAMPLE_AT_RUNS] = 0x20;
             reseal(f);
         },
         REPLAY_READ_MALFORMED, "frame run at byte 92 has control bits 0x20 outside 0x1F"},
        {"a run of length 0",
         [](std::vector<uint8_t> &f) {
             // The length byte is at 93, yet the message names byte 92, the start of the run.
             f[SAMPLE_AT_RUNS + 1] = 0;
             reseal(f);
         },
         REPLAY_READ_MALFORMED, "frame run at byte 92 has length 0"},
        {"a run length of four bytes",
         [](std::vector<uint8_t> &f) {
             // The length's last byte, 01, gets its continuation bit; with 80 00 inserted the
             // length is C8 81 80 00, four bytes.
             f[SAMPLE_AT_LONG_RUN + 2] = 0x81;
             f.insert(f.begin() + SAMPLE_AT_LONG_RUN + 3, {0x80, 0x00});
             reseal(f);
         },
         REPLAY_READ_MALFORMED, "frame run at byte 96 has a length longer than 3 bytes"},
        {"a run length padded with a zero group",
         [](std::vector<uint8_t> &f) {
             // C8 81 00 still reads as 200, but its last 7-bit group is zero, which a shortest
             // form never has.
             f[SAMPLE_AT_LONG_RUN + 2] = 0x81;
             f.insert(f.begin() + SAMPLE_AT_LONG_RUN + 3, 0x00);
             reseal(f);
         },
         REPLAY_READ_MALFORMED, "frame run at byte 96 has a length not in its shortest form"},
        {"a bell in the name",
         [](std::vector<uint8_t> &f) {
             // Platform length at 76, "linux" 77..81, version length 82, "1.0.0" 83..87, name
             // length 88: byte 89 is the name's 'A'.
             f[AT_TEXTS + 13] = 0x07;
             reseal(f);
         },
         REPLAY_READ_MALFORMED, "name text has byte 0x07 at byte 89, outside printable ASCII"},
        {"a unit separator in the platform",
         [](std::vector<uint8_t> &f) {
             // The first character of "linux"; 0x1F is just below the printable range.
             f[AT_TEXTS + 1] = 0x1F;
             reseal(f);
         },
         REPLAY_READ_MALFORMED, "platform text has byte 0x1F"},
        {"a DEL in the version",
         [](std::vector<uint8_t> &f) {
             // The second character of "1.0.0"; 0x7F is just above the printable range.
             f[AT_TEXTS + 8] = 0x7F;
             reseal(f);
         },
         REPLAY_READ_MALFORMED, "version text has byte 0x7F"},
        {"a platform longer than its field",
         [](std::vector<uint8_t> &f) {
             // The platform's length byte: 16 exceeds the 15 its field can hold.
             f[AT_TEXTS] = 16;
             reseal(f);
         },
         REPLAY_READ_MALFORMED, "platform text is 16 bytes, longer than its field's 15"},
        {"a version longer than its field",
         [](std::vector<uint8_t> &f) {
             // The version's length byte at 82.
             f[AT_TEXTS + 6] = 32;
             reseal(f);
         },
         REPLAY_READ_MALFORMED, "version text is 32 bytes, longer than its field's 31"},
        {"a name running into the checksum",
         [](std::vector<uint8_t> &f) {
             // The name's length byte: 89 + 15 = 104 passes 101, where the checksum starts.
             f[AT_TEXTS + 12] = 15;
             reseal(f);
         },
         REPLAY_READ_MALFORMED, "the name text runs into the checksum"},
        {"more frames than the caller has room for", [](std::vector<uint8_t> &) {}, REPLAY_READ_MALFORMED,
         "replay has 245 frames, more than the 244 there is room for", TEST_RULES, 244},
        {"no room at all", [](std::vector<uint8_t> &) {}, REPLAY_READ_MALFORMED,
         "replay has 245 frames, more than the 0 there is room for", TEST_RULES, 0},
    };
    const std::vector<uint8_t> sample = sampleFile();
    // The offsets above are fixed numbers, so they are checked against the real sample before any
    // case relies on them.
    ASSERT_EQ(sample.size(), SAMPLE_SIZE) << "the offsets above no longer point where they should";
    // 200 appears as C8 01: the low 7 bits with the continuation bit set, then 1 for the next 128.
    ASSERT_EQ(std::vector<uint8_t>(sample.begin() + SAMPLE_AT_RUNS, sample.begin() + SAMPLE_AT_CHECKSUM),
              (std::vector<uint8_t>{0, 30, CONTROL_AIM_UP, 10, 0, 0xC8, 0x01, CONTROL_LIGHT_SWING, 5}))
        << "the runs are not where the cases above look for them";
    // The undamaged sample must decode, or every refusal below would prove nothing.
    ASSERT_EQ(decoded(sample).status, REPLAY_READ_OK);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = sample;
        c.mutate(file);
        // Each case gets a fresh copy of the sample, so no damage carries over to the next.
        const Decoded d = decoded(file, c.rules, c.framesCap);
        EXPECT_EQ(d.status, c.status) << d.error;
        EXPECT_NE(d.error.find(c.message), std::string::npos) << d.error;
        EXPECT_EQ(d.error.find('\n'), std::string::npos) << d.error;
        // On every refusal, other rules included, not even the permitted room may be written.
        EXPECT_EQ(d.frames, std::vector<uint8_t>(d.frames.size(), TEST_UNWRITTEN)) << "frames written on a refusal";
    }
}

// The player is told whose game it was: the header of a replay under other rules is read.
TEST(ReplayRefusal, OtherRulesStillGiveTheHeader)
{
    // Rules that differ in a single bit are enough to be other rules.
    const Decoded d = decoded(sampleFile(), TEST_RULES ^ 1);
    ASSERT_EQ(d.status, REPLAY_READ_OTHER_RULES);
    EXPECT_EQ(describe(d.header), describe(headerOf(245)));
    // The message quotes the replay's version text, read from the header.
    EXPECT_NE(d.error.find("1.0.0"), std::string::npos) << d.error;
}

TEST(ReplayRefusal, ErrorIsCutToItsBuffer)
{
    // Ten bytes of 'Z' fail at the first byte of the magic.
    const std::vector<uint8_t> file(10, 'Z');
    const char *full = "not a replay file (bad magic)";
    // From a cap of 1 (only a NUL) through one short of the message, the exact length, and more
    // than enough.
    for (size_t cap : {size_t(1), size_t(2), size_t(8), strlen(full), strlen(full) + 1, size_t(64)}) {
        std::vector<char> error(cap + TEST_GUARD, char(TEST_UNWRITTEN));
        // Null header and frame pointers with no room are accepted, since a bad magic is refused
        // before either is needed.
        EXPECT_EQ(decodeReplay(file.data(), file.size(), TEST_RULES, nullptr, nullptr, 0, error.data(), cap),
                  REPLAY_READ_MALFORMED);
        // At most cap - 1 characters followed by a NUL: a cap equal to the message's length drops
        // its last character.
        EXPECT_EQ(std::string(error.data()), std::string(full).substr(0, cap - 1)) << "cap " << cap;
        EXPECT_EQ(std::vector<char>(error.begin() + cap, error.end()),
                  std::vector<char>(TEST_GUARD, char(TEST_UNWRITTEN)))
            << "cap " << cap;
    }
    // With no error buffer at all, the status alone is still returned.
    EXPECT_EQ(decodeReplay(file.data(), file.size(), TEST_RULES, nullptr, nullptr, 0, nullptr, 0),
              REPLAY_READ_MALFORMED);
}
