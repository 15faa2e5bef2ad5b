// Replay files (.bbr): a seed and one byte of controls per frame, enough to play a match
// again exactly. This module only turns a replay into bytes and back, in buffers the caller
// owns: it opens no files, draws nothing and allocates nothing, so a broken or hostile file
// can cost no more than its own size. docs/replay-format.md describes the bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shell/input.h"

constexpr uint32_t REPLAY_FORMAT_VERSION = 1;
constexpr uint32_t REPLAY_MAX_FRAMES = 60u * 60u * 60u; // an hour of frames at 60 a second
constexpr size_t REPLAY_NAME_SIZE = 16;                 // every text field holds up to size-1 bytes and a NUL
constexpr size_t REPLAY_PLATFORM_SIZE = 16;
constexpr size_t REPLAY_VERSION_SIZE = 32;

// One frame's controls, one bit each: a replay keeps exactly the input snapshot, so the bits
// (CONTROL_AIM_UP ... CONTROL_CONFIRM, CONTROL_ALL) are the snapshot's own.
using ReplayControl = ControlBit;
static_assert(CONTROL_AIM_UP == 1 && CONTROL_AIM_DOWN == 2 && CONTROL_LIGHT_SWING == 4 && CONTROL_HEAVY_SWING == 8 &&
                  CONTROL_CONFIRM == 16 && CONTROL_ALL == 31,
              "the bits are written into replay files: changing them needs a new format version");

struct ReplayTally {
    int32_t score, hits, misses, itemsLaunched, glassCracks, drinks;
};

// What a match takes over from the one before it and what decides its frames: whether the
// instructions were seen already, the screen shake still running, the last swing's aim.
struct ReplayCarry {
    int32_t instructionsSeen; // 0 or 1
    int32_t shakeFrames;      // 0 to REPLAY_MAX_SHAKE
    int32_t aimInput;         // 0 level, 1 up, 2 down
};
constexpr int32_t REPLAY_MAX_SHAKE = 60;

struct ReplayHeader {
    uint64_t rulesFingerprint;
    uint32_t seed;
    uint32_t frameCount;
    ReplayTally claim;
    uint64_t worldFingerprint;
    int64_t date;                        // seconds since 1970, UTC
    ReplayCarry carry;
    char platform[REPLAY_PLATFORM_SIZE]; // "linux", "windows", "web"
    char version[REPLAY_VERSION_SIZE];
    char name[REPLAY_NAME_SIZE];
};

enum ReplayReadStatus { REPLAY_READ_OK, REPLAY_READ_MALFORMED, REPLAY_READ_OTHER_VERSION, REPLAY_READ_OTHER_RULES };

// The fixed fields, magic to carry, come first in every file; the texts follow.
constexpr size_t REPLAY_FIXED_SIZE = 76;
constexpr size_t REPLAY_CHECKSUM_SIZE = 4;

// The largest file a replay of frameCount frames can take; 0 over REPLAY_MAX_FRAMES, which
// no file may hold.
size_t replayEncodedBound(uint32_t frameCount);

// Writes the file image into out; returns its size, or 0 if it does not fit in outCap or the
// header is unfit to write (frameCount over the cap, a control byte with bits outside
// CONTROL_ALL, a text with no NUL inside its field or a byte outside printable ASCII).
size_t encodeReplay(const ReplayHeader &header, const uint8_t *frames, uint8_t *out, size_t outCap);

// Reads a file image. On REPLAY_READ_OK the header and frames[0, frameCount) are filled.
// Otherwise error holds one line that says what is wrong (NUL-terminated, cut to errorCap).
// expectedRules is this build's rules fingerprint: a replay made under other rules is refused
// with REPLAY_READ_OTHER_RULES, and the header is still filled, so the player can be told
// whose game it was. frames has room for framesCap entries (a replay with more frames than
// that is refused as malformed, not written past). Frames are written only on REPLAY_READ_OK.
ReplayReadStatus decodeReplay(const uint8_t *data, size_t size, uint64_t expectedRules, ReplayHeader *header,
                              uint8_t *frames, size_t framesCap, char *error, size_t errorCap);

// CRC-32 (the common IEEE/zlib polynomial, reflected 0xEDB88320) of a byte range.
uint32_t crc32Of(const uint8_t *data, size_t size);
